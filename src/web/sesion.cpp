/*
 * Packs a session into JSON, encodes it as base64url and appends an HMAC of the encoded text;
 * reading goes the opposite way and checks the HMAC before it decodes anything. The same key must
 * be used on both sides. Small helpers beside this pair build the Set-Cookie value, find a cookie
 * in a request header, make random hex and compare signatures.
 */
#include "web/sesion.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace web {
namespace {

// desde_base64url spells out this same order as character ranges, so the two have to change
// together.
constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string base64url(const std::string& datos) {
  std::string out;
  size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(datos.data());
  // Writing the bound as i + 2 < size avoids an unsigned wrap on empty input, which yields an
  // empty text.
  for (; i + 2 < datos.size(); i += 3) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out += ALFABETO[(v >> 18) & 63];
    out += ALFABETO[(v >> 12) & 63];
    out += ALFABETO[(v >> 6) & 63];
    out += ALFABETO[v & 63];
  }
  // Leftover bytes are written without '=' padding: one byte gives two characters, two give three.
  // "M" (0x4D) becomes indices 19 and 16, hence "TQ".
  if (i + 1 == datos.size()) {
    const unsigned v = p[i] << 16;
    out += ALFABETO[(v >> 18) & 63];
    out += ALFABETO[(v >> 12) & 63];
  } else if (i + 2 == datos.size()) {
    const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
    out += ALFABETO[(v >> 18) & 63];
    out += ALFABETO[(v >> 12) & 63];
    out += ALFABETO[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> desde_base64url(const std::string& texto) {
  std::string out;
  unsigned acumulado = 0;
  int bits = 0;
  for (char c : texto) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '-')
      v = 62;
    else if (c == '_')
      v = 63;
    else
      return std::nullopt;
    acumulado = (acumulado << 6) | static_cast<unsigned>(v);
    bits += 6;
    // Older bits fall off the top of the accumulator harmlessly, as only the low ones are read.
    // "TQ" brings 12 bits: 8 form the byte and the last 4 are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acumulado >> bits) & 0xFF);
    }
  }
  return out;
}

std::string hmac(const std::string& clave, const std::string& datos) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int largo = 0;
  HMAC(EVP_sha256(), clave.data(), static_cast<int>(clave.size()),
       reinterpret_cast<const unsigned char*>(datos.data()), datos.size(), mac, &largo);
  return std::string(reinterpret_cast<char*>(mac), largo);
}

}  // namespace

std::string firmar_sesion(const Sesion& s, const std::string& clave) {
  nlohmann::json j;
  j["csrf"] = s.csrf;
  j["flashes"] = nlohmann::json::array();
  // Each flash becomes a two-element array, the shape leer_sesion expects.
  for (const auto& f : s.flashes) j["flashes"].push_back({f.categoria, f.mensaje});
  // Invalid UTF-8 in a message is replaced instead of making dump() throw.
  const std::string carga =
      base64url(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return carga + "." + base64url(hmac(clave, carga));
}

std::optional<Sesion> leer_sesion(const std::string& valor, const std::string& clave) {
  // The base64url alphabet has no '.', so the first one separates payload from signature.
  const auto punto = valor.find('.');
  if (punto == std::string::npos || clave.empty()) return std::nullopt;
  const std::string carga = valor.substr(0, punto);
  if (!iguales_tiempo_constante(valor.substr(punto + 1), base64url(hmac(clave, carga)))) {
    return std::nullopt;
  }
  const auto texto = desde_base64url(carga);
  if (!texto) return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which fails the is_object() test
  // below.
  const auto j = nlohmann::json::parse(*texto, nullptr, false);
  if (!j.is_object() || !j.contains("csrf") || !j["csrf"].is_string()) return std::nullopt;
  Sesion s;
  s.csrf = j["csrf"].get<std::string>();
  if (j.contains("flashes") && j["flashes"].is_array()) {
    for (const auto& f : j["flashes"]) {
      // A badly shaped flash is skipped by itself; the rest of the session survives.
      if (f.is_array() && f.size() == 2 && f[0].is_string() && f[1].is_string()) {
        s.flashes.push_back({f[0].get<std::string>(), f[1].get<std::string>()});
      }
    }
  }
  return s;
}

std::string cookie_sesion(const std::string& valor_firmado) {
  // Without Max-Age or Expires the browser drops the cookie when its own session ends.
  return std::string(COOKIE_SESION) + "=" + valor_firmado + "; Path=/; HttpOnly; SameSite=Lax";
}

std::string valor_cookie(const std::string& cabecera, const std::string& nombre) {
  size_t i = 0;
  while (i < cabecera.size()) {
    while (i < cabecera.size() && (cabecera[i] == ' ' || cabecera[i] == ';')) ++i;
    size_t fin = cabecera.find(';', i);
    if (fin == std::string::npos) fin = cabecera.size();
    const std::string par = cabecera.substr(i, fin - i);
    const auto igual = par.find('=');
    // The whole name must match and the first match wins. The value runs from the first '=', so it
    // may contain further ones.
    if (igual != std::string::npos && par.substr(0, igual) == nombre) return par.substr(igual + 1);
    i = fin + 1;
  }
  return "";
}

std::string hex_aleatorio(size_t bytes) {
  std::string crudo(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(crudo.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no hay fuente aleatoria del sistema");
  }
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : crudo) {
    // High half first: 0xAF gives "af".
    out += HEX[c >> 4];
    out += HEX[c & 15];
  }
  return out;
}

bool iguales_tiempo_constante(const std::string& a, const std::string& b) {
  // The size test comes first because CRYPTO_memcmp reads a.size() bytes from both texts.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace web
