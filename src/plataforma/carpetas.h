#pragma once
// Per-user folders, as the operating system names them.
#include <filesystem>

namespace plataforma {

// Base of per-user application data: %APPDATA% on Windows, $XDG_DATA_HOME
// (default ~/.local/share) on Linux. Throws std::runtime_error on Windows when
// APPDATA is not set.
std::filesystem::path carpeta_datos_usuario();

// Where the installed build's packaged resources live.
std::filesystem::path carpeta_recursos_instalados();

}  // namespace plataforma
