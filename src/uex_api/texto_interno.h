#pragma once
// Small text helpers private to the UEX client files.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace uex_api::interno {

// Surrounding ASCII white space removed.
std::string _recortar(std::string_view s);
// Lower case, Unicode-aware (utf8proc), for the Spanish labels.
std::string _minusculas(std::string_view s);
// A JSON value as text: strings as they are, null as "", anything else dumped.
std::string _como_texto(const nlohmann::json& v);
// Python-style truthiness: null, "", [], {}, 0 and false are false.
bool _verdadero(const nlohmann::json& v);
// JSON text with non-ASCII characters as they are; invalid UTF-8 replaced.
std::string _volcar(const nlohmann::json& v, int sangria = -1);

}  // namespace uex_api::interno
