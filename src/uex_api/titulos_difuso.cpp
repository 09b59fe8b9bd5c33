// The fuzzy title match and the de-duplication of result lists.
#include "uex_api/titulos_difuso.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "uex_api/titulos_patrones.h"

namespace uex_api {

namespace titulos_detalle {

// The signature and the normalised text must come from the same flag, or coinciden would compare
// titles cleaned in different ways.
TituloPreparado preparar_titulo(std::string_view titulo, bool ignorar_calidad) {
  TituloPreparado p;
  std::string valido = texto_valido(titulo);
  p.firma = title_signature(valido, ignorar_calidad);
  p.normalizado = normalize_text(_cleaned_for_signature(valido, ignorar_calidad));
  p.tokens = text_tokens(p.normalizado);
  // std::includes and std::set_symmetric_difference in coinciden need sorted ranges; removing
  // repeats makes a word count once however often the title has it.
  std::sort(p.tokens.begin(), p.tokens.end());
  p.tokens.erase(std::unique(p.tokens.begin(), p.tokens.end()), p.tokens.end());
  for (unsigned char c : p.normalizado) ++p.cuenta[c];
  return p;
}

namespace {

bool es_relleno(const std::string& token) {
  for (auto w : FILLER_WORDS)
    if (token == w) return true;
  return false;
}

// Upper bound of the similarity ratio: matching blocks never hold more of a
// character than both texts have.
double cota_superior(const TituloPreparado& a, const TituloPreparado& b) {
  size_t comun = 0;
  // For "abc" and "abd" the common count is 2 and the total length 6, so the bound is 4 / 6 =
  // 0.67, and coinciden rejects the pair without computing the real ratio.
  for (int c = 0; c < 256; ++c) comun += std::min(a.cuenta[c], b.cuenta[c]);
  size_t t = a.normalizado.size() + b.normalizado.size();
  return t == 0 ? 1.0 : 2.0 * static_cast<double>(comun) / static_cast<double>(t);
}

}  // namespace

bool coinciden(const TituloPreparado& a, const TituloPreparado& b) {
  if (!(a.firma == b.firma)) return false;
  // An empty set is included in every other, so without this test a title with no tokens would
  // match any title with an equal signature.
  if (a.tokens.empty() || b.tokens.empty()) return false;
  const auto& ta = a.tokens;
  const auto& tb = b.tokens;
  // When one title has all the words of the other, the extra words need not be filler.
  if (std::includes(ta.begin(), ta.end(), tb.begin(), tb.end()) ||
      std::includes(tb.begin(), tb.end(), ta.begin(), ta.end()))
    return true;
  // Cheap rejection first: the bound is never below the ratio itself.
  if (cota_superior(a, b) < 0.8) return false;
  if (sequence_ratio(a.normalizado, b.normalizado) < 0.8) return false;
  std::vector<std::string> solo_uno;
  std::set_symmetric_difference(ta.begin(), ta.end(), tb.begin(), tb.end(),
                                std::back_inserter(solo_uno));
  // The normalised texts "pembroke armor new" and "pembroke armor hot" share 15 of 18 characters,
  // a ratio of 0.83, and differ only in filler words, so they match. With "red" and "tan" at the
  // end the ratio is the same, but the pair is refused here.
  return std::all_of(solo_uno.begin(), solo_uno.end(), es_relleno);
}

}  // namespace titulos_detalle

using titulos_detalle::coinciden;
using titulos_detalle::preparar_titulo;
using titulos_detalle::TituloPreparado;

bool fuzzy_title_match(std::string_view a, std::string_view b, bool ignorar_calidad) {
  return coinciden(preparar_titulo(a, ignorar_calidad), preparar_titulo(b, ignorar_calidad));
}

namespace {

std::string titulo_de(const nlohmann::json& entrada, std::string_view clave) {
  if (!entrada.is_object()) return "";
  auto it = entrada.find(clave);
  if (it == entrada.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An entry whose kind is missing or not a string is treated as an ordinary one.
bool es_ancla(const nlohmann::json& entrada, std::string_view anchor_kind) {
  if (!entrada.is_object()) return false;
  auto it = entrada.find("kind");
  return it != entrada.end() && it->is_string() && it->get<std::string>() == anchor_kind;
}

// Counts code points by skipping UTF-8 continuation bytes, so accented letters do not make a title
// look longer: "ñu" has 3 bytes but counts 2.
size_t largo_en_caracteres(const std::string& valido) {
  size_t n = 0;
  for (unsigned char c : valido)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

nlohmann::json dedupe_fuzzy_listings(const nlohmann::json& entries, std::string_view name_key,
                                     bool ignorar_calidad, std::string_view anchor_kind) {
  nlohmann::json resultado = nlohmann::json::array();
  if (!entries.is_array()) return resultado;

  std::vector<TituloPreparado> anclas;
  struct Otra {
    const nlohmann::json* entrada;
    std::string titulo;  // valid UTF-8
    TituloPreparado preparado;
  };
  std::vector<Otra> otras;
  // All anchors are collected before any folding, so an anchor late in the input still absorbs
  // entries that came before it. Anchors are not compared with each other.
  for (const auto& e : entries) {
    std::string titulo = titulos_detalle::texto_valido(titulo_de(e, name_key));
    if (es_ancla(e, anchor_kind)) {
      resultado.push_back(e);
      anclas.push_back(preparar_titulo(titulo, ignorar_calidad));
    } else {
      // Prepared first, because the next line moves titulo away.
      TituloPreparado p = preparar_titulo(titulo, ignorar_calidad);
      otras.push_back({&e, std::move(titulo), std::move(p)});
    }
  }

  // Entries that match an anchor are folded into it.
  std::vector<const Otra*> restantes;
  // From here on otras must not grow: restantes holds pointers to its elements, which a
  // reallocation would invalidate.
  for (const auto& o : otras) {
    bool plegada = false;
    for (const auto& a : anclas) {
      if (coinciden(o.preparado, a)) {
        plegada = true;
        break;
      }
    }
    if (!plegada) restantes.push_back(&o);
  }

  // Union-find over the rest: j's root goes under i's root; path halving.
  const size_t n = restantes.size();
  std::vector<size_t> padre(n);
  for (size_t i = 0; i < n; ++i) padre[i] = i;
  auto raiz = [&](size_t x) {
    while (padre[x] != x) {
      padre[x] = padre[padre[x]];
      x = padre[x];
    }
    return x;
  };
  // Matching is not transitive, so the groups are chains: if A matches B and B matches C, all
  // three end up together even when A and C do not match.
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (!coinciden(restantes[i]->preparado, restantes[j]->preparado)) continue;
      size_t ri = raiz(i), rj = raiz(j);
      if (ri != rj) padre[rj] = ri;
    }
  }

  // Groups in the order of their first member; each keeps its shortest title
  // (ties: the title that sorts first).
  std::vector<long> elegido_de_grupo(n, -1);
  std::vector<size_t> orden_grupos;
  for (size_t i = 0; i < n; ++i) {
    // The root need not be the group's first member. If only 0-2 and 1-2 match, 2 goes under 0 and
    // then 0 under 1, leaving 1 as root. The output order therefore comes from the first visit,
    // not from the root's index.
    size_t r = raiz(i);
    long& e = elegido_de_grupo[r];
    if (e < 0) {
      e = static_cast<long>(i);
      orden_grupos.push_back(r);
      continue;
    }
    const std::string& actual = restantes[static_cast<size_t>(e)]->titulo;
    const std::string& nuevo = restantes[i]->titulo;
    size_t la = largo_en_caracteres(actual), ln = largo_en_caracteres(nuevo);
    if (ln < la || (ln == la && nuevo < actual)) e = static_cast<long>(i);
  }
  // The chosen entry is copied whole; nothing from the other members of its group is merged into
  // it.
  for (size_t r : orden_grupos)
    resultado.push_back(*restantes[static_cast<size_t>(elegido_de_grupo[r])]->entrada);
  return resultado;
}

}  // namespace uex_api
