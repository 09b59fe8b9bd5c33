// Windows side of the per-user secret store: the system's data protection scoped to
// the current user, with no extra entropy and never a prompt.
#include "plataforma/proteccion.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <limits>

namespace plataforma {
namespace {

// Runs one protect or unprotect call and hands back the bytes it produced.
template <typename Llamada>
std::optional<std::string> transformar(std::string_view entrada, Llamada llamada) {
  if (entrada.size() > std::numeric_limits<DWORD>::max()) return std::nullopt;
  static BYTE vacio = 0;
  DATA_BLOB in;
  in.cbData = static_cast<DWORD>(entrada.size());
  in.pbData = entrada.empty() ? &vacio : reinterpret_cast<BYTE*>(const_cast<char*>(entrada.data()));
  DATA_BLOB out;
  out.cbData = 0;
  out.pbData = nullptr;
  if (!llamada(&in, &out)) return std::nullopt;
  std::string resultado(reinterpret_cast<const char*>(out.pbData), out.cbData);
  if (out.pbData != nullptr) {
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
  }
  return resultado;
}

}  // namespace

std::optional<std::string> proteger(std::string_view plano) {
  return transformar(plano, [](DATA_BLOB* in, DATA_BLOB* out) {
    return CryptProtectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            out) != FALSE;
  });
}

std::optional<std::string> desproteger(std::string_view protegido) {
  return transformar(protegido, [](DATA_BLOB* in, DATA_BLOB* out) {
    return CryptUnprotectData(in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              out) != FALSE;
  });
}

}  // namespace plataforma
