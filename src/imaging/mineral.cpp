// The standard photo of a mined mineral: the wiki's picture of it (cached in
// DATOS/cache, with IRON's picture and then the packaged base as fall-backs),
// cropped square, with a black band carrying its name in its rarity colour.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "hosts/hosts.h"
#include "imaging/descarga.h"
#include "imaging/dibujo.h"
#include "imaging/geometria.h"
#include "imaging/lienzo.h"
#include "rutas/rutas.h"

namespace imaging {

using vips::VImage;
using json = nlohmann::json;

namespace {

constexpr long WIKI_TIMEOUT_S = 60;
// Seven days, counted from the map file's modification time.
constexpr auto WIKI_MAP_TTL = std::chrono::seconds(604800);

// The unsigned char parameter matters: std::tolower is undefined for negative values, which bytes
// above 127 would be as a signed char.
std::string minusculas(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

std::string mayusculas(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return r;
}

fs::path carpeta_cache() { return rutas::datos() / "cache"; }
fs::path ruta_mapa() { return carpeta_cache() / "wiki_images.json"; }

// Parsing does not throw here: broken JSON comes back as a discarded value, which is not an object
// and so gives nothing. Entries that are not strings are skipped, and an empty object still counts
// as a valid map.
std::optional<std::map<std::string, std::string>> leer_mapa(const fs::path& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  json j = json::parse(ss.str(), nullptr, false);
  if (!j.is_object()) return std::nullopt;
  std::map<std::string, std::string> m;
  for (auto it = j.begin(); it != j.end(); ++it)
    if (it.value().is_string()) m[it.key()] = it.value().get<std::string>();
  return m;
}

// Written whole or not at all; a failure only costs a fresh request next time.
void escribir_texto(const fs::path& ruta, const std::string& texto) {
  std::error_code ec;
  fs::create_directories(ruta.parent_path(), ec);
  // The temporary file sits in the same folder so the rename can replace the target in one step;
  // process id and thread hash keep concurrent writers apart.
  fs::path tmp = ruta;
  tmp += ".tmp" + std::to_string(getpid()) + "-" +
         std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000);
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << texto;
    if (!out) {
      fs::remove(tmp, ec);
      return;
    }
  }
  fs::rename(tmp, ruta, ec);
  if (ec) fs::remove(tmp, ec);
}

bool contiene_placeholder(const std::string& url) {
  return minusculas(url).find("placeholder") != std::string::npos;
}

// Downloads a picture to `destino`, keeping it only when it really is a picture.
bool descargar_imagen(const std::string& url, const fs::path& destino) {
  std::error_code ec;
  fs::create_directories(destino.parent_path(), ec);
  if (ec) return false;
  fs::path tmp = destino;
  tmp += ".part" + std::to_string(getpid()) + "-" +
         std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000);
  // The size check reads the temporary file, so an error page saved under a picture's name never
  // reaches the cache.
  bool ok = descargar_a(url, tmp, WIKI_TIMEOUT_S) && image_size(tmp).has_value();
  if (ok) fs::rename(tmp, destino, ec);
  // ec was clear before the rename, so here it can only mean that the rename failed. The removal
  // also clears away a partial download.
  if (!ok || ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace

// Only the first letter stays upper-case, so "BLUE ROCK" becomes "Blue rock". The result is used
// both to ask for the page and to find it in the reply, so the two uses must agree.
std::string wiki_title(std::string_view mineral) {
  std::string m = mayusculas(mineral);
  if (m == "QUANTANIUM") return "Quantainium";  // the wiki's own spelling of the page
  std::string t = minusculas(m);
  if (!t.empty()) t[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return t;
}

// Returns the saved map while it is fresh, otherwise asks the wiki for every mineral in one
// request. A failed request or malformed reply gives an empty map and writes nothing, so the next
// call tries again.
std::map<std::string, std::string> fetch_wiki_image_urls() {
  std::error_code ec;
  auto t = fs::last_write_time(ruta_mapa(), ec);
  // A missing file sets ec and an unreadable one yields no map; both fall through to the request.
  if (!ec && fs::file_time_type::clock::now() - t < WIKI_MAP_TTL) {
    if (auto m = leer_mapa(ruta_mapa())) return *m;
  }
  std::string titulos;
  for (const auto& m : MINERAL_RARITY) {
    if (!titulos.empty()) titulos += "|";
    titulos += wiki_title(m.mineral);
  }
  std::string url = hosts::url(hosts::Servicio::Wiki) +
                    "/api.php?action=query&titles=" + escapar_url(titulos) +
                    "&prop=pageimages&format=json&pithumbsize=1200&redirects=1";
  auto cuerpo = obtener_texto(url, WIKI_TIMEOUT_S);
  if (!cuerpo) return {};
  json j = json::parse(*cuerpo, nullptr, false);
  // Each level is checked before it is indexed, because operator[] on a mutable json adds missing
  // keys and throws on the wrong type.
  if (!j.is_object() || !j.contains("query") || !j["query"].is_object() ||
      !j["query"].contains("pages") || !j["query"]["pages"].is_object())
    return {};
  std::map<std::string, std::string> por_titulo;
  for (const auto& p : j["query"]["pages"]) {
    if (!p.is_object() || !p.contains("title") || !p["title"].is_string()) continue;
    if (!p.contains("thumbnail") || !p["thumbnail"].is_object()) continue;
    const auto& th = p["thumbnail"];
    if (th.contains("source") && th["source"].is_string())
      por_titulo[p["title"].get<std::string>()] = th["source"].get<std::string>();
  }
  // Titles are turned back into the table's upper-case names, the keys that get_mineral_base looks
  // up.
  std::map<std::string, std::string> mapa;
  for (const auto& m : MINERAL_RARITY) {
    auto it = por_titulo.find(wiki_title(m.mineral));
    if (it != por_titulo.end()) mapa[std::string(m.mineral)] = it->second;
  }
  // The replace handler matters because dump throws on invalid UTF-8 by default.
  escribir_texto(ruta_mapa(), json(mapa).dump(2, ' ', false, json::error_handler_t::replace));
  return mapa;
}

// Tries the cached picture, the mineral's wiki picture, IRON's, then the packaged one. A cached
// picture has no expiry, so it is used until its file is removed.
fs::path get_mineral_base(std::string_view mineral_entrada) {
  const std::string mineral = mayusculas(mineral_entrada);
  const fs::path cacheada = carpeta_cache() / ("wiki_" + minusculas(mineral) + ".png");
  std::error_code ec;
  if (fs::is_regular_file(cacheada, ec)) return cacheada;
  auto mapa = fetch_wiki_image_urls();
  std::string url;
  if (auto it = mapa.find(mineral); it != mapa.end()) url = it->second;
  if (url.empty() || contiene_placeholder(url)) {
    // The wiki's generic rock picture stands in for any mineral without its own.
    auto hierro = mapa.find("IRON");
    url = hierro != mapa.end() ? hierro->second : std::string();
  }
  // IRON's picture is also saved under this mineral's name, so later calls stop at the cache. The
  // packaged base is not copied there, so the wiki is tried again next time.
  if (!url.empty() && descargar_imagen(url, cacheada)) return cacheada;
  return ruta_arte("mineral_base.png");
}

// The base is resolved before the freshness test because a newer base must trigger a redraw. The
// "mineral_" prefix of the file name is what es_foto_mineral recognises.
fs::path generate_mineral_photo(std::string_view mineral_entrada, const fs::path& dest_dir) {
  const std::string mineral = mayusculas(mineral_entrada);
  std::error_code ec;
  fs::create_directories(dest_dir, ec);
  if (ec) throw ErrorArchivo("No se pudo crear la carpeta " + dest_dir.string());
  const fs::path destino = dest_dir / ("mineral_" + minusculas(mineral) + ".jpg");
  const fs::path base = get_mineral_base(mineral);
  if (vigente(destino, base)) return destino;

  return con_vips("No se pudo generar la foto de " + mineral, [&] {
    Foto f = abrir_rgba(base, /*secuencial=*/false);
    // Clear pixels become near-black and the alpha band goes, leaving three bands.
    VImage rgb =
        f.imagen.flatten(VImage::option()->set("background", std::vector<double>{14, 12, 12}))
            .cast(VIPS_FORMAT_UCHAR);
    int lado_min = std::min(rgb.width(), rgb.height());
    // Centre crop: 1200x800 keeps 800x800 starting at column 200.
    rgb = rgb.crop(piso_div(rgb.width() - lado_min, 2), piso_div(rgb.height() - lado_min, 2),
                   lado_min, lado_min);
    // Small pictures are enlarged and large ones reduced: 800 becomes 900, 3000 becomes 1280.
    const int lado = std::max(900, std::min(1280, lado_min));
    rgb = redimensionar(rgb.bandjoin_const({255}), lado, lado, false);

    // At side 1024 the band is 184 high from row 153, with stripes based on t = 9.
    const int bh = piso(lado * MINERAL_BAND_H_RATIO);
    const int by = piso(lado * MINERAL_BAND_Y_RATIO);
    const int t = std::max(3, piso_div(bh, 20));
    const Rgb color = rarity_color(mineral_rarity(mineral));
    // A zero width would divide by zero below; 1 leaves the height limit to decide the size.
    const double w100 = [&] {
      double a = medir_texto(mineral, 100).avance;
      return a == 0 ? 1.0 : a;
    }();
    // Width scales from the 100-pixel measurement, up to 92% of the side. At side 1024 a name 400
    // wide could reach 235, but the band's height caps it at 132; one 900 wide gets 104.
    const int tam = std::max(20, std::min(piso(100 * (lado * 0.92) / w100), piso(bh * 0.72)));
    const MetricasTexto m = medir_texto(mineral, tam);
    const Origen o = origen_centro_medio(m, piso_div(lado, 2), by + piso_div(bh, 2));

    VImage foto = dibujar_sobre(rgb, [&](cairo_t* cr) {
      auto fuente = [&](Rgb c, double a) {
        cairo_set_source_rgba(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, a);
      };
      if (by > 0) {  // the strip above the band at half brightness
        fuente({0, 0, 0}, 0.5);
        cairo_rectangle(cr, 0, 0, lado, by);
        cairo_fill(cr);
      }
      fuente({0, 0, 0}, 1);
      // The extra row is matched by the stripes: at side 1024 the band fills rows 153 to 337 and
      // the lower stripe rows 328 to 337, so both end together.
      cairo_rectangle(cr, 0, by, lado, bh + 1);
      cairo_fill(cr);
      fuente(color, 1);
      cairo_rectangle(cr, 0, by, lado, t + 1);
      cairo_rectangle(cr, 0, by + bh - t, lado, t + 1);
      cairo_fill(cr);
      // Drawn last, since the opaque band would cover the name.
      escribir(cr, mineral, tam, o, color);
    });
    guardar_jpeg(foto, destino, JPEG_QUALITY_BADGE);
    return destino;
  });
}

}  // namespace imaging
