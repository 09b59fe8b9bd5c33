#pragma once
// Regular expressions of the title functions: PCRE2, compiled once with JIT, in
// UTF mode with Unicode properties (so \b, \w and \s follow Unicode, as titles
// carry accents and emoji). Matching never re-validates the subject: every text
// goes through texto_valido() once before it reaches a pattern.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace uex_api::titulos_detalle {

// `texto` as valid UTF-8: every byte that does not start a well-formed sequence
// (overlong forms, surrogates and values past U+10FFFF included) becomes U+FFFD.
std::string texto_valido(std::string_view texto);
bool es_utf8_valido(std::string_view texto);

struct Coincidencia {
  size_t inicio = 0;
  size_t fin = 0;
  std::string_view texto;  // the whole match
  // Capture group 1 (empty when the pattern has none).
  std::string_view grupo1;
};

class Patron {
 public:
  // Aborts the process when `expresion` does not compile: patterns are constants.
  // `anclado`: a match must start exactly where the search starts.
  explicit Patron(std::string_view expresion, bool ignorar_mayusculas = false,
                  bool anclado = false);
  ~Patron();
  Patron(const Patron&) = delete;
  Patron& operator=(const Patron&) = delete;

  // First match at or after `desde` in `texto`, which must be valid UTF-8.
  std::optional<Coincidencia> buscar(std::string_view texto, size_t desde = 0) const;
  // Every match replaced by what `sustituto` returns for it.
  std::string reemplazar(std::string_view texto,
                         const std::function<std::string(const Coincidencia&)>& sustituto) const;
  // Every match replaced by one blank.
  std::string reemplazar_por_blanco(std::string_view texto) const;

 private:
  void* codigo_;  // pcre2_code_8
};

}  // namespace uex_api::titulos_detalle
