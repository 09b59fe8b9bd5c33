#pragma once
// Helpers shared by the files of the module: the libvips layer (start-up, opening,
// resizing, compositing, saving) and the file-name rules.
#include <vips/vips8>

#include <optional>
#include <string>
#include <vector>

#include "imaging/imaging.h"

namespace imaging {

// --- file names ---
bool es_estampado(const fs::path& p);
// Value of a trailing "_q<digits>" in a stem; `inicio` gets where "_q" starts.
std::optional<int> _sufijo_calidad(const std::string& stem, size_t* inicio = nullptr);
// Modification time, or nothing when the file is missing.
std::optional<fs::file_time_type> fecha(const fs::path& p);
// True when `destino` exists and is not older than `fuente`.
bool vigente(const fs::path& destino, const fs::path& fuente);

// --- libvips ---
// Starts libvips once per process (any thread) and arranges for this thread's
// vips state to be freed when the thread ends.
void asegurar_vips();

// A photo opened as 8-bit sRGB with an alpha band, whatever it was on disk
// (greyscale, CMYK, palette, 16-bit). Throws ErrorArchivo.
struct Foto {
  vips::VImage imagen;  // 4 bands, uchar
  bool tenia_alfa = false;
};
Foto abrir_rgba(const fs::path& ruta, bool secuencial = true);

// Lanczos resize to exactly ancho x alto. Works on premultiplied pixels when the
// image has transparency, so edges do not pick up the colour of clear pixels.
vips::VImage redimensionar(const vips::VImage& img, int ancho, int alto, bool con_alfa = true);

// An overlay placed at (x, y) on the canvas; alpha-composited in list order.
struct Capa {
  vips::VImage imagen;  // 4 bands, uchar, straight (not premultiplied) alpha
  int x = 0, y = 0;
};
vips::VImage componer(const vips::VImage& base, const std::vector<Capa>& capas);

// A one-band mask blurred with a Gaussian of standard deviation `sigma`. Large
// blurs are done at a reduced scale: the result is smooth either way, and the
// cost no longer grows with the square of the radius.
vips::VImage desenfocar(const vips::VImage& mascara, double sigma);

// A one-band mask turned into a flat-colour overlay (alpha scaled by opacidad/255).
vips::VImage colorear(const vips::VImage& mascara, Rgb color, int opacidad = 255);

// Writes the image without alpha as JPEG to a temporary file beside `destino` and
// renames it over `destino`: a reader never sees half a file.
void guardar_jpeg(const vips::VImage& img, const fs::path& destino, int calidad);
void guardar_png(const vips::VImage& img, const fs::path& destino);

// Runs `f`, turning libvips failures into ErrorArchivo (and clearing vips' error buffer).
template <class F>
auto con_vips(const std::string& que, F&& f) -> decltype(f()) {
  asegurar_vips();
  try {
    return f();
  } catch (const vips::VError& e) {
    std::string detalle = e.what();
    vips_error_clear();
    while (!detalle.empty() && (detalle.back() == '\n' || detalle.back() == ' '))
      detalle.pop_back();
    throw ErrorArchivo(que + ": " + detalle);
  }
}

}  // namespace imaging
