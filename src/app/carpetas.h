#pragma once
// Folders and file sets of the web application, under DATOS and RECURSOS.
#include <array>
#include <filesystem>
#include <string_view>

namespace app {

std::filesystem::path UPLOAD_DIR();             // DATOS/uploads (created at load)
std::filesystem::path FOTOS_ITEMS_CACHE_DIR();  // DATOS/fotos_items (created at load)
std::filesystem::path MODELOS_ITEMS_DIR();      // DATOS/modelos_items (never created)
std::filesystem::path ACTUALIZACIONES_DIR();    // DATOS/actualizaciones (when first needed)
std::filesystem::path LOGS_DIR();               // DATOS/logs (when first needed)
std::filesystem::path ESCUCHA_LOG();            // DATOS/logs/escucha.log
std::filesystem::path NAVES_DATA_DIR();         // RECURSOS/static/naves/data
std::filesystem::path MAPA_DATA_DIR();          // RECURSOS/static/mapa/data
std::filesystem::path LOOT_DATA_DIR();          // RECURSOS/static/loot/data

inline constexpr long long _ESCUCHA_MAX_BYTES = 2000000;
inline constexpr std::array<std::string_view, 3> ALLOWED_EXT = {".jpg", ".png", ".jpeg"};
inline constexpr std::array<std::string_view, 3> MODELOS_ITEMS_EXT = {".glb", ".json", ".webp"};
inline constexpr std::string_view _UUID_RE =
    "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$";

// Creates the folders made at load (without parents: DATOS already exists).
void crear_carpetas_de_carga();

}  // namespace app
