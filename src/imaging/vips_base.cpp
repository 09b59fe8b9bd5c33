// The libvips layer: one start-up per process, photos normalised to 8-bit sRGB
// with alpha, Lanczos resizing, compositing, blurring and atomic JPEG writes.
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "imaging/interno.h"

namespace imaging {

using vips::VImage;

namespace {

std::once_flag vips_iniciado;

// libvips keeps per-thread buffers; they must be freed on the thread that used
// them, so every thread that touches vips carries one of these.
struct LiberarVipsAlTerminar {
  bool activo = false;
  ~LiberarVipsAlTerminar() {
    if (activo) vips_thread_shutdown();
  }
};
thread_local LiberarVipsAlTerminar liberar_hilo;

}  // namespace

void asegurar_vips() {
  std::call_once(vips_iniciado, [] {
    if (VIPS_INIT("vantorix") != 0) {
      std::string msg = vips_error_buffer();
      vips_error_clear();
      throw ErrorArchivo("No se pudo iniciar la biblioteca de imágenes: " + msg);
    }
    // Our outputs are caches checked by modification time; the operation cache of
    // libvips would hand back an older decode of a file rewritten under the same
    // name, so it stays off (the module keeps its own cache of scaled overlays).
    vips_cache_set_max(0);
  });
  liberar_hilo.activo = true;
}

std::optional<fs::file_time_type> fecha(const fs::path& p) {
  std::error_code ec;
  auto t = fs::last_write_time(p, ec);
  if (ec) return std::nullopt;
  return t;
}

bool vigente(const fs::path& destino, const fs::path& fuente) {
  auto td = fecha(destino);
  auto tf = fecha(fuente);
  return td && tf && *td >= *tf;
}

Foto abrir_rgba(const fs::path& ruta, bool secuencial) {
  return con_vips("No se pudo abrir la imagen " + ruta.filename().string(), [&] {
    std::error_code ec;
    if (!fs::is_regular_file(ruta, ec)) throw ErrorArchivo("No existe la imagen " + ruta.string());
    auto* opciones = VImage::option()->set("fail_on", VIPS_FAIL_ON_TRUNCATED);
    if (secuencial) opciones->set("access", VIPS_ACCESS_SEQUENTIAL);
    VImage img = VImage::new_from_file(ruta.string().c_str(), opciones);
    if (img.width() > MAX_CANVAS_SIDE || img.height() > MAX_CANVAS_SIDE)
      throw ErrorArchivo("La imagen " + ruta.filename().string() + " es demasiado grande (" +
                         std::to_string(img.width()) + " x " + std::to_string(img.height()) +
                         "; máximo " + std::to_string(MAX_CANVAS_SIDE) + " px de lado)");
    Foto f;
    // CMYK, greyscale, Lab, 16-bit... all end up as 8-bit sRGB.
    if (img.interpretation() != VIPS_INTERPRETATION_sRGB || img.format() != VIPS_FORMAT_UCHAR)
      img = img.colourspace(VIPS_INTERPRETATION_sRGB);
    if (img.format() != VIPS_FORMAT_UCHAR) img = img.cast(VIPS_FORMAT_UCHAR);
    if (img.bands() > 4) img = img.extract_band(0, VImage::option()->set("n", 4));
    if (img.bands() == 4) {
      f.tenia_alfa = true;
    } else if (img.bands() == 3) {
      img = img.bandjoin_const({255});
    } else {
      throw ErrorArchivo("Formato de color no admitido");
    }
    f.imagen = img;
    return f;
  });
}

VImage redimensionar(const VImage& img, int ancho, int alto, bool con_alfa) {
  if (img.width() == ancho && img.height() == alto) return img;
  double hs = static_cast<double>(ancho) / img.width();
  double vs = static_cast<double>(alto) / img.height();
  auto opciones = [&] {
    return VImage::option()->set("vscale", vs)->set("kernel", VIPS_KERNEL_LANCZOS3);
  };
  VImage r;
  if (con_alfa) {
    r = img.premultiply().resize(hs, opciones()).unpremultiply().cast(VIPS_FORMAT_UCHAR);
  } else {
    r = img.extract_band(0, VImage::option()->set("n", 3)).resize(hs, opciones());
    r = r.cast(VIPS_FORMAT_UCHAR).bandjoin_const({255});
  }
  // The scale factors can land a hair off the wanted size: pin it exactly.
  if (r.width() != ancho || r.height() != alto) {
    r = r.embed(0, 0, ancho, alto, VImage::option()->set("extend", VIPS_EXTEND_COPY));
  }
  return r;
}

VImage componer(const VImage& base, const std::vector<Capa>& capas) {
  std::vector<VImage> entradas{base};
  std::vector<int> modos, xs, ys;
  for (const auto& c : capas) {
    // An overlay wholly outside the canvas adds nothing.
    if (c.x >= base.width() || c.y >= base.height() || c.x + c.imagen.width() <= 0 ||
        c.y + c.imagen.height() <= 0)
      continue;
    entradas.push_back(c.imagen);
    modos.push_back(VIPS_BLEND_MODE_OVER);
    xs.push_back(c.x);
    ys.push_back(c.y);
  }
  if (entradas.size() == 1) return base;
  // One composite over the whole stack: libvips visits each tile once and skips
  // the overlays that do not touch it.
  VImage r = VImage::composite(entradas, modos, VImage::option()->set("x", xs)->set("y", ys));
  return r.format() == VIPS_FORMAT_UCHAR ? r : r.cast(VIPS_FORMAT_UCHAR);
}

VImage desenfocar(const VImage& mascara, double sigma) {
  if (sigma <= 0) return mascara;
  const double sigma_directa = 6.0;
  if (sigma <= sigma_directa) {
    return mascara.gaussblur(sigma, VImage::option()->set("min_ampl", 0.005))
        .cast(VIPS_FORMAT_UCHAR);
  }
  // Shrink, blur the small mask, and bring it back to size: a wide Gaussian has
  // no fine detail to lose.
  int k = static_cast<int>(std::ceil(sigma / 4.0));
  int w = mascara.width(), h = mascara.height();
  int wk = (w + k - 1) / k * k, hk = (h + k - 1) / k * k;
  VImage relleno = mascara.embed(0, 0, wk, hk);
  // The small images are materialised: the blur and the enlargement read each of
  // their pixels many times.
  VImage pequena = relleno.shrink(k, k).copy_memory();
  VImage borrosa =
      pequena.gaussblur(sigma / k, VImage::option()->set("min_ampl", 0.005)).copy_memory();
  VImage grande = borrosa.resize(k, VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
  grande = grande.embed(0, 0, w, h, VImage::option()->set("extend", VIPS_EXTEND_COPY));
  return grande.cast(VIPS_FORMAT_UCHAR);
}

VImage colorear(const VImage& mascara, Rgb color, int opacidad) {
  VImage alfa = opacidad == 255 ? mascara : (mascara * (opacidad / 255.0)).cast(VIPS_FORMAT_UCHAR);
  VImage rgb =
      (VImage::black(mascara.width(), mascara.height(), VImage::option()->set("bands", 3)) +
       std::vector<double>{static_cast<double>(color[0]), static_cast<double>(color[1]),
                           static_cast<double>(color[2])})
          .cast(VIPS_FORMAT_UCHAR);
  return rgb.bandjoin(alfa).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

namespace {

fs::path nombre_temporal(const fs::path& destino) {
  static std::atomic<unsigned> contador{0};
  char sufijo[64];
  std::snprintf(sufijo, sizeof sufijo, ".tmp%d-%zu-%u", static_cast<int>(getpid()),
                std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000,
                contador.fetch_add(1));
  std::string nombre(".");
  nombre.append(destino.filename().string());
  nombre.append(sufijo);
  return destino.parent_path() / nombre;
}

template <class Escribir>
void escribir_atomico(const fs::path& destino, Escribir&& escribir) {
  std::error_code ec;
  if (!destino.parent_path().empty()) {
    fs::create_directories(destino.parent_path(), ec);
    if (ec)
      throw ErrorArchivo("No se pudo crear la carpeta " + destino.parent_path().string() + ": " +
                         ec.message());
  }
  fs::path tmp = nombre_temporal(destino);
  try {
    escribir(tmp);
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
  fs::rename(tmp, destino, ec);
  if (ec) {
    std::error_code ec2;
    fs::remove(tmp, ec2);
    throw ErrorArchivo("No se pudo escribir " + destino.string() + ": " + ec.message());
  }
}

}  // namespace

void guardar_jpeg(const VImage& img, const fs::path& destino, int calidad) {
  con_vips("No se pudo guardar " + destino.filename().string(), [&] {
    VImage rgb = img.bands() > 3 ? img.extract_band(0, VImage::option()->set("n", 3)) : img;
    escribir_atomico(destino, [&](const fs::path& tmp) {
      rgb.jpegsave(tmp.string().c_str(),
                   VImage::option()
                       ->set("Q", calidad)
                       ->set("strip", true)
                       // 4:2:0 like the usual encoders: at Q >= 90 libvips would
                       // otherwise keep full chroma and make files half again larger.
                       ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON));
    });
  });
}

void guardar_png(const VImage& img, const fs::path& destino) {
  con_vips("No se pudo guardar " + destino.filename().string(), [&] {
    escribir_atomico(destino, [&](const fs::path& tmp) {
      img.pngsave(tmp.string().c_str(), VImage::option()->set("strip", true));
    });
  });
}

}  // namespace imaging
