#include "plataforma/carpetas.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

namespace plataforma {

std::filesystem::path carpeta_datos_usuario() {
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  if (appdata != nullptr && *appdata != L'\0') return appdata;
  // Without it there is no per-user folder to write to: the program must not start.
  throw std::runtime_error("APPDATA no está definida: no se puede determinar la carpeta de datos");
}

std::filesystem::path carpeta_recursos_instalados() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  if (n == 0 || n == MAX_PATH) return std::filesystem::path(L".");
  return std::filesystem::path(buf).parent_path();
}

}  // namespace plataforma
