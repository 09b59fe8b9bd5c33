#pragma once
// A stored row as the rest of the program sees it: a JSON object keyed by column
// name, in column order, so handlers and templates read every record the same way.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace storage {

using Registro = nlohmann::ordered_json;

// Whole number from a JSON value, the way form and API values arrive: integers,
// integral floats and integer text (blanks around it allowed). Absent, null and
// empty text give `vacio`. With `truncar`, other floats and decimal text are cut
// toward zero; without it they count as not whole. Anything else is not whole.
struct Entero {
  bool valido = false;
  std::int64_t valor = 0;
};
Entero a_entero(const nlohmann::ordered_json& v, std::int64_t vacio = 0, bool truncar = false);

// Truth of a loosely typed value: null, false, 0, "" and empty containers are false.
bool es_verdadero(const nlohmann::ordered_json& v);

// Member `clave` of an object, or null when it is absent or `obj` is no object.
const nlohmann::ordered_json& campo(const nlohmann::ordered_json& obj, const char* clave);

// JSON text with non-ASCII characters kept as they are; bad UTF-8 never throws.
std::string a_texto_json(const nlohmann::ordered_json& v);

// Current time in whole Unix seconds.
std::int64_t ahora();

}  // namespace storage
