// Normalisation, tokens, quality and SCU readings, cleaning and signatures.
#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "uex_api/titulos.h"
#include "uex_api/titulos_patrones.h"

namespace uex_api {

using titulos_detalle::Coincidencia;
using titulos_detalle::Patron;
using titulos_detalle::texto_valido;

namespace {

// Digits are ASCII digits: the numbers read from titles must convert as written,
// and normalisation keeps only 0-9 anyway. Word boundaries, \w and \s are Unicode.
struct Patrones {
  Patron porcentaje{R"([0-9]+\s*%)"};
  // Quality written as "750q", "q 750", "quality: 750" or "750 quality". These patterns match the
  // whole mark so that it can be blanked out. The array is built in place, since a Patron cannot
  // be copied.
  Patron marcas[4] = {Patron{R"([0-9]{3,4}\s*[qQ]\b)"}, Patron{R"(\b[qQ]\s*[0-9]{3,4}\b)"},
                      Patron{R"([qQ]uality\s*[:\s]\s*[0-9]{3,4})"},
                      Patron{R"((?i)[0-9]{3,4}\s*quality\b)"}};
  // The same four forms in the same order, with the number in group 1. A change to one array needs
  // the same change in the other, or a quality could be read but not removed.
  Patron capturas[4] = {Patron{R"(([0-9]{3,4})\s*[qQ]\b)"}, Patron{R"(\b[qQ]\s*([0-9]{3,4})\b)"},
                        Patron{R"([qQ]uality\s*[:\s]\s*([0-9]{3,4}))"},
                        Patron{R"((?i)([0-9]{3,4})\s*quality\b)"}};
  // Accepts "2 SCU", "1,5scu" and ".5 scu". Group 1 holds the number without the unit.
  Patron scu{R"(([0-9]*[.,][0-9]+|[0-9]+)\s*scu)", true};
  Patron mochila{R"(backpack|mochila|w\/?\s*backpack)", true};
  Patron version{R"([0-9]+\.[0-9]+(?:\.[\w]+)?)"};
  Patron numero_suelto{R"(\b[0-9]{3,4}\b)"};
};

// Built on the first call, and the language makes that initialisation safe between threads. Later
// calls share the compiled patterns.
const Patrones& patrones() {
  static const Patrones p;
  return p;
}

// from_chars ignores the locale and knows only the point as decimal mark, so with `coma_decimal`
// "2,5" is rewritten and read as 2.5. Text that does not start with a number gives 0.
double leer_numero(std::string_view s, bool coma_decimal) {
  std::string t(s);
  if (coma_decimal)
    for (char& c : t)
      if (c == ',') c = '.';
  double v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return r.ec == std::errc() ? v : 0;
}

std::string quitar_porcentajes(std::string_view valido) {
  return patrones().porcentaje.reemplazar_por_blanco(valido);
}

std::string quitar_marcas(std::string texto) {
  for (const Patron& p : patrones().marcas) texto = p.reemplazar_por_blanco(texto);
  return texto;
}

std::optional<double> calidad_en(const std::string& valido) {
  // Percentages go first, otherwise "Q 100%" would be read as quality 100.
  std::string sin_porcentajes = quitar_porcentajes(valido);
  for (const Patron& p : patrones().capturas) {
    auto c = p.buscar(sin_porcentajes);
    if (!c) continue;
    double v = leer_numero(c->grupo1, false);
    // A value out of range does not end the search. In "1200q quality: 750" the first form yields
    // 1200, which is rejected, and the third yields 750.
    if (v >= 1 && v <= 1000) return v;
  }
  return std::nullopt;
}

std::string quitar_numeros_sueltos(std::string_view valido) {
  return patrones().numero_suelto.reemplazar(valido, [](const Coincidencia& c) {
    double v = leer_numero(c.texto, false);
    // Bare numbers from 500 to 1000 are blanked, and others are put back unchanged: "Rifle 750
    // 300" loses the 750 and keeps the 300.
    return (v >= 500 && v <= 1000) ? std::string(" ") : std::string(c.texto);
  });
}

// The order matters. SCU amounts go before versions, or "1.5 scu" would lose "1.5" as a version
// and leave "scu". Versions go before bare numbers, or "4.750" would lose only its 750 and leave
// the 4.
std::string limpiar(const std::string& valido, bool ignorar_calidad) {
  std::string t = quitar_marcas(quitar_porcentajes(valido));
  if (ignorar_calidad) {
    t = patrones().scu.reemplazar_por_blanco(t);
    t = patrones().version.reemplazar_por_blanco(t);
    t = quitar_numeros_sueltos(t);
  }
  return t;
}

// A JSON value read as a real number the way a person would write it.
std::optional<double> como_numero(const nlohmann::json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  if (!v.is_string()) return std::nullopt;
  std::string s = v.get<std::string>();
  size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return std::nullopt;
  size_t b = s.find_last_not_of(" \t\r\n\f\v");
  std::string_view t(s.data() + a, b - a + 1);
  // from_chars does not accept a leading plus sign.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double d = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  // The whole trimmed text must be a number, so " 12 " gives 12 while "12 units" gives nothing.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return d;
}

std::string titulo_de(const nlohmann::json& listing) {
  if (!listing.is_object()) return "";
  auto it = listing.find("title");
  if (it == listing.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

}  // namespace

// Keeps a-z and 0-9 in lower case and turns each run of anything else into one blank, so "
// P4-AR!" becomes "p4 ar". Accented letters are not folded but separate: "caña" becomes "ca a".
std::string normalize_text(std::string_view text) {
  std::string r;
  r.reserve(text.size());
  bool separador = false;
  auto emitir = [&](char c) {
    // The blank is written only when another kept character follows, so the result has no leading,
    // trailing or double blanks. text_tokens relies on this to split without producing empty
    // tokens.
    if (separador && !r.empty()) r += ' ';
    separador = false;
    r += c;
  };
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t resto = static_cast<utf8proc_ssize_t>(text.size());
  while (resto > 0) {
    unsigned char c = *p;
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        emitir(static_cast<char>(c));
      else
        separador = true;
      ++p;
      --resto;
      continue;
    }
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, resto, &cp);
    if (n <= 0) {  // a broken byte is a separator like any other non-letter
      separador = true;
      ++p;
      --resto;
      continue;
    }
    // A few non-ASCII letters have an ASCII lower case (KELVIN SIGN gives k).
    utf8proc_int32_t bajo = utf8proc_tolower(cp);
    if ((bajo >= 'a' && bajo <= 'z') || (bajo >= '0' && bajo <= '9'))
      emitir(static_cast<char>(bajo));
    else
      separador = true;
    p += n;
    resto -= n;
  }
  return r;
}

std::vector<std::string> text_tokens(std::string_view text) {
  std::vector<std::string> r;
  std::string n = normalize_text(text);
  size_t i = 0;
  while (i < n.size()) {
    size_t f = n.find(' ', i);
    if (f == std::string::npos) f = n.size();
    r.emplace_back(n.substr(i, f - i));
    i = f + 1;
  }
  return r;
}

// Tokens are looked for as substrings, in any order: "ar" is found in "karna". A query without
// tokens matches every target.
bool tokens_match(std::string_view query, std::string_view target) {
  std::string t = normalize_text(target);
  for (const auto& token : text_tokens(query))
    if (t.find(token) == std::string::npos) return false;
  return true;
}

std::string family_query(std::string_view name) {
  std::string r;
  for (const auto& token : text_tokens(name)) {
    // Tokens are plain ASCII here, so the size in bytes is also the number of characters.
    if (token.size() <= 2) continue;
    bool quitar = false;
    for (auto w : FAMILY_STRIP_WORDS) quitar = quitar || token == w;
    if (quitar) continue;
    if (!r.empty()) r += ' ';
    r += token;
  }
  return r;
}

// Both bounds of a tier are inclusive, and the first tier that contains the value wins. A value
// outside all of them gives 0 when below 1 and 6 otherwise.
int quality_tier_index(double q) {
  for (size_t i = 0; i < QUALITY_TIERS.size(); ++i)
    if (q >= QUALITY_TIERS[i].bajo && q <= QUALITY_TIERS[i].alto) return static_cast<int>(i);
  return q < 1 ? 0 : 6;  // NaN compares false everywhere and lands on 6
}

std::optional<double> _quality_from_title(std::string_view title) {
  return calidad_en(texto_valido(title));
}

// The `quality` field wins over the title when it holds a non-zero number, and it is not held to
// the 1 to 1000 range used for titles. Null, "", zero or unreadable text falls back to the title.
std::optional<double> listing_quality(const nlohmann::json& listing) {
  if (listing.is_object()) {
    auto it = listing.find("quality");
    if (it != listing.end()) {
      const auto& q = *it;
      bool vacio = q.is_null() ||
                   (q.is_string() && (q.get<std::string>().empty() || q.get<std::string>() == "0"));
      if (!vacio) {
        auto v = como_numero(q);
        if (v && *v != 0) return v;
      }
    }
  }
  return _quality_from_title(titulo_de(listing));
}

std::optional<double> _scu_quantity_from_title(std::string_view title) {
  // Quality marks are removed first, otherwise "Q 750 SCU" would be read as 750 SCU.
  std::string t = quitar_marcas(quitar_porcentajes(texto_valido(title)));
  auto c = patrones().scu.buscar(t);
  if (!c) return std::nullopt;
  double v = leer_numero(c->grupo1, true);
  if (v > 0) return v;
  return std::nullopt;
}

// Gives the price per SCU when `unit_lower` is "scu" and a usable quantity is known, else the
// plain price: 1500 for "3 SCU" gives 500. `unit_lower` must already be in lower case. A missing,
// unreadable or non-finite price counts as 0.
double _normalized_price(const nlohmann::json& listing, std::string_view unit_lower,
                         std::unordered_set<const nlohmann::json*>* normalized_ids) {
  double precio = 0;
  if (listing.is_object()) {
    auto it = listing.find("price");
    if (it != listing.end()) {
      auto v = como_numero(*it);
      // Strings such as "inf" pass como_numero, hence the finite check. Truncation applies to the
      // price before the division, so the unit price can have decimals.
      if (v && std::isfinite(*v)) precio = std::trunc(*v);
    }
  }
  if (unit_lower != "scu") return precio;
  std::optional<double> cantidad;
  // A non-null override replaces the title's quantity even when it cannot be read as a number; the
  // title is not tried then. The contains() check must come first, as a const listing cannot be
  // indexed by a missing key.
  if (listing.is_object() && listing.contains("_scu_qty_override") &&
      !listing["_scu_qty_override"].is_null())
    cantidad = como_numero(listing["_scu_qty_override"]);
  else
    cantidad = _scu_quantity_from_title(titulo_de(listing));
  if (cantidad && *cantidad != 0 && std::isfinite(*cantidad)) {
    // Records the address of the listing, and only when its price was really divided. It
    // identifies the listing only as long as the object stays where it is.
    if (normalized_ids != nullptr) normalized_ids->insert(&listing);
    return precio / *cantidad;
  }
  return precio;
}

bool _has_backpack(std::string_view title) {
  return patrones().mochila.buscar(texto_valido(title)).has_value();
}

std::string _strip_percentages(std::string_view text) {
  return quitar_porcentajes(texto_valido(text));
}
std::string _strip_quality_markers(std::string_view text) {
  return quitar_marcas(texto_valido(text));
}
std::string _strip_version_markers(std::string_view text) {
  return patrones().version.reemplazar_por_blanco(texto_valido(text));
}
std::string _strip_bare_quality_numbers(std::string_view text) {
  return quitar_numeros_sueltos(texto_valido(text));
}
std::string _strip_scu_quantities(std::string_view text) {
  return patrones().scu.reemplazar_por_blanco(texto_valido(text));
}

std::string _cleaned_for_signature(std::string_view text, bool ignorar_calidad) {
  return limpiar(texto_valido(text), ignorar_calidad);
}

// Collects the runs of digits in order, as text, so leading zeros count: "P4 AR 12x" gives "4" and
// "12".
std::vector<std::string> digit_signature(std::string_view text, bool ignorar_calidad) {
  std::vector<std::string> r;
  // Tokens of the normalised text hold only a-z, 0-9: runs split at letters.
  std::string n = normalize_text(_cleaned_for_signature(text, ignorar_calidad));
  size_t i = 0;
  while (i < n.size()) {
    if (n[i] >= '0' && n[i] <= '9') {
      size_t f = i;
      while (f < n.size() && n[f] >= '0' && n[f] <= '9') ++f;
      r.emplace_back(n.substr(i, f - i));
      i = f;
    } else {
      ++i;
    }
  }
  return r;
}

FirmaTitulo title_signature(std::string_view text, bool ignorar_calidad) {
  FirmaTitulo f;
  f.digitos = digit_signature(text, ignorar_calidad);
  if (!ignorar_calidad) {
    // Read from the original text, because the cleaning done for the digits removes the quality
    // marks. The tier is set only above 500; otherwise it keeps its default.
    auto q = _quality_from_title(text);
    if (q && *q > 500) f.tier = quality_tier_index(*q);
  }
  return f;
}

}  // namespace uex_api
