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

namespace {

using Json = nlohmann::ordered_json;

std::string texto_por_defecto(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Length of the well-formed UTF-8 sequence that starts at s[i] (non-ASCII lead
// byte), or 0 when it is not one: no overlong forms, no surrogates, nothing above
// U+10FFFF, the same sequences the library's own writer accepts.
std::size_t secuencia_utf8(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && b(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (c == 0xF4 && b(1) > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Appends `s` as a JSON string the way the library writes it with non-ASCII kept;
// false (nothing usable appended) when `s` is not valid UTF-8, which the library's
// writer then handles with its replacement rules.
bool anadir_cadena(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  const std::size_t inicio = out.size();
  out.push_back('"');
  std::size_t tramo = 0;  // start of the pending run copied verbatim
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = secuencia_utf8(s, i);
      if (n == 0) {
        out.resize(inicio);
        return false;
      }
      i += n;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(s.data() + tramo, i - tramo);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default: {
        const char u[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
        out.append(u, sizeof u);
      }
    }
    tramo = ++i;
  }
  out.append(s.data() + tramo, s.size() - tramo);
  out.push_back('"');
  return true;
}

// The same text as the library's compact writer, written straight into `out`.
// Messages and negotiations are encoded by the thousand on every sync, and the
// library's writer goes through a UTF-8 decoder byte by byte; here valid text is
// copied in runs. Floats and anything unusual still go through the library.
void escribir(std::string& out, const Json& v) {
  using T = Json::value_t;
  switch (v.type()) {
    case T::object: {
      out.push_back('{');
      bool primero = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!primero) out.push_back(',');
        primero = false;
        if (!anadir_cadena(out, it.key())) out.append(texto_por_defecto(Json(it.key())));
        out.push_back(':');
        escribir(out, it.value());
      }
      out.push_back('}');
      break;
    }
    case T::array: {
      out.push_back('[');
      bool primero = true;
      for (const Json& e : v) {
        if (!primero) out.push_back(',');
        primero = false;
        escribir(out, e);
      }
      out.push_back(']');
      break;
    }
    case T::string:
      if (!anadir_cadena(out, v.get_ref<const std::string&>())) out.append(texto_por_defecto(v));
      break;
    case T::number_integer:
    case T::number_unsigned: {
      char buf[24];
      const auto r = v.is_number_unsigned()
                         ? std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>())
                         : std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
      out.append(buf, r.ptr);
      break;
    }
    case T::boolean:
      out.append(v.get<bool>() ? "true" : "false");
      break;
    case T::null:
      out.append("null");
      break;
    default:  // floats, binary, discarded
      out.append(texto_por_defecto(v));
  }
}

}  // namespace

std::string a_texto_json(const nlohmann::ordered_json& v) {
  std::string out;
  out.reserve(256);
  escribir(out, v);
  return out;
}

std::int64_t ahora() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace storage
