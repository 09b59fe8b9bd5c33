/*
 * Trims, lower-cases and validates text one code point at a time. The three functions share leer,
 * which reports an invalid byte as -1 and steps over it, so a loop can advance even on broken
 * input.
 */
#include "translate/texto.h"

#include <utf8proc.h>

namespace translate {
namespace {

bool es_espacio(utf8proc_int32_t cp) {
  if (cp == ' ' || (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x1F)) return true;
  switch (cp) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+200B, the zero-width space, lies just outside this range and counts as text.
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Length in bytes of the code point at `pos`, and the code point (-1 when invalid).
utf8proc_ssize_t leer(std::string_view s, size_t pos, utf8proc_int32_t& cp) {
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + pos),
                            static_cast<utf8proc_ssize_t>(s.size() - pos), &cp);
  if (n <= 0) {
    cp = -1;
    return 1;
  }
  return n;
}

}  // namespace

std::string recortar(std::string_view s) {
  size_t inicio = 0;
  while (inicio < s.size()) {
    utf8proc_int32_t cp;
    auto n = leer(s, inicio, cp);
    if (!es_espacio(cp)) break;
    inicio += static_cast<size_t>(n);
  }
  // Walk forward to find where the trailing white space starts.
  size_t fin = inicio;
  size_t pos = inicio;
  while (pos < s.size()) {
    utf8proc_int32_t cp;
    auto n = leer(s, pos, cp);
    pos += static_cast<size_t>(n);
    if (!es_espacio(cp)) fin = pos;
  }
  return std::string(s.substr(inicio, fin - inicio));
}

std::string minusculas(std::string_view s) {
  // Without this test an invalid byte would reach utf8proc_tolower as -1.
  if (!utf8_valido(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) {
    utf8proc_int32_t cp;
    auto n = leer(s, pos, cp);
    pos += static_cast<size_t>(n);
    // Four bytes is the longest UTF-8 form, and lower case may take a different number of bytes
    // than the original.
    utf8proc_uint8_t buf[4];
    auto m = utf8proc_encode_char(utf8proc_tolower(cp), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(m));
  }
  return out;
}

bool utf8_valido(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    utf8proc_int32_t cp;
    auto n = leer(s, pos, cp);
    if (cp < 0) return false;
    pos += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace translate
