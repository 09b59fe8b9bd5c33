/*
 * Finds a Chromium-family browser on Windows and opens addresses in the default browser. The
 * search walks a fixed table row by row: it expands the install paths of one browser, takes the
 * first that is a file, and asks the App Paths registry keys before it moves on to the next
 * browser. Text is UTF-8 at the public functions and UTF-16 for the Windows calls.
 */
#include "plataforma/navegador.h"

#include <windows.h>
// shellapi.h needs the types of windows.h first.
#include <shellapi.h>

#include "plataforma/procesos.h"
#include "plataforma/windows/texto.h"

namespace plataforma {
namespace {

struct Navegador {
  const char* exe;  // App Paths name
  // Tried in this order before the registry; %VAR% references are expanded at search time.
  std::vector<const char*> plantillas;
};

// NAVEGADORES_APP: the Chromium family, in order of preference, with their usual
// install paths.
const std::vector<Navegador>& navegadores_app() {
  // Row order is the order of preference. The exe name serves only the registry lookup, so it can
  // differ from the file in the paths: chromium.exe is looked up, while its install paths end in
  // chrome.exe.
  static const std::vector<Navegador> tabla = {
      {"brave.exe",
       {"%ProgramFiles%\\BraveSoftware\\Brave-Browser\\Application\\brave.exe",
        "%ProgramFiles(x86)%\\BraveSoftware\\Brave-Browser\\Application\\brave.exe",
        "%LocalAppData%\\BraveSoftware\\Brave-Browser\\Application\\brave.exe"}},
      {"chrome.exe",
       {"%ProgramFiles%\\Google\\Chrome\\Application\\chrome.exe",
        "%ProgramFiles(x86)%\\Google\\Chrome\\Application\\chrome.exe",
        "%LocalAppData%\\Google\\Chrome\\Application\\chrome.exe"}},
      {"vivaldi.exe",
       {"%LocalAppData%\\Vivaldi\\Application\\vivaldi.exe",
        "%ProgramFiles%\\Vivaldi\\Application\\vivaldi.exe"}},
      {"opera.exe",
       {"%LocalAppData%\\Programs\\Opera\\opera.exe", "%ProgramFiles%\\Opera\\opera.exe"}},
      {"chromium.exe",
       {"%ProgramFiles%\\Chromium\\Application\\chrome.exe",
        "%LocalAppData%\\Chromium\\Application\\chrome.exe"}},
      {"msedge.exe",
       {"%ProgramFiles(x86)%\\Microsoft\\Edge\\Application\\msedge.exe",
        "%ProgramFiles%\\Microsoft\\Edge\\Application\\msedge.exe"}},
  };
  return tabla;
}

// A directory, or a path whose attributes can't be read, does not count as a file.
bool es_archivo(const std::wstring& ruta) {
  const DWORD atributos = GetFileAttributesW(ruta.c_str());
  return atributos != INVALID_FILE_ATTRIBUTES && !(atributos & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring expandir_ancho(const std::wstring& plantilla) {
  // ExpandEnvironmentStringsW leaves references to undefined variables as written.
  const DWORD n = ExpandEnvironmentStringsW(plantilla.c_str(), nullptr, 0);
  if (n == 0) return plantilla;
  std::wstring out(n, L'\0');
  const DWORD m = ExpandEnvironmentStringsW(plantilla.c_str(), out.data(), n);
  // A result above n means the expansion no longer fits the measured buffer, for example because a
  // variable changed between the two calls; the text is then returned unexpanded.
  if (m == 0 || m > n) return plantilla;
  // The count includes the terminating null, which must not stay in the string: for C:\a the call
  // returns 5 and 4 characters are kept.
  out.resize(m - 1);
  return out;
}

std::optional<std::wstring> valor_por_defecto(HKEY raiz, const std::wstring& clave) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(raiz, clave.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
  DWORD tipo = 0;
  DWORD bytes = 0;
  std::optional<std::wstring> valor;
  // The first query asks only for type and size, so that a value that is not text is turned away
  // before a buffer is made.
  if (RegQueryValueExW(h, nullptr, nullptr, &tipo, nullptr, &bytes) == ERROR_SUCCESS &&
      (tipo == REG_SZ || tipo == REG_EXPAND_SZ) && bytes > 0) {
    // Registry text may be stored without a terminating null. The extra zeroed element guarantees
    // one, and the resize below cuts at the first null: 10 bytes holding 4 characters and a null
    // give 6 elements, then a length of 4.
    std::wstring texto(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD leidos = bytes;
    if (RegQueryValueExW(h, nullptr, nullptr, &tipo, reinterpret_cast<BYTE*>(texto.data()),
                         &leidos) == ERROR_SUCCESS) {
      texto.resize(wcsnlen(texto.c_str(), texto.size()));
      valor = texto;
    }
  }
  RegCloseKey(h);
  return valor;
}

}  // namespace

std::string expandir_entorno(const std::string& plantilla) {
  return win::estrecho(expandir_ancho(win::ancho(plantilla)));
}

std::optional<std::filesystem::path> ruta_registro(const std::string& nombre_exe) {
  const std::wstring clave =
      L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + win::ancho(nombre_exe);
  for (HKEY raiz : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    auto valor = valor_por_defecto(raiz, clave);
    // A missing or empty machine-wide entry is no final answer; the current user's key is still
    // tried.
    if (!valor || valor->empty()) continue;
    std::wstring ruta = *valor;
    while (!ruta.empty() && ruta.front() == L'"') ruta.erase(ruta.begin());
    while (!ruta.empty() && ruta.back() == L'"') ruta.pop_back();
    ruta = expandir_ancho(ruta);
    if (!ruta.empty() && es_archivo(ruta)) return std::filesystem::path(ruta);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> navegador_app() {
  for (const auto& fila : navegadores_app()) {
    for (const char* plantilla : fila.plantillas) {
      const std::wstring ruta = expandir_ancho(win::ancho(plantilla));
      if (es_archivo(ruta)) return std::filesystem::path(ruta);
    }
    if (auto ruta = ruta_registro(fila.exe)) return ruta;
  }
  return std::nullopt;
}

bool abrir_navegador_predeterminado(const std::string& url) {
  const std::wstring ancho = win::ancho(url);
  const auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", ancho.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW signals success with a value above 32; lower values are error codes.
  return r > 32;
}

}  // namespace plataforma
