/*
 * Starts detached programs on Windows and gives access to this process's id and environment.
 * CreateProcessW takes one command line instead of a list, so iniciar_separado() quotes each
 * argument in a way that lets the new program split the line back into the same pieces.
 */
#include "plataforma/procesos.h"

#include <windows.h>

#include "plataforma/windows/texto.h"

namespace plataforma {
namespace {

// Quotes one argument by the rules CommandLineToArgvW and the C runtime parse.
std::wstring citar(const std::wstring& arg) {
  // An empty argument needs its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t barras = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    // Backslashes are special only in front of a quote, so they are counted until the next
    // character is known. One backslash before a quote becomes three and the quote; before another
    // letter it stays single.
    if (c == L'"') {
      out.append(barras * 2 + 1, L'\\');
    } else {
      out.append(barras, L'\\');
    }
    barras = 0;
    out.push_back(c);
  }
  out.append(barras * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::string mensaje_de(DWORD codigo) {
  wchar_t* texto = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, codigo, 0, reinterpret_cast<wchar_t*>(&texto), 0, nullptr);
  std::string out = n ? win::estrecho(std::wstring(texto, n)) : "error " + std::to_string(codigo);
  if (texto) LocalFree(texto);
  return out;
}

}  // namespace

bool iniciar_separado(const std::filesystem::path& programa,
                      const std::vector<std::string>& argumentos, std::string* error) {
  // The program's own path comes first, as argv[0].
  std::wstring linea = citar(programa.wstring());
  for (const auto& a : argumentos) linea += L" " + citar(win::ancho(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No handle inheritance: the program must not keep our listening sockets.
  if (!CreateProcessW(programa.wstring().c_str(), linea.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi)) {
    if (error) *error = mensaje_de(GetLastError());
    return false;
  }
  // Closing these handles does not end the program; it only gives up the means to wait for it.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace plataforma

#include <cstdlib>

namespace plataforma {

int id_proceso() { return static_cast<int>(GetCurrentProcessId()); }

void fijar_variable_entorno(const std::string& nombre, const std::string& valor) {
  // Both the process block (for CreateProcessW) and the C runtime's copy (getenv).
  SetEnvironmentVariableW(win::ancho(nombre).c_str(), win::ancho(valor).c_str());
  _wputenv_s(win::ancho(nombre).c_str(), win::ancho(valor).c_str());
}

}  // namespace plataforma
