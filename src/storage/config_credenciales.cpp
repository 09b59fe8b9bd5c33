// How credentials look in config.json: "protegido:" + standard Base64 of the bytes
// that the platform's per-user secret store makes of the value's UTF-8 text.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "plataforma/proteccion.h"
#include "storage/config_interno.h"

namespace storage::interno {
namespace {

std::string base64(std::string_view bytes) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes at the end. Ten bytes need 4 * 4 + 1 = 17; n comes back as 16, so the
  // resize below drops the NUL.
  std::string salida(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(salida.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  salida.resize(static_cast<std::size_t>(n));
  return salida;
}

bool es_letra_base64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Strict standard Base64: padded, no blanks, no other alphabet. OpenSSL's decoder
// alone would let blanks through and keeps the padding bytes in its count.
std::optional<std::string> de_base64(std::string_view texto) {
  // Refusing empty text also keeps back() and the look at the second-last character in bounds.
  if (texto.empty() || texto.size() % 4 != 0) return std::nullopt;
  std::size_t relleno = 0;
  if (texto.back() == '=') relleno = (texto[texto.size() - 2] == '=') ? 2 : 1;
  // Stops short of the padding, so a '=' anywhere else is refused: in "Q===" two count as padding
  // and the third fails here.
  for (std::size_t i = 0; i < texto.size() - relleno; ++i) {
    if (!es_letra_base64(texto[i])) return std::nullopt;
  }
  std::string salida(texto.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(salida.data()),
                                reinterpret_cast<const unsigned char*>(texto.data()),
                                static_cast<int>(texto.size()));
  if (n < 0 || static_cast<std::size_t>(n) < relleno) return std::nullopt;
  // "QQ==" decodes to n = 3 with relleno = 2, which leaves the one real byte.
  salida.resize(static_cast<std::size_t>(n) - relleno);
  return salida;
}

}  // namespace

std::string proteger_credencial(std::string_view plano) {
  auto protegido = plataforma::proteger(plano);
  // forma_archivo() gets here before a temporary file is opened, so this throw leaves config.json
  // untouched.
  if (!protegido) {
    throw std::runtime_error(
        "No se pudieron proteger las credenciales: el almacén de claves del usuario no está "
        "disponible");
  }
  return std::string(kPrefijoProtegido) + base64(*protegido);
}

std::optional<std::string> desproteger_credencial(std::string_view guardado) {
  if (!guardado.starts_with(kPrefijoProtegido)) return std::nullopt;
  auto bytes = de_base64(guardado.substr(kPrefijoProtegido.size()));
  if (!bytes) return std::nullopt;
  return plataforma::desproteger(*bytes);
}

std::string hex_aleatorio(std::size_t bytes) {
  std::vector<unsigned char> crudo(bytes);
  // Any result but 1 means the buffer was not filled with random bytes, and a key made from it
  // would be predictable.
  if (RAND_bytes(crudo.data(), static_cast<int>(crudo.size())) != 1) {
    throw std::runtime_error("No se pudo obtener azar del sistema");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string salida;
  salida.reserve(bytes * 2);
  for (unsigned char b : crudo) {
    // High half first, so 0x3F becomes "3f" and 32 bytes give the 64 characters that es_hex64()
    // demands.
    salida += kHex[b >> 4];
    salida += kHex[b & 0xF];
  }
  return salida;
}

}  // namespace storage::interno
