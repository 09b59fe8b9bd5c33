#pragma once
// A compiled PCRE2 pattern (UTF, Unicode properties, JIT) for the handful of
// patterns this module uses. Texts must be valid UTF-8 (callers check once).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace translate {

class Patron {
 public:
  // `opciones` are extra PCRE2 compile options (PCRE2_CASELESS, PCRE2_MULTILINE...).
  Patron(const char* patron, uint32_t opciones);
  ~Patron();
  Patron(const Patron&) = delete;
  Patron& operator=(const Patron&) = delete;

  struct Coincidencia {
    // Offsets [inicio, fin) of the whole match (index 0) and of each group;
    // an unset group has inicio == fin == npos.
    std::vector<std::pair<size_t, size_t>> grupos;
    std::string_view grupo(std::string_view texto, size_t i) const;
  };

  std::optional<Coincidencia> buscar(std::string_view texto, size_t desde = 0) const;
  // Non-overlapping matches in the whole text.
  size_t contar(std::string_view texto) const;

 private:
  void* codigo_;  // pcre2_code_8*
};

}  // namespace translate
