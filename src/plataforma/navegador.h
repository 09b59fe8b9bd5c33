#pragma once
// Finding a Chromium-family browser and opening addresses in a browser.
#include <filesystem>
#include <optional>
#include <string>

namespace plataforma {

// Full path of the first usable Chromium-family browser (one that honours
// --app=<url>), or nothing. Windows: the table of usual install paths and the App
// Paths registry, row by row. Linux: brave-browser, google-chrome, vivaldi, opera,
// chromium, microsoft-edge on PATH, in that order.
std::optional<std::filesystem::path> navegador_app();

// Windows: the path registered for `nombre_exe` under the App Paths keys of
// HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER, when it names an existing file.
// Elsewhere: nothing.
std::optional<std::filesystem::path> ruta_registro(const std::string& nombre_exe);

// Expands %VAR% references; a reference to an undefined variable stays as written.
std::string expandir_entorno(const std::string& plantilla);

// Opens `url` in the system's default browser as an ordinary page. False when
// that could not even be started.
bool abrir_navegador_predeterminado(const std::string& url);

}  // namespace plataforma
