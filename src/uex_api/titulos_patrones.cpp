// Checks and repairs UTF-8 text and runs PCRE2 patterns over it. Text has to pass through
// texto_valido() first, because searches switch off the library's own UTF check. A Patron compiles
// its expression once and is read-only afterwards, while the scratch memory for matching belongs
// to the calling thread, so one pattern can serve several threads. Replacement is built on
// repeated searches, copying the stretches between matches.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "uex_api/titulos_patrones.h"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace uex_api::titulos_detalle {

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when it is not one.
size_t largo_secuencia(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  char32_t cp;
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The lead byte alone does not rule out every bad value: E0 80 80 has the right shape but
  // decodes to 0, which is overlong.
  if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return n;
}

// One match-data block per thread, large enough for every pattern here.
pcre2_match_data* datos_del_hilo() {
  struct Datos {
    pcre2_match_data* md = pcre2_match_data_create(8, nullptr);
    ~Datos() { pcre2_match_data_free(md); }
  };
  thread_local Datos datos;
  return datos.md;
}

}  // namespace

bool es_utf8_valido(std::string_view texto) {
  for (size_t i = 0; i < texto.size();) {
    size_t n = largo_secuencia(texto, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string texto_valido(std::string_view texto) {
  if (es_utf8_valido(texto)) return std::string(texto);
  std::string r;
  r.reserve(texto.size() + 8);
  for (size_t i = 0; i < texto.size();) {
    size_t n = largo_secuencia(texto, i);
    if (n == 0) {
      r += "\xEF\xBF\xBD";
      // Only one byte is skipped, so the rest of a broken sequence is examined again: E2 82 41
      // becomes two U+FFFD followed by "A".
      ++i;
    } else {
      r.append(texto.substr(i, n));
      i += n;
    }
  }
  return r;
}

Patron::Patron(std::string_view expresion, bool ignorar_mayusculas, bool anclado) {
  uint32_t opciones = PCRE2_UTF | PCRE2_UCP;
  if (ignorar_mayusculas) opciones |= PCRE2_CASELESS;
  if (anclado) opciones |= PCRE2_ANCHORED;
  int error = 0;
  PCRE2_SIZE posicion = 0;
  pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expresion.data()), expresion.size(),
                                opciones, &error, &posicion, nullptr);
  if (c == nullptr) {
    PCRE2_UCHAR mensaje[256];
    pcre2_get_error_message(error, mensaje, sizeof mensaje);
    std::fprintf(stderr, "patrón inválido '%.*s' en %zu: %s\n", static_cast<int>(expresion.size()),
                 expresion.data(), static_cast<size_t>(posicion),
                 reinterpret_cast<const char*>(mensaje));
    std::abort();
  }
  // Without JIT (an unusual platform) the interpreter gives the same answers.
  pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);
  codigo_ = c;
}

Patron::~Patron() { pcre2_code_free(static_cast<pcre2_code*>(codigo_)); }

std::optional<Coincidencia> Patron::buscar(std::string_view texto, size_t desde) const {
  // A start equal to the size is allowed, as a pattern may match the empty string at the end.
  if (desde > texto.size()) return std::nullopt;
  pcre2_match_data* md = datos_del_hilo();
  int rc =
      pcre2_match(static_cast<pcre2_code*>(codigo_), reinterpret_cast<PCRE2_SPTR>(texto.data()),
                  texto.size(), desde, PCRE2_NO_UTF_CHECK, md, nullptr);
  if (rc < 0) return std::nullopt;  // no match, or a resource limit: treated alike
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  Coincidencia c;
  // Offsets are copied out because the next search on this thread overwrites the block. That also
  // lets a `sustituto` run other patterns. The views point into `texto`, which must outlive the
  // result.
  c.inicio = ov[0];
  c.fin = ov[1];
  c.texto = texto.substr(ov[0], ov[1] - ov[0]);
  // rc is one more than the highest group that took part, and a group skipped by an alternation is
  // marked PCRE2_UNSET.
  if (rc >= 2 && ov[2] != PCRE2_UNSET) c.grupo1 = texto.substr(ov[2], ov[3] - ov[2]);
  return c;
}

std::string Patron::reemplazar(
    std::string_view texto,
    const std::function<std::string(const Coincidencia&)>& sustituto) const {
  std::string r;
  r.reserve(texto.size());
  size_t pos = 0;
  size_t copiado = 0;
  while (pos <= texto.size()) {
    // The whole text is passed with an offset, not a cut-off tail, so \b still sees the character
    // before `pos`.
    auto c = buscar(texto, pos);
    if (!c) break;
    r.append(texto.substr(copiado, c->inicio - copiado));
    r += sustituto(*c);
    copiado = c->fin;
    if (c->fin > c->inicio) {
      pos = c->fin;
    } else {
      // An empty match: step over one whole character.
      if (c->fin >= texto.size()) break;
      size_t paso = 1;
      while (c->fin + paso < texto.size() &&
             (static_cast<unsigned char>(texto[c->fin + paso]) & 0xC0) == 0x80)
        ++paso;
      r.append(texto.substr(c->fin, paso));
      // Moving past the copied character ensures progress after an empty match: x* replaced by "-"
      // turns "ab" into "-a-b-".
      copiado = pos = c->fin + paso;
    }
  }
  if (copiado < texto.size()) r.append(texto.substr(copiado));
  return r;
}

std::string Patron::reemplazar_por_blanco(std::string_view texto) const {
  return reemplazar(texto, [](const Coincidencia&) { return std::string(" "); });
}

}  // namespace uex_api::titulos_detalle
