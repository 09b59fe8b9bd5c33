// The panel parser of marketplace pages: plain pattern matching over the page
// text, so titles stay exactly as the page writes them (character references
// included) and a changed layout only means that nothing matches.
#include <charconv>
#include <map>
#include <memory>
#include <mutex>

#include "hosts/hosts.h"
#include "uex_api/titulos_patrones.h"
#include "uex_api/web_paginas.h"

namespace uex_api {

using titulos_detalle::Patron;

namespace {

// Each pattern captures its value in group 1, which the readers below take as grupo1. They are
// compiled once, on the first call of patrones().
struct PatronesPanel {
  Patron slug{R"(marketplace/item/info/([^/"]+)/)"};
  // What follows `marketplace/item/info/<slug>` in a link to the listing.
  Patron resto_del_enlace{R"(/"[^>]*>\s*([^<]+?)\s*</a>)", false, true};
  Patron precio{R"(<strong title="([0-9]+) UEC">)"};
  Patron categoria{R"(id_category/([0-9]+)/)"};
  Patron unidad{R"(/\s*(\w+)</sup>)"};
};

const PatronesPanel& patrones() {
  static const PatronesPanel p;
  return p;
}

// Puts a backslash before each ASCII character that is not a letter or digit, so "a.b" becomes
// "a\.b" and the dot matches only a dot. Bytes from 0x80 up pass unchanged, which keeps UTF-8
// sequences whole.
std::string escapar_para_patron(std::string_view literal) {
  std::string r;
  for (char c : literal) {
    bool simple = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  static_cast<unsigned char>(c) >= 0x80;
    if (!simple) r += '\\';
    r += c;
  }
  return r;
}

// The photo pattern depends on the CDN's address, which can change between runs
// of the tests; each address is compiled once.
const Patron& patron_foto(std::string_view cdn_root) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<Patron>, std::less<>> compilados;
  std::lock_guard<std::mutex> lock(mu);
  auto it = compilados.find(cdn_root);
  if (it == compilados.end()) {
    std::string expresion = escapar_para_patron(cdn_root) + R"([^"]*/listings/([0-9]+)/[^"]+")";
    it = compilados.emplace(std::string(cdn_root), std::make_unique<Patron>(expresion)).first;
  }
  // Usable after the lock is released: entries are never erased, and the unique_ptr keeps the
  // pattern at a fixed address.
  return *it->second;
}

// The whole text must be a number that fits T: "120" gives 120, while "", "12a" and an overflow
// give none.
template <class T>
std::optional<T> entero(std::string_view digitos) {
  T v{};
  auto r = std::from_chars(digitos.data(), digitos.data() + digitos.size(), v);
  if (r.ec != std::errc() || r.ptr != digitos.data() + digitos.size()) return std::nullopt;
  return v;
}

bool en_blanco(std::string_view s) {
  for (unsigned char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
  return true;
}

// A panel may link to the listing several times; links with blank text are passed over and the
// first with visible text gives the title.
std::string titulo_del_panel(std::string_view panel, std::string_view slug) {
  const std::string enlace = "marketplace/item/info/" + std::string(slug);
  size_t desde = 0;
  while ((desde = panel.find(enlace, desde)) != std::string_view::npos) {
    size_t tras = desde + enlace.size();
    auto c = patrones().resto_del_enlace.buscar(panel, tras);
    if (!c) {
      // Moves past this occurrence; without it find would return the same position forever.
      ++desde;
      continue;
    }
    if (!en_blanco(c->grupo1)) return std::string(c->grupo1);
    desde = c->fin;
  }
  return "";
}

// Slug, photo and title are required, and a panel lacking one gives no record. The listing id is
// taken from the photo address (".../listings/123/x.jpg" gives 123), so a panel without a matching
// photo has no id. The other fields fall back to defaults.
std::optional<nlohmann::json> leer_panel(std::string_view panel, const Patron& foto) {
  const auto& p = patrones();
  auto slug = p.slug.buscar(panel);
  if (!slug) return std::nullopt;
  auto f = foto.buscar(panel);
  if (!f) return std::nullopt;
  auto id = entero<long long>(f->grupo1);
  if (!id) return std::nullopt;
  std::string titulo = titulo_del_panel(panel, slug->grupo1);
  if (titulo.empty()) return std::nullopt;

  long long precio = 0;
  // A missing price and one too large for long long both become 0.
  if (auto c = p.precio.buscar(panel)) precio = entero<long long>(c->grupo1).value_or(0);
  nlohmann::json categoria = nullptr;
  if (auto c = p.categoria.buscar(panel))
    if (auto v = entero<long long>(c->grupo1)) categoria = *v;
  std::string unidad = "unit";
  if (auto c = p.unidad.buscar(panel)) {
    std::string palabra(c->grupo1);
    for (char& ch : palabra)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (palabra == "scu") unidad = "SCU";
  }
  std::string operacion = "sell";
  // WTS wins when both marks appear, and a panel with neither counts as a sale. The match is
  // case-sensitive.
  if (panel.find("WTS") == std::string_view::npos && panel.find("WTB") != std::string_view::npos)
    operacion = "buy";
  std::string mayusculas(panel);
  for (char& ch : mayusculas)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  int agotado = mayusculas.find("SOLD OUT") != std::string::npos ? 1 : 0;

  std::string url_foto(f->texto.substr(0, f->texto.size() - 1));  // without the quote
  return nlohmann::json{{"id", *id},
                        {"type", "item"},
                        {"title", titulo},
                        {"id_category", categoria},
                        {"unit", unidad},
                        {"price", precio},
                        {"photos", url_foto},
                        {"slug", std::string(slug->grupo1)},
                        {"user_username", ""},
                        {"date_added", 0},
                        {"operation", operacion},
                        {"is_sold_out", agotado}};
}

}  // namespace

nlohmann::json _parse_web_panels(std::string_view html, std::string_view cdn_root) {
  nlohmann::json registros = nlohmann::json::array();
  try {
    // The panels are views into this copy, so it must outlive the loop; leer_panel copies what it
    // keeps into the record.
    const std::string texto = titulos_detalle::texto_valido(html);
    const Patron& foto = patron_foto(cdn_root);
    static constexpr std::string_view kInicio = "<div class=\"panel ";
    size_t pos = texto.find(kInicio);
    while (pos != std::string::npos) {
      size_t siguiente = texto.find(kInicio, pos + kInicio.size());
      // A panel runs from its marker to the next one, and the last to the end of the page. Text
      // before the first marker is ignored.
      std::string_view panel = std::string_view(texto).substr(
          pos, siguiente == std::string::npos ? std::string::npos : siguiente - pos);
      if (auto r = leer_panel(panel, foto)) registros.push_back(std::move(*r));
      pos = siguiente;
    }
  } catch (const std::exception&) {
    // Out of memory on a monstrous page: whatever was read so far stands.
  }
  return registros;
}

// The address is looked up on each call, so a changed one counts from the next page on.
nlohmann::json _parse_web_panels(std::string_view html) {
  return _parse_web_panels(html, hosts::url(hosts::Servicio::UexCdn));
}

}  // namespace uex_api
