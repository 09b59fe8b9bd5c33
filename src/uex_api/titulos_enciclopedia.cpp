// Photo look-up in the packaged item encyclopedia by item name.
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "rutas/rutas.h"
#include "uex_api/titulos.h"
#include "uex_api/titulos_difuso.h"

namespace uex_api {

namespace {

using json = nlohmann::json;

// Reads only `items.<id>.nombre` and `items.<id>.foto_url`, in the file's order,
// without building the whole (large) document in memory.
class LectorEnciclopedia : public nlohmann::json_sax<json> {
 public:
  // Kept in file order, which later decides between candidates that match equally well. An item
  // without one of the two fields keeps "" there.
  std::vector<ItemEnciclopedia> items;

  // Returning true from a handler tells the parser to go on, so values that are not strings are
  // passed over without being stored.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool string(string_t& valor) override {
    // Depth 3 is the inside of an item: root object 1, `items` map 2, item 3. Strings in deeper
    // objects or arrays arrive at depth 4 or more, so a nested "nombre" cannot overwrite the
    // item's own.
    if (en_item_ && profundidad_ == 3) {
      if (campo_ == "nombre") items.back().nombre = valor;
      if (campo_ == "foto_url") items.back().foto_url = valor;
    }
    return true;
  }
  bool start_object(std::size_t) override {
    ++profundidad_;
    if (profundidad_ == 1) raiz_objeto_ = true;
    // Only a direct `items` member of a root object opens the map. An object of that name further
    // down, or under a root array, is ignored.
    if (profundidad_ == 2 && raiz_objeto_ && clave_raiz_ == "items") en_mapa_ = true;
    if (profundidad_ == 3 && en_mapa_) {
      items.push_back({clave_item_, "", ""});
      en_item_ = true;
    }
    // The key that led here belongs to the outer object. Clearing it keeps it from being taken for
    // a field of the new one.
    campo_.clear();
    return true;
  }
  bool end_object() override {
    if (profundidad_ == 3) en_item_ = false;
    if (profundidad_ == 2) en_mapa_ = false;
    --profundidad_;
    return true;
  }
  bool start_array(std::size_t) override {
    // Arrays count as a level too, otherwise objects inside them would seem to sit at item depth.
    ++profundidad_;
    return true;
  }
  bool end_array() override {
    --profundidad_;
    return true;
  }
  bool key(string_t& k) override {
    if (profundidad_ == 1) clave_raiz_ = k;
    if (profundidad_ == 2 && en_mapa_) clave_item_ = k;
    if (profundidad_ == 3) campo_ = k;
    return true;
  }
  // Returning false makes sax_parse report failure, and _leer_enciclopedia then drops the items
  // gathered so far.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  int profundidad_ = 0;
  bool raiz_objeto_ = false;
  bool en_mapa_ = false;
  bool en_item_ = false;
  std::string clave_raiz_, clave_item_, campo_;
};

// Candidates (items with a photo) with their names prepared for matching.
struct Candidato {
  // Points into the vector given to candidatos(), which must outlive the candidate and must not
  // grow or move its elements meanwhile.
  const ItemEnciclopedia* item;
  std::string normalizado;
};

std::vector<Candidato> candidatos(const std::vector<ItemEnciclopedia>& items) {
  std::vector<Candidato> r;
  for (const auto& it : items)
    if (!it.foto_url.empty()) r.push_back({&it, normalize_text(it.nombre)});
  return r;
}

// Runs three passes, from strict to loose: equal normalised names, then every query token found in
// the name, then coinciden(). Each pass covers the whole list before the next begins, so an exact
// match late in the file beats a looser one near its start.
std::optional<std::string> buscar(const std::vector<Candidato>& lista,
                                  std::vector<titulos_detalle::TituloPreparado>& preparados,
                                  std::string_view nombre) {
  if (nombre.empty() || lista.empty()) return std::nullopt;
  std::string buscado = normalize_text(nombre);
  for (const auto& c : lista)
    if (c.normalizado == buscado) return c.item->foto_url;
  for (const auto& c : lista)
    if (tokens_match(nombre, c.normalizado)) return c.item->foto_url;
  // Filled only when both cheap passes fail. It must stay parallel to `lista`, since the loop
  // below pairs them by index.
  if (preparados.empty())
    for (const auto& c : lista)
      preparados.push_back(titulos_detalle::preparar_titulo(c.item->nombre, false));
  auto consulta = titulos_detalle::preparar_titulo(nombre, false);
  for (size_t i = 0; i < lista.size(); ++i)
    if (titulos_detalle::coinciden(consulta, preparados[i])) return lista[i].item->foto_url;
  return std::nullopt;
}

// `lista` points into `items`, so `items` must not change once the list is built. `preparado`
// guards the single filling of `preparados`.
struct IndiceGlobal {
  std::vector<ItemEnciclopedia> items;
  std::vector<Candidato> lista;
  std::once_flag preparado;
  std::vector<titulos_detalle::TituloPreparado> preparados;
};

IndiceGlobal& indice() {
  // Read once, whichever thread asks first; the others wait for it.
  static IndiceGlobal* g = [] {
    auto* x = new IndiceGlobal;  // kept for the life of the process
    x->items = _leer_enciclopedia(
        (rutas::recursos() / "static" / "loot" / "data" / "enciclopedia.json").string());
    x->lista = candidatos(x->items);
    return x;
  }();
  return *g;
}

}  // namespace

std::vector<ItemEnciclopedia> _leer_enciclopedia(const std::string& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  if (!in) return {};
  LectorEnciclopedia lector;
  try {
    // A document broken halfway yields no items at all rather than a partial list, the same result
    // as a file that cannot be opened.
    if (!json::sax_parse(in, &lector)) return {};
  } catch (const std::exception&) {
    return {};
  }
  // The move is needed: a member of a local object is not moved implicitly on return, so the whole
  // vector would be copied.
  return std::move(lector.items);
}

std::optional<std::string> _buscar_foto_en(const std::vector<ItemEnciclopedia>& items,
                                           std::string_view nombre) {
  // Starts empty on each call, so the prepared forms are rebuilt whenever the first two passes
  // find nothing.
  std::vector<titulos_detalle::TituloPreparado> preparados;
  return buscar(candidatos(items), preparados, nombre);
}

const std::vector<ItemEnciclopedia>& _enciclopedia_items() { return indice().items; }

std::optional<std::string> _buscar_foto_enciclopedia(std::string_view nombre) {
  IndiceGlobal& g = indice();
  if (nombre.empty() || g.lista.empty()) return std::nullopt;
  // The fuzzy forms of every name are worked out once, on the first look-up
  // that needs them.
  std::string buscado = normalize_text(nombre);
  for (const auto& c : g.lista)
    if (c.normalizado == buscado) return c.item->foto_url;
  for (const auto& c : g.lista)
    if (tokens_match(nombre, c.normalizado)) return c.item->foto_url;
  // Threads that arrive together wait here until one has filled the vector. Afterwards it is only
  // read, so the loop below needs no lock.
  std::call_once(g.preparado, [&] {
    for (const auto& c : g.lista)
      g.preparados.push_back(titulos_detalle::preparar_titulo(c.item->nombre, false));
  });
  auto consulta = titulos_detalle::preparar_titulo(nombre, false);
  for (size_t i = 0; i < g.lista.size(); ++i)
    if (titulos_detalle::coinciden(consulta, g.preparados[i])) return g.lista[i].item->foto_url;
  return std::nullopt;
}

}  // namespace uex_api
