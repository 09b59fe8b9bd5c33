// The artwork overlays (seal, logo, neon frame) scaled to a canvas. Scaling and
// blurring the artwork costs more than compositing it, and an ad form asks for the
// same canvas sizes again and again, so each scaled piece is kept in memory, keyed
// by the artwork file (path, size, modification time) and the canvas size.
#include <algorithm>
#include <cctype>
#include <list>
#include <mutex>
#include <unordered_map>

#include "imaging/dibujo.h"
#include "imaging/geometria.h"
#include "imaging/lienzo.h"
#include "rutas/rutas.h"

namespace imaging {

using vips::VImage;

namespace {

// Pieces above this size are not kept: they would crowd out every other entry.
constexpr size_t MAX_PIEZA = size_t{96} << 20;
constexpr size_t MAX_CACHE = size_t{320} << 20;

class CacheArte {
 public:
  std::optional<std::vector<Capa>> buscar(const std::string& clave) {
    std::lock_guard<std::mutex> l(mu_);
    auto it = indice_.find(clave);
    if (it == indice_.end()) return std::nullopt;
    orden_.splice(orden_.begin(), orden_, it->second);
    return it->second->capas;
  }

  void guardar(const std::string& clave, const std::vector<Capa>& capas, size_t bytes) {
    if (bytes > MAX_PIEZA) return;
    std::lock_guard<std::mutex> l(mu_);
    if (indice_.count(clave) != 0) return;  // another thread got there first
    orden_.push_front({clave, capas, bytes});
    indice_[clave] = orden_.begin();
    total_ += bytes;
    while (total_ > MAX_CACHE && orden_.size() > 1) {
      total_ -= orden_.back().bytes;
      indice_.erase(orden_.back().clave);
      orden_.pop_back();
    }
  }

  void vaciar() {
    std::lock_guard<std::mutex> l(mu_);
    orden_.clear();
    indice_.clear();
    total_ = 0;
  }

