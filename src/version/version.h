#pragma once
// The program's version and the ordering of version strings.
#include <compare>
#include <string_view>
#include <vector>

namespace version {

// The version of this build, of the form 0.<series>.<n>.
inline constexpr std::string_view VERSION = "0.26.16";

// A first component at or above this marks the old date form <year>.<month>.<day>.<n>.
inline constexpr long long _ANIO_ESQUEMA_VIEJO = 2000;

// Comparison key of a version: the epoch (0 for the old date form, 1 for the
// current form) and then the integer parts. A shorter sequence that is a prefix
// of a longer one sorts first.
struct Clave {
  int epoca = 1;
  std::vector<long long> partes;
  auto operator<=>(const Clave&) const = default;
  bool operator==(const Clave&) const = default;
};

// Never fails: a part that is not an integer (the empty part too) counts as 0.
Clave tupla(std::string_view v);

}  // namespace version
