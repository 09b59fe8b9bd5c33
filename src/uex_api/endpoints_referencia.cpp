// Reference lists of the API (categories, star systems, terminals, items), each
// cached on disk for a day, and the item catalogue built from them.
#include "uex_api/cliente.h"
#include "uex_api/texto_interno.h"

namespace uex_api {

using namespace interno;

using nlohmann::json;

namespace {

json como_lista(json v) { return v.is_array() ? std::move(v) : json::array(); }

std::string texto_o_vacio(const json& registro, const char* miembro) {
  auto it = registro.find(miembro);
  if (it == registro.end() || it->is_null()) return "";
  return _como_texto(*it);
}

}  // namespace

json UexClient::get_categories() const {
  return _cached("categories", [this] { return _request("GET", "categories"); });
}

json UexClient::get_star_systems() const {
  return _cached("star_systems", [this] {
    json disponibles = json::array();
    for (auto& s : como_lista(_request("GET", "star_systems"))) {
      // A record without the member (or with it null) counts as available.
      auto it = s.is_object() ? s.find("is_available") : s.end();
      if (!s.is_object() || it == s.end() || it->is_null() || _verdadero(*it))
        disponibles.push_back(std::move(s));
    }
    return disponibles;
  });
}

json UexClient::get_terminals() const {
  return _cached("terminals", [this] { return _request("GET", "terminals"); });
}

json UexClient::get_items(const json& id_category) const {
  const std::string id = _como_texto(id_category);
  return _cached("items_" + id, [this, &id] {
    return _request("GET", "items", {{"id_category", id}});
  });
}

json UexClient::get_all_items() const {
  return _cached("items_all", [this] {
    json catalogo = json::array();
    int categorias_de_items = 0;
    int fallidas = 0;
    std::optional<std::exception_ptr> ultimo_fallo;
    for (const auto& cat : como_lista(get_categories())) {
      if (!cat.is_object() || texto_o_vacio(cat, "type") != "item") continue;
      ++categorias_de_items;
      json items;
      try {
        items = como_lista(get_items(cat.value("id", json())));
      } catch (const ErrorUex&) {
        ++fallidas;  // one failing category must not cost the whole catalogue
        ultimo_fallo = std::current_exception();
        continue;
      }
      for (const auto& item : items) {
        if (!item.is_object()) continue;
        catalogo.push_back({{"id", item.value("id", json())},
                            {"name", texto_o_vacio(item, "name")},
                            {"id_category", cat.value("id", json())},
                            {"category", texto_o_vacio(cat, "name")},
                            {"screenshot", texto_o_vacio(item, "screenshot")},
                            {"slug", texto_o_vacio(item, "slug")}});
      }
    }
    // When every item category failed (an outage while the category list is
    // still cached) an empty catalogue would be cached for a whole day: fail
    // instead, so the next call tries again.
    if (categorias_de_items > 0 && fallidas == categorias_de_items && ultimo_fallo)
      std::rethrow_exception(*ultimo_fallo);
    return catalogo;
  });
}

}  // namespace uex_api
