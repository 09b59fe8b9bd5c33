/*
 * Turns a version string into a key that orders numerically, cutting it at each dot, trimming
 * blanks around each part and reading what is left as an integer, with 0 for what cannot be read.
 */
#include "version/version.h"

#include <charconv>

namespace version {
namespace {

std::string_view recortar(std::string_view s) {
  constexpr std::string_view blancos = " \t\r\n\f\v";
  const auto inicio = s.find_first_not_of(blancos);
  if (inicio == std::string_view::npos) return {};
  const auto fin = s.find_last_not_of(blancos);
  return s.substr(inicio, fin - inicio + 1);
}

// A decimal integer with an optional sign; anything else is 0.
long long entero_o_cero(std::string_view parte) {
  parte = recortar(parte);
  bool negativo = false;
  if (!parte.empty() && (parte.front() == '+' || parte.front() == '-')) {
    negativo = parte.front() == '-';
    parte.remove_prefix(1);
  }
  if (parte.empty()) return 0;
  long long valor = 0;
  const auto [fin, error] = std::from_chars(parte.data(), parte.data() + parte.size(), valor);
  // The whole part must be consumed, so "16rc1" gives 0 rather than 16; a value too large for long
  // long gives 0 too.
  if (error != std::errc() || fin != parte.data() + parte.size()) return 0;
  return negativo ? -valor : valor;
}

}  // namespace

Clave tupla(std::string_view v) {
  Clave clave;
  size_t inicio = 0;
  while (true) {
    const size_t punto = v.find('.', inicio);
    const auto parte = v.substr(inicio, punto == std::string_view::npos ? v.npos : punto - inicio);
    clave.partes.push_back(entero_o_cero(parte));
    if (punto == std::string_view::npos) break;
    inicio = punto + 1;
  }
  // The epoch compares first: "2024.5.1" gets 0 and sorts before "0.26.16" with 1, although 2024 >
  // 0.
  clave.epoca = clave.partes.front() >= _ANIO_ESQUEMA_VIEJO ? 0 : 1;
  return clave;
}

}  // namespace version
