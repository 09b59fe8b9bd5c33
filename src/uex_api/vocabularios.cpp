/*
 * Checks, labels and normalises availability values against the one table AVAILABILITIES, from
 * which two lookup structures are built on first use and then stay unchanged. Normalising tries
 * the slug first and the label second, and falls back to a fixed slug.
 */
#include "uex_api/vocabularios.h"

#include <map>
#include <set>

#include "uex_api/texto_interno.h"

namespace uex_api {

using namespace interno;

namespace {

const std::set<std::string, std::less<>>& slugs() {
  static const std::set<std::string, std::less<>> s = [] {
    std::set<std::string, std::less<>> r;
    for (const auto& [slug, etiqueta] : AVAILABILITIES) r.emplace(slug);
    return r;
  }();
  return s;
}

// Spanish label in lower case -> slug.
const std::map<std::string, std::string, std::less<>>& por_etiqueta() {
  static const std::map<std::string, std::string, std::less<>> m = [] {
    std::map<std::string, std::string, std::less<>> r;
    for (const auto& [slug, etiqueta] : AVAILABILITIES)
      r.emplace(_minusculas(etiqueta), std::string(slug));
    return r;
  }();
  return m;
}

}  // namespace

bool es_disponibilidad(std::string_view slug) { return slugs().count(slug) > 0; }

std::string etiqueta_disponibilidad(std::string_view slug) {
  for (const auto& [s, etiqueta] : AVAILABILITIES)
    if (s == slug) return std::string(etiqueta);
  return "";
}

std::string normalizar_disponibilidad(std::string_view valor) {
  std::string v = _recortar(valor);
  if (v.empty()) return "";
  if (es_disponibilidad(v)) return v;
  // The map keys went through the same _minusculas, so both sides must keep using it: "BAJO
  // DEMANDA" finds "bajo demanda" and yields "on_demand".
  auto it = por_etiqueta().find(_minusculas(v));
  if (it != por_etiqueta().end()) return it->second;
  return "ready_pickup";
}

}  // namespace uex_api
