// The panel parser and the game-date reader on any page text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uex_api/web_paginas.h"

// Traps unless each panel has a non-empty title and one of two units.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
  std::string_view pagina(reinterpret_cast<const char*>(datos), n);
  nlohmann::json r = uex_api::_parse_web_panels(pagina, "https://assets.uexcorp.space");
  for (const auto& l : r) {
    if (!l["title"].is_string() || l["title"].get<std::string>().empty()) __builtin_trap();
    if (l["unit"] != "unit" && l["unit"] != "SCU") __builtin_trap();
  }
  // substr clamps, so inputs under 64 bytes, even empty ones, are fine; a date may go unrecognised
  // but never give negative days.
  if (auto d = uex_api::_dias_desde_fecha_de_juego(pagina.substr(0, 64), 1.7e9))
    if (*d < 0) __builtin_trap();
  return 0;
}
