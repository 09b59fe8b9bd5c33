#pragma once
// The session: a small record carried in a signed cookie (HMAC-SHA256 with the
// installation's session key). It holds only the flash messages and the CSRF
// token of the window's forms and scripts.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace web {

inline constexpr const char* COOKIE_SESION = "vantorix_sesion";

struct Flash {
  std::string categoria;  // success, error, warning
  std::string mensaje;
  bool operator==(const Flash&) const = default;
};

struct Sesion {
  std::string csrf;
  std::vector<Flash> flashes;
  bool modificada = false;  // the cookie must be sent again
};

// "<payload base64url>.<hmac base64url>".
std::string firmar_sesion(const Sesion& s, const std::string& clave);

// Nothing when the value is malformed or its signature does not match `clave`.
std::optional<Sesion> leer_sesion(const std::string& valor, const std::string& clave);

// The Set-Cookie header value for the session.
std::string cookie_sesion(const std::string& valor_firmado);

// The value of cookie `nombre` in a Cookie request header, or "".
std::string valor_cookie(const std::string& cabecera, const std::string& nombre);

// 32 random bytes in lowercase hex (64 characters), from the system's CSPRNG.
std::string hex_aleatorio(size_t bytes = 32);

// Comparison whose time does not depend on where the texts differ.
bool iguales_tiempo_constante(const std::string& a, const std::string& b);

}  // namespace web
