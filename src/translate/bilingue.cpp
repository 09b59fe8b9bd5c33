// Bilingual automatic texts: an English line marked 🇬🇧 and a Spanish line marked
// 🇪🇸, generated with the translator for whichever version is missing.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <map>

#include "translate/patron.h"
#include "translate/texto.h"
#include "translate/traductor.h"

namespace translate {
namespace {

const char* const AVISO_SIN_ESPANOL =
    "no se pudo generar la versión en español (traductor no disponible)";
const char* const AVISO_SIN_INGLES =
    "no se pudo generar la versión en inglés (traductor no disponible)";
const char* const AVISO_SIN_TRADUCCION = "no se pudo traducir (traductor no disponible)";
const char* const AVISO_UTF8 = "el texto contiene bytes que no son UTF-8 válido";

std::string dos_lineas(std::string_view ingles, std::string_view espanol) {
  std::string s(FLAG_EN);
  s += ' ';
  s += ingles;
  s += '\n';
  s += FLAG_ES;
  s += ' ';
  s += espanol;
  return s;
}

// Each flag's block: what follows it up to a line feed directly followed by a flag.
// A later block of the same flag replaces an earlier one.
std::map<std::string, std::string> bloques_por_bandera(std::string_view texto) {
  // The lookahead leaves the next flag unread for the following search, and PCRE2_DOTALL lets a
  // block span several lines.
  static const Patron bloque(
      "(\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7|\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8)\\s*(.*?)"
      "(?=(?:\\n(?:\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7|\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8))|\\z)",
      PCRE2_DOTALL);
  std::map<std::string, std::string> bloques;
  size_t pos = 0;
  while (pos < texto.size()) {
    auto m = bloque.buscar(texto, pos);
    if (!m) break;
    bloques[std::string(m->grupo(texto, 1))] = recortar(m->grupo(texto, 2));
    // A match holds at least one flag, which is eight bytes, so pos grows and the loop ends.
    pos = m->grupos[0].second;
  }
  return bloques;
}

using Resultado = std::pair<std::string, std::optional<std::string>>;

}  // namespace

// Returns the text to use plus an optional warning; when a translation fails, that text is the
// trimmed input, so the caller still has something to show.
Resultado Traductor::asegurar_bilingue(std::string_view entrada) {
  std::string texto = recortar(entrada);
  if (texto.empty()) return {"", std::nullopt};
  if (!utf8_valido(texto)) return {texto, AVISO_UTF8};
  bool con_en = texto.find(FLAG_EN) != std::string::npos;
  bool con_es = texto.find(FLAG_ES) != std::string::npos;
  if (con_en && con_es) return {texto, std::nullopt};

  if (con_en || con_es) {
    auto bloques = bloques_por_bandera(texto);
    std::string propio = bloques[std::string(con_en ? FLAG_EN : FLAG_ES)];
    // A flag with nothing after it yields an empty block; the whole text is then sent instead,
    // because translate refuses empty input.
    if (propio.empty()) propio = texto;
    auto t = translate(propio, con_en ? "es" : "en", true);
    if (!t) return {texto, con_en ? AVISO_SIN_ESPANOL : AVISO_SIN_INGLES};
    return {con_en ? dos_lineas(propio, t->text) : dos_lineas(t->text, propio), std::nullopt};
  }

  auto es = translate(texto, "es", true);
  if (!es) return {texto, AVISO_SIN_TRADUCCION};
  // The first call doubles as language detection: if the source was Spanish, its result is dropped
  // and English is requested.
  if (es->detected == "es") {
    auto en = translate(texto, "en", true);
    if (!en) return {texto, AVISO_SIN_INGLES};
    return {dos_lineas(en->text, texto), std::nullopt};
  }
  return {dos_lineas(texto, es->text), std::nullopt};
}

// Copies the text through piece by piece and sends each non-blank body to asegurar_bilingue;
// headers, surrounding white space and text outside templates stay as they were.
Resultado Traductor::asegurar_bilingue_plantillas(std::string_view texto) {
  // PCRE2_MULTILINE lets ^ match at each line start; the end is \z rather than $, which would stop
  // a body at its first line.
  static const Patron plantilla("^\\[([^\\]\\n]+)\\]\\s*\\n(.*?)(?=^\\[[^\\]\\n]+\\]\\s*$|\\z)",
                                PCRE2_MULTILINE | PCRE2_DOTALL);
  if (!utf8_valido(texto)) return {std::string(texto), AVISO_UTF8};
  std::string salida;
  std::string avisos;
  size_t pos = 0;
  while (pos < texto.size()) {
    auto m = plantilla.buscar(texto, pos);
    if (!m) break;
    auto [inicio, fin] = m->grupos[2];
    salida.append(texto.substr(pos, inicio - pos));  // header and what precedes it
    std::string_view cuerpo = texto.substr(inicio, fin - inicio);
    std::string limpio = recortar(cuerpo);
    if (limpio.empty()) {
      salida.append(cuerpo);
    } else {
      // The body "  Hola\n\n" gives limpio "Hola" and delante 2, so both spaces and both line
      // feeds are put back around the new text.
      size_t delante = cuerpo.find(limpio);
      auto [nuevo, aviso] = asegurar_bilingue(limpio);
      salida.append(cuerpo.substr(0, delante));
      salida.append(nuevo);
      salida.append(cuerpo.substr(delante + limpio.size()));
      if (aviso) {
        if (!avisos.empty()) avisos += "; ";
        avisos += "«" + recortar(m->grupo(texto, 1)) + "»: " + *aviso;
      }
    }
    // fin is where the next header begins; the search gets the full text with an offset, so ^
    // still sees the preceding line feed.
    pos = fin;
    if (fin == m->grupos[0].first) break;  // cannot happen: a header is never empty
  }
  // With no header found, pos is still 0 and the whole text is copied.
  salida.append(texto.substr(pos));
  return {salida, avisos.empty() ? std::nullopt : std::optional<std::string>(avisos)};
}

}  // namespace translate
