/*
 * Joins fixed names onto the data or resource root on each call, so no path is remembered here and
 * asking for one doesn't create it. Only the upload and item-photo folders are made here.
 */
#include "app/carpetas.h"

#include <spdlog/spdlog.h>

#include "rutas/rutas.h"

namespace app {

std::filesystem::path UPLOAD_DIR() { return rutas::datos() / "uploads"; }
std::filesystem::path FOTOS_ITEMS_CACHE_DIR() { return rutas::datos() / "fotos_items"; }
std::filesystem::path MODELOS_ITEMS_DIR() { return rutas::datos() / "modelos_items"; }
std::filesystem::path ACTUALIZACIONES_DIR() { return rutas::datos() / "actualizaciones"; }
std::filesystem::path LOGS_DIR() { return rutas::datos() / "logs"; }
std::filesystem::path ESCUCHA_LOG() { return LOGS_DIR() / "escucha.log"; }
std::filesystem::path NAVES_DATA_DIR() { return rutas::recursos() / "static" / "naves" / "data"; }
std::filesystem::path MAPA_DATA_DIR() { return rutas::recursos() / "static" / "mapa" / "data"; }
std::filesystem::path LOOT_DATA_DIR() { return rutas::recursos() / "static" / "loot" / "data"; }

void crear_carpetas_de_carga() {
  for (const auto& carpeta : {UPLOAD_DIR(), FOTOS_ITEMS_CACHE_DIR()}) {
    // With an error_code the call doesn't throw: a failure is logged and the loop goes on. A
    // folder that already exists isn't an error.
    std::error_code ec;
    std::filesystem::create_directory(carpeta, ec);
    if (ec) spdlog::error("no se pudo crear {}: {}", carpeta.string(), ec.message());
  }
}

}  // namespace app
