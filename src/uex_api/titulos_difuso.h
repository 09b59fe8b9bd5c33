#pragma once
// A title prepared once for many fuzzy comparisons (de-duplication, the
// encyclopedia look-up): its signature, token set and normalised cleaned text.
#include <string>
#include <string_view>
#include <vector>

#include "uex_api/titulos.h"

namespace uex_api::titulos_detalle {

struct TituloPreparado {
  FirmaTitulo firma;
  std::vector<std::string> tokens;  // sorted, without repeats
  std::string normalizado;          // normalize_text of the cleaned text
  size_t cuenta[256] = {};          // bytes of `normalizado`, for a quick bound
};

TituloPreparado preparar_titulo(std::string_view titulo, bool ignorar_calidad);
// fuzzy_title_match over two prepared titles (prepared with the same flag).
bool coinciden(const TituloPreparado& a, const TituloPreparado& b);

}  // namespace uex_api::titulos_detalle
