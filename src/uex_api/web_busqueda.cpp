// Website search, category crawl and listing-page text, with their caches.
#include <map>
#include <mutex>
#include <set>

#include "uex_api/actividad.h"
#include "uex_api/constantes.h"
#include "uex_api/reloj.h"
#include "uex_api/titulos.h"
#include "uex_api/web_internos.h"
#include "uex_api/web_paginas.h"

namespace uex_api {

namespace web_detalle {

RespuestaHttp obtener_pagina(const UexClient& cliente, const std::string& ruta,
                             const Pares& consulta) {
  PeticionHttp p;
  p.metodo = "GET";
  p.url = web_base() + ruta;
  p.consulta = consulta;
  p.cabeceras = {{"User-Agent", "Mozilla/5.0"}};
  p.conexion = std::chrono::milliseconds(30000);
  p.lectura = std::chrono::milliseconds(30000);
  p.seguir_redirecciones = true;
  // Lives until the function returns, so the marker spans the whole request, also when enviar
  // throws.
  MarcadorActividad marcador;
  return cliente.transporte().enviar(p);
}

// Each unsafe byte becomes a percent sign and two hex digits, so "a/b" gives
// "/marketplace/item/info/a%2Fb/" and a two-byte UTF-8 letter gives two escapes.
std::string ruta_de_anuncio(std::string_view slug) {
  // A slug comes from a page or a stored listing: percent-encode what would
  // leave its path segment ('/', '?', '#', '%', blanks, control bytes).
  std::string r = "/marketplace/item/info/";
  static const char* hex = "0123456789ABCDEF";
  // Read as unsigned, a byte above 0x7F stays positive, which keeps c >> 4 within 0 to 15 as an
  // index into hex.
  for (unsigned char c : slug) {
    bool seguro = c > 0x20 && c != 0x7F && c != '/' && c != '?' && c != '#' && c != '%' &&
                  c != '\\' && c != '"' && c < 0x80;
    if (seguro) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += hex[c >> 4];
      r += hex[c & 15];
    }
  }
  r += '/';
  return r;
}

}  // namespace web_detalle

namespace {

using web_detalle::obtener_pagina;

struct Entrada {
  double cuando;
  nlohmann::json valor;
};

// Shared by every client in the process. The mutexes guard only reading or
// storing an entry, never a fetch.
std::mutex mu_busquedas;
std::map<std::string, Entrada> _web_search_cache;

struct Texto {
  double cuando;
  std::string texto;
};
std::mutex mu_textos;
std::map<std::string, Texto, std::less<>> _listing_text_cache;

}  // namespace

nlohmann::json web_search_listings(const UexClient& cliente, std::string_view query) {
  std::string clave;
  try {
    // Only the key is normalised; the request sends the query as typed, so spellings with the same
    // key share the answer fetched for the first of them.
    clave = normalize_text(query);
    {
      // The lock ends with this block, before the fetch. Two threads that miss on the same key
      // both fetch, and the later store wins.
      std::lock_guard<std::mutex> lock(mu_busquedas);
      auto it = _web_search_cache.find(clave);
      if (it != _web_search_cache.end() && ahora() - it->second.cuando < WEB_SEARCH_TTL)
        return it->second.valor;
    }
    nlohmann::json lista = nlohmann::json::array();
    try {
      RespuestaHttp r = obtener_pagina(cliente, "/marketplace/", {{"search", std::string(query)}});
      if (r.estado < 400) lista = _parse_web_panels(r.cuerpo);
    } catch (const std::exception&) {
      // A failed fetch is an empty result, cached like any other.
    }
    std::lock_guard<std::mutex> lock(mu_busquedas);
    _web_search_cache[clave] = {ahora(), lista};
    return lista;
  } catch (const std::exception&) {
    return nlohmann::json::array();
  }
}

nlohmann::json web_category_listings(const UexClient& cliente, long id_category, int max_pages) {
  // Captures by reference, so it must run before web_category_listings returns.
  auto rastrear = [&]() {
    nlohmann::json resultado = nlohmann::json::array();
    std::set<long long> vistos;
    for (int pagina = 1; pagina <= max_pages; ++pagina) {
      std::string ruta = "/marketplace/home/id_category/" + std::to_string(id_category) + "/";
      // Page 1 has no page part: category 7 starts at /marketplace/home/id_category/7/ and goes on
      // at /marketplace/home/id_category/7/page/2/.
      if (pagina > 1) ruta += "page/" + std::to_string(pagina) + "/";
      nlohmann::json panel;
      try {
        RespuestaHttp r = obtener_pagina(cliente, ruta);
        // An error status or an exception ends the crawl but keeps the records of the earlier
        // pages.
        if (r.estado >= 400) break;
        panel = _parse_web_panels(r.cuerpo);
      } catch (const std::exception&) {
        break;
      }
      bool alguno_nuevo = false;
      for (auto& registro : panel) {
        // The parser puts an integer id in each record it returns, so this read cannot fail on a
        // type. It also has to come before the move below.
        long long id = registro["id"].get<long long>();
        if (vistos.count(id)) continue;
        alguno_nuevo = true;
        vistos.insert(id);
        resultado.push_back(std::move(registro));
      }
      // Past its last page the site repeats that page.
      if (!alguno_nuevo) break;
    }
    return resultado;
  };
  return cliente._cached("web_category_" + std::to_string(id_category), rastrear, WEB_CATEGORY_TTL);
}

std::string _get_listing_text(const UexClient& cliente, std::string_view slug) {
  if (slug.empty()) return "";
  try {
    {
      std::lock_guard<std::mutex> lock(mu_textos);
      auto it = _listing_text_cache.find(slug);
      if (it != _listing_text_cache.end() && ahora() - it->second.cuando < LISTING_TEXT_TTL)
        return it->second.texto;
    }
    std::string texto;
    try {
      RespuestaHttp r = obtener_pagina(cliente, web_detalle::ruta_de_anuncio(slug));
      // An error status leaves the text empty, and the empty text is cached too, so the page is
      // not asked for again until LISTING_TEXT_TTL has passed.
      if (r.estado < 400) texto = std::move(r.cuerpo);
    } catch (const std::exception&) {
    }
    std::lock_guard<std::mutex> lock(mu_textos);
    _listing_text_cache[std::string(slug)] = {ahora(), texto};
    return texto;
  } catch (const std::exception&) {
    return "";
  }
}

void _reiniciar_caches_web_para_pruebas() {
  {
    // This lock is released before mu_textos is taken, so the two are never held together.
    std::lock_guard<std::mutex> lock(mu_busquedas);
    _web_search_cache.clear();
  }
  std::lock_guard<std::mutex> lock(mu_textos);
  _listing_text_cache.clear();
}

}  // namespace uex_api