 private:
  struct Entrada {
    std::string clave;
    std::vector<Capa> capas;
    size_t bytes;
  };
  std::mutex mu_;
  std::list<Entrada> orden_;
  std::unordered_map<std::string, std::list<Entrada>::iterator> indice_;
  size_t total_ = 0;
};

CacheArte& cache() {
  static CacheArte c;
  return c;
}

// "path|bytes|mtime" of an artwork file, or nothing when it is missing.
std::optional<std::string> huella(const fs::path& ruta) {
  std::error_code ec;
  auto tam = fs::file_size(ruta, ec);
  if (ec) return std::nullopt;
  auto t = fs::last_write_time(ruta, ec);
  if (ec) return std::nullopt;
  return ruta.string() + "|" + std::to_string(tam) + "|" +
         std::to_string(t.time_since_epoch().count());
}

// Built layers are materialised in memory once, so later composites only read them.
template <class Construir>
std::vector<Capa> cacheado(const std::string& clave, Construir&& construir) {
  if (auto hay = cache().buscar(clave)) return *hay;
  std::vector<Capa> capas = con_vips("No se pudo preparar la superposición", [&] {
    std::vector<Capa> c = construir();
    for (auto& capa : c) capa.imagen = capa.imagen.copy_memory();
    return c;
  });
  size_t bytes = 0;
  for (const auto& c : capas)
    bytes += static_cast<size_t>(c.imagen.width()) * c.imagen.height() * c.imagen.bands();
  cache().guardar(clave, capas, bytes);
  return capas;
}

VImage abrir_arte(const fs::path& ruta) {
  return abrir_rgba(ruta, /*secuencial=*/false).imagen.copy_memory();
}

}  // namespace

fs::path ruta_arte(std::string_view nombre) { return rutas::recursos() / "static" / nombre; }

bool es_foto_mineral(const fs::path& src_path) {
  std::string stem = src_path.stem().string();
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return stem.starts_with("mineral_");
}

void olvidar_arte() { cache().vaciar(); }

std::vector<int> _feathered_band_rows(int height, int alpha, int feather) {
  std::vector<int> filas(static_cast<size_t>(std::max(0, height)), alpha);
  feather = std::clamp(feather, 0, piso_div(std::max(0, height), 2));
  for (int i = 0; i < feather; ++i) {
    int v = piso_div(alpha * (i + 1), feather + 1);
    filas[static_cast<size_t>(i)] = v;
    filas[static_cast<size_t>(height - 1 - i)] = v;
  }
  return filas;
}

VImage _feathered_band(int width, int height, int alpha, int feather) {
  asegurar_vips();
  std::vector<int> filas = _feathered_band_rows(height, alpha, feather);
  std::vector<unsigned char> columna(filas.size() * 4, 0);
  for (size_t i = 0; i < filas.size(); ++i) columna[i * 4 + 3] = static_cast<unsigned char>(filas[i]);
  VipsImage* v = vips_image_new_from_memory_copy(columna.data(), columna.size(), 1, height, 4,
                                                 VIPS_FORMAT_UCHAR);
  if (v == nullptr) throw vips::VError();
  // One column, repeated across the width without ever being stored wide.
  return VImage(v).zoom(width, 1).copy(
      VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::vector<Capa> capas_sello(int lado) {
  fs::path ruta = ruta_arte("warranty_seal.png");
  auto h = huella(ruta);
  if (!h) throw ErrorArchivo("Falta el sello de garantía (" + ruta.string() + ")");
  return cacheado("sello|" + *h + "|" + std::to_string(lado), [&] {
    VImage arte = abrir_arte(ruta);
    DisposicionSello d = _disposicion_sello(lado, arte.width(), arte.height());
    std::vector<Capa> capas;
    // The black disc makes the photo's black frame bulge around the seal.
    capas.push_back(disco(d.centro_x, d.centro_y, d.radio, {0, 0, 0}));
    if (d.alto > 0) capas.push_back({redimensionar(arte, d.ancho, d.alto), d.x, d.y});
    return capas;
  });
}

std::vector<Capa> capas_logo(int cw, int ch, bool fuente_mineral) {
  fs::path ruta = ruta_arte("logo_zelvaran.png");
  auto h = huella(ruta);
  if (!h) return {};
  std::string clave = "logo|" + *h + "|" + std::to_string(cw) + "x" + std::to_string(ch) +
                      (fuente_mineral ? "|m" : "");
  return cacheado(clave, [&] {
    VImage arte = abrir_arte(ruta);
    DisposicionLogo d = _disposicion_logo(cw, ch, arte.width(), arte.height(), fuente_mineral);
    VImage logo = redimensionar(arte, d.ancho, d.alto);
    std::vector<Capa> capas;
    if (d.banda_alto > 0)
      capas.push_back({_feathered_band(cw, d.banda_alto, piso(255 * LOGO_BAND_ALPHA), d.banda_pluma),
                       0, d.banda_arriba});
    // The shadow only over the logo's own box plus the blur's reach, never a
    // canvas-sized layer.
    int alcance = static_cast<int>(std::ceil(3.5 * d.sombra_radio));
    VImage alfa = (logo.extract_band(3) * 0.8).cast(VIPS_FORMAT_UCHAR);
    VImage sombra = desenfocar(
        alfa.embed(alcance, alcance, d.ancho + 2 * alcance, d.alto + 2 * alcance), d.sombra_radio);
    capas.push_back({colorear(sombra, {0, 0, 0}), d.x + d.sombra_desplazamiento - alcance,
                     d.y + d.sombra_desplazamiento - alcance});
    capas.push_back({logo, d.x, d.y});
    return capas;
  });
}

std::vector<Capa> capas_marco(int cw, int ch) {
  fs::path ruta = ruta_arte("marco_uec.png");
  auto h = huella(ruta);
  if (!h) return {};
  std::string clave = "marco|" + *h + "|" + std::to_string(cw) + "x" + std::to_string(ch);
  return cacheado(clave, [&] {
    VImage arte = abrir_arte(ruta);
    if (arte.width() != UEC_FRAME_SRC || arte.height() != UEC_FRAME_SRC)
      arte = redimensionar(arte, UEC_FRAME_SRC, UEC_FRAME_SRC);
    DisposicionMarco d = _disposicion_marco(cw, ch);
    auto pieza = [&](Caja c, int w, int hh, int x, int y) {
      return Capa{redimensionar(arte.crop(c.izquierda, c.arriba, c.ancho(), c.alto()), w, hh), x,
                  y};
    };
    const int sw = d.lado_ancho, bh = d.pie_alto, hh = d.cabecera_alto;
    std::vector<Capa> capas;
    capas.push_back(pieza({0, 0, 1024, 233}, cw, hh, 0, 0));
    if (d.medio_alto > 0 && sw > 0) {
      capas.push_back(pieza({0, 233, 100, 924}, sw, d.medio_alto, 0, hh));
      capas.push_back(pieza({924, 233, 1024, 924}, sw, d.medio_alto, cw - sw, hh));
    }
    capas.push_back(pieza({0, 924, 100, 1024}, sw, bh, 0, ch - bh));
    capas.push_back(pieza({924, 924, 1024, 1024}, sw, bh, cw - sw, ch - bh));
    if (d.medio_ancho > 0) capas.push_back(pieza(UEC_BOTTOM_CLEAN_BOX, d.medio_ancho, bh, sw, ch - bh));
    Rect placa = _uec_plate_rect(cw, ch);
    capas.push_back(pieza(UEC_PLATE_BOX, placa.ancho, placa.alto, std::max(0, placa.x),
                          std::max(0, placa.y)));
    return capas;
  });
}

VImage add_brand_logo(const VImage& canvas, const fs::path& src_path) {
  return con_vips("No se pudo poner el logo", [&] {
    return componer(canvas, capas_logo(canvas.width(), canvas.height(), es_foto_mineral(src_path)));
  });
}

VImage add_uec_frame(const VImage& canvas) {
  return con_vips("No se pudo poner el marco",
                  [&] { return componer(canvas, capas_marco(canvas.width(), canvas.height())); });
}

}  // namespace imaging
