/*
 * Reduces JSON values and text to plain strings and truth values that the endpoint code can
 * compare, send and test, without keeping any state.
 */
#include "uex_api/texto_interno.h"

#include <utf8proc.h>

#include <cstdlib>

namespace uex_api::interno {

std::string _recortar(std::string_view s) {
  const char* blancos = " \t\r\n\v\f";
  auto a = s.find_first_not_of(blancos);
  if (a == std::string_view::npos) return "";
  auto b = s.find_last_not_of(blancos);
  return std::string(s.substr(a, b - a + 1));
}

std::string _minusculas(std::string_view s) {
  utf8proc_uint8_t* salida = nullptr;
  // Case folding goes further than lower case: "ß" becomes "ss".
  auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                        static_cast<utf8proc_ssize_t>(s.size()), &salida,
                        static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD | UTF8PROC_COMPOSE));
  // Mapping fails on invalid UTF-8; then only A to Z are lowered and the other bytes stay as they
  // were.
  if (n < 0 || salida == nullptr) {
    std::string r(s);
    for (auto& c : r)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
  }
  std::string r(reinterpret_cast<char*>(salida), static_cast<size_t>(n));
  // utf8proc_map allocates the result with malloc, so the caller has to free it.
  std::free(salida);
  return r;
}

std::string _volcar(const nlohmann::json& v, int sangria) {
  // With the default handler, dump would throw on invalid UTF-8.
  return v.dump(sangria, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string _como_texto(const nlohmann::json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  return _volcar(v);
}

bool _verdadero(const nlohmann::json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number_integer()) return v.get<long long>() != 0;
  if (v.is_number_unsigned()) return v.get<unsigned long long>() != 0;
  if (v.is_number_float()) return v.get<double>() != 0.0;
  // Any non-empty string is true, even "0" or "false".
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return !v.empty();
}

}  // namespace uex_api::interno
