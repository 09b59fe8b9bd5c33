// Compiles a PCRE2 pattern once and searches UTF-8 text with it. A search returns byte offsets,
// not copies, so grupo must be given the same text again. Match data is created per call, which
// lets several threads search with one object.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "translate/patron.h"

#include <pcre2.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace translate {
namespace {

pcre2_code* como_codigo(void* p) { return static_cast<pcre2_code*>(p); }

struct BorrarDatos {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};

}  // namespace

Patron::Patron(const char* patron, uint32_t opciones) {
  int error = 0;
  PCRE2_SIZE posicion = 0;
  pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(patron), PCRE2_ZERO_TERMINATED,
                                PCRE2_UTF | PCRE2_UCP | opciones, &error, &posicion, nullptr);
  if (c == nullptr) throw std::logic_error(std::string("patrón inválido: ") + patron);
  pcre2_jit_compile(c, PCRE2_JIT_COMPLETE);  // without JIT it still works, only slower
  codigo_ = c;
}

Patron::~Patron() { pcre2_code_free(como_codigo(codigo_)); }

std::string_view Patron::Coincidencia::grupo(std::string_view texto, size_t i) const {
  // Unset and out-of-range groups give an empty view, the same as a group that matched nothing.
  if (i >= grupos.size() || grupos[i].first == std::string_view::npos) return {};
  return texto.substr(grupos[i].first, grupos[i].second - grupos[i].first);
}

std::optional<Patron::Coincidencia> Patron::buscar(std::string_view texto, size_t desde) const {
  pcre2_code* c = como_codigo(codigo_);
  std::unique_ptr<pcre2_match_data, BorrarDatos> datos(
      pcre2_match_data_create_from_pattern(c, nullptr));
  // With PCRE2_NO_UTF_CHECK, invalid UTF-8 or a desde inside a code point is undefined behaviour.
  // The full text is passed so that ^ and \b can see what precedes desde.
  int n = pcre2_match(c, reinterpret_cast<PCRE2_SPTR>(texto.data()), texto.size(), desde,
                      PCRE2_NO_UTF_CHECK, datos.get(), nullptr);
  // Errors such as an exceeded match limit count as no match.
  if (n <= 0) return std::nullopt;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(datos.get());
  uint32_t pares = pcre2_get_ovector_count(datos.get());
  Coincidencia m;
  for (uint32_t i = 0; i < pares; ++i) {
    if (ov[2 * i] == PCRE2_UNSET)
      m.grupos.emplace_back(std::string_view::npos, std::string_view::npos);
    else
      m.grupos.emplace_back(ov[2 * i], ov[2 * i + 1]);
  }
  return m;
}

size_t Patron::contar(std::string_view texto) const {
  size_t n = 0;
  size_t pos = 0;
  // The <= allows an empty match at the very end: "x*" on "añ" matches at bytes 0, 1 and 3, giving
  // 3.
  while (pos <= texto.size()) {
    auto m = buscar(texto, pos);
    if (!m) break;
    ++n;
    auto [inicio, fin] = m->grupos[0];
    if (fin == inicio) {
      // An empty match: step over one whole code point.
      pos = fin + 1;
      while (pos < texto.size() && (static_cast<unsigned char>(texto[pos]) & 0xC0) == 0x80) ++pos;
    } else {
      pos = fin;
    }
  }
  return n;
}

}  // namespace translate
