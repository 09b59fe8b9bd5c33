#include "storage/registro.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace storage {
namespace {

std::string_view recortar(std::string_view s) {
  const char* blancos = " \t\n\r\f\v";
  const auto i = s.find_first_not_of(blancos);
  if (i == std::string_view::npos) return {};
  const auto f = s.find_last_not_of(blancos);
  return s.substr(i, f - i + 1);
}

Entero desde_real(double d, bool truncar) {
  if (!std::isfinite(d)) return {};
  if (d != std::trunc(d) && !truncar) return {};
  const double t = std::trunc(d);
  if (t < -9.2e18 || t > 9.2e18) return {};
  return {true, static_cast<std::int64_t>(t)};
}

}  // namespace

Entero a_entero(const nlohmann::ordered_json& v, std::int64_t vacio, bool truncar) {
  using T = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case T::null:
    case T::discarded:
      return {true, vacio};
    case T::number_integer:
      return {true, v.get<std::int64_t>()};
    case T::number_unsigned: {
      const auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return {};
      return {true, static_cast<std::int64_t>(u)};
    }
    case T::number_float:
      return desde_real(v.get<double>(), truncar);
    case T::string: {
      std::string_view s = recortar(v.get_ref<const std::string&>());
      if (s.empty()) return {true, vacio};
      if (s.front() == '+') s.remove_prefix(1);
      std::int64_t n = 0;
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
      if (ec == std::errc() && p == s.data() + s.size()) return {true, n};
      if (!truncar) return {};
      double d = 0;
      auto [pd, ecd] = std::from_chars(s.data(), s.data() + s.size(), d);
      if (ecd == std::errc() && pd == s.data() + s.size()) return desde_real(d, true);
      return {};
    }
    default:
      return {};
  }
}

bool es_verdadero(const nlohmann::ordered_json& v) {
  using T = nlohmann::ordered_json::value_t;
  switch (v.type()) {
    case T::boolean:
      return v.get<bool>();
    case T::number_integer:
      return v.get<std::int64_t>() != 0;
    case T::number_unsigned:
      return v.get<std::uint64_t>() != 0;
    case T::number_float:
      return v.get<double>() != 0.0;
    case T::string:
    case T::array:
    case T::object:
    case T::binary:
      return !v.empty() && !(v.is_string() && v.get_ref<const std::string&>().empty());
    default:
      return false;
  }
}

const nlohmann::ordered_json& campo(const nlohmann::ordered_json& obj, const char* clave) {
  static const nlohmann::ordered_json nulo;
  if (!obj.is_object()) return nulo;
  auto it = obj.find(clave);
  return it == obj.end() ? nulo : *it;
}

std::string a_texto_json(const nlohmann::ordered_json& v) {
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::int64_t ahora() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace storage
