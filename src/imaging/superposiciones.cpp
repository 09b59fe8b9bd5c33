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

// Cache keys are built by appending: GCC 12 at -O3 sees a false overlap in
// `"literal" + std::string&&` (-Wrestrict).
template <class... Partes>
std::string unir(const Partes&... partes) {
  std::string r;
  (r.append(partes), ...);
  return r;
}

// "path|bytes|mtime" of an artwork file, or nothing when it is missing.
std::optional<std::string> huella(const fs::path& ruta) {
  std::error_code ec;
  auto tam = fs::file_size(ruta, ec);
  if (ec) return std::nullopt;
  auto t = fs::last_write_time(ruta, ec);
  if (ec) return std::nullopt;
  return unir(ruta.string(), "|", std::to_string(tam), "|",
              std::to_string(t.time_since_epoch().count()));
}

// Built layers are materialised in memory once, so later composites only read them.
template <class Construir>
std::vector<Capa> cacheado(const std::string& clave, Construir&& construir, bool guardar = true) {
  if (!guardar) return con_vips("No se pudo preparar la superposición", construir);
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

std::vector<Capa> capas_en_cache(const std::string& clave,
                                 const std::function<std::vector<Capa>()>& construir) {
  return cacheado(clave, construir);
}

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
  for (size_t i = 0; i < filas.size(); ++i)
    columna[i * 4 + 3] = static_cast<unsigned char>(filas[i]);
  VipsImage* v = vips_image_new_from_memory_copy(columna.data(), columna.size(), 1, height, 4,
                                                 VIPS_FORMAT_UCHAR);
  if (v == nullptr) throw vips::VError();
  // One column, repeated across the width without ever being stored wide.
  return VImage(v).zoom(width, 1).copy(
      VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::vector<Capa> capas_sello(int lado, bool guardar) {
  fs::path ruta = ruta_arte("warranty_seal.png");
  auto h = huella(ruta);
  if (!h) throw ErrorArchivo("Falta el sello de garantía (" + ruta.string() + ")");
  return cacheado(
      unir("sello|", *h, "|", std::to_string(lado)),
      [&] {
        VImage arte = abrir_arte(ruta);
        DisposicionSello d = _disposicion_sello(lado, arte.width(), arte.height());
        std::vector<Capa> capas;
        // The black disc makes the photo's black frame bulge around the seal.
        capas.push_back(disco(d.centro_x, d.centro_y, d.radio, {0, 0, 0}));
        if (d.alto > 0) capas.push_back({redimensionar(arte, d.ancho, d.alto), d.x, d.y});
        return capas;
      },
      guardar);
}

std::vector<Capa> capas_logo(int cw, int ch, bool fuente_mineral, bool guardar) {
  fs::path ruta = ruta_arte("logo_zelvaran.png");
  auto h = huella(ruta);
  if (!h) return {};
  std::string clave = unir("logo|", *h, "|", std::to_string(cw), "x", std::to_string(ch),
                           fuente_mineral ? "|m" : "");
  return cacheado(
      clave,
      [&] {
        VImage arte = abrir_arte(ruta);
        DisposicionLogo d = _disposicion_logo(cw, ch, arte.width(), arte.height(), fuente_mineral);
        // Materialised now: the shadow's blur reads it many times over.
        VImage logo = redimensionar(arte, d.ancho, d.alto).copy_memory();
        std::vector<Capa> capas;
        if (d.banda_alto > 0)
          capas.push_back(
              {_feathered_band(cw, d.banda_alto, piso(255 * LOGO_BAND_ALPHA), d.banda_pluma), 0,
               d.banda_arriba});
        // The shadow only over the logo's own box plus the blur's reach, never a
        // canvas-sized layer.
        int alcance = static_cast<int>(std::ceil(3.5 * d.sombra_radio));
        VImage alfa = (logo.extract_band(3) * 0.8).cast(VIPS_FORMAT_UCHAR);
        VImage sombra =
            desenfocar(alfa.embed(alcance, alcance, d.ancho + 2 * alcance, d.alto + 2 * alcance),
                       d.sombra_radio);
        capas.push_back({colorear(sombra, {0, 0, 0}), d.x + d.sombra_desplazamiento - alcance,
                         d.y + d.sombra_desplazamiento - alcance});
        capas.push_back({logo, d.x, d.y});
        return capas;
      },
      guardar);
}

std::vector<Capa> capas_marco(int cw, int ch, bool guardar) {
  fs::path ruta = ruta_arte("marco_uec.png");
  auto h = huella(ruta);
  if (!h) return {};
  std::string clave = unir("marco|", *h, "|", std::to_string(cw), "x", std::to_string(ch));
  return cacheado(
      clave,
      [&] {
        VImage arte = abrir_arte(ruta);
        if (arte.width() != UEC_FRAME_SRC || arte.height() != UEC_FRAME_SRC)
          arte = redimensionar(arte, UEC_FRAME_SRC, UEC_FRAME_SRC);
        DisposicionMarco d = _disposicion_marco(cw, ch);
        auto pieza = [&](Caja c, int w, int hh, int x, int y) {
          return Capa{redimensionar(arte.crop(c.izquierda, c.arriba, c.ancho(), c.alto()), w, hh),
                      x, y};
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
        if (d.medio_ancho > 0)
          capas.push_back(pieza(UEC_BOTTOM_CLEAN_BOX, d.medio_ancho, bh, sw, ch - bh));
        Rect placa = _uec_plate_rect(cw, ch);
        capas.push_back(pieza(UEC_PLATE_BOX, placa.ancho, placa.alto, std::max(0, placa.x),
                              std::max(0, placa.y)));
        return capas;
      },
      guardar);
}

namespace {

// The overlays of a stamping, flattened into at most four pieces that do not
// overlap (a top and a bottom strip, a left and a right column between them).
// "Over" is associative, so stacking the pieces once on the photo gives the same
// pixels as stacking every overlay in turn, while each canvas pixel is composited
// at most once and the untouched middle of the photo not at all.
std::vector<Capa> fusionar(const std::vector<Capa>& capas, int cw, int ch) {
  struct Caja4 {
    int x0, y0, x1, y1;
  };
  std::vector<Caja4> cajas;
  for (const auto& c : capas) {
    Caja4 k{std::max(0, c.x), std::max(0, c.y), std::min(cw, c.x + c.imagen.width()),
            std::min(ch, c.y + c.imagen.height())};
    if (k.x0 < k.x1 && k.y0 < k.y1) cajas.push_back(k);
  }
  if (cajas.empty()) return {};
  // The top strip ends below every overlay that lies wholly in the upper half, the
  // bottom strip starts above every one wholly in the lower half; an overlay that
  // crosses the middle row must then fit in a column at the left or right edge.
  int arriba = 0, abajo = ch, izquierda = 0, derecha = cw;
  for (const auto& k : cajas) {
    if (k.y1 <= ch / 2) arriba = std::max(arriba, k.y1);
    if (k.y0 >= ch / 2) abajo = std::min(abajo, k.y0);
  }
  for (const auto& k : cajas) {
    if (k.y1 <= ch / 2 || k.y0 >= ch / 2) continue;
    if (k.x1 <= cw / 2)
      izquierda = std::max(izquierda, k.x1);
    else if (k.x0 >= cw / 2)
      derecha = std::min(derecha, k.x0);
    else
      return capas;  // something across the middle of the photo: keep the plain stack
  }
  std::vector<Caja4> piezas = {{0, 0, cw, arriba},
                               {0, abajo, cw, ch},
                               {0, arriba, izquierda, abajo},
                               {derecha, arriba, cw, abajo}};
  std::vector<Capa> resultado;
  for (const auto& p : piezas) {
    int w = p.x1 - p.x0, h = p.y1 - p.y0;
    if (w <= 0 || h <= 0) continue;
    VImage vacia = VImage::black(w, h, VImage::option()->set("bands", 4))
                       .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    std::vector<Capa> locales;
    for (const auto& c : capas) locales.push_back({c.imagen, c.x - p.x0, c.y - p.y0});
    resultado.push_back({componer(vacia, locales), p.x0, p.y0});
  }
  return resultado;
}

}  // namespace

std::vector<Capa> capas_estampado(int lado, bool with_logo, bool with_seal, bool with_marco,
                                  bool fuente_mineral) {
  // The key names every artwork file that takes part, so new artwork is picked up.
  std::string clave = unir("estampado|", std::to_string(lado), fuente_mineral ? "|m" : "");
  for (auto [activo, nombre] :
       {std::pair{with_seal, "warranty_seal.png"}, std::pair{with_logo, "logo_zelvaran.png"},
        std::pair{with_marco, "marco_uec.png"}})
    if (activo) clave = unir(clave, "|", huella(ruta_arte(nombre)).value_or(unir(nombre, "?")));
  if (with_seal && !huella(ruta_arte("warranty_seal.png")))
    throw ErrorArchivo("Falta el sello de garantía (" + ruta_arte("warranty_seal.png").string() +
                       ")");
  return cacheado(clave, [&] {
    std::vector<Capa> capas;
    auto anadir = [&](const std::vector<Capa>& otras) {
      capas.insert(capas.end(), otras.begin(), otras.end());
    };
    // The single overlays are not kept on their own: only the merged pieces are.
    if (with_seal) anadir(capas_sello(lado, false));
    if (with_logo) anadir(capas_logo(lado, lado, fuente_mineral, false));
    if (with_marco) anadir(capas_marco(lado, lado, false));  // last, over everything
    return fusionar(capas, lado, lado);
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
