// Linux side of the per-user secret store: AES-256-GCM under a random 32-byte key
// kept in $QUORBEL_KEY_DIR, else $XDG_CONFIG_HOME/Quorbel, else ~/.config/Quorbel.
// The key file is created 0600 from the first byte (O_EXCL, then link), so two
// processes starting at once agree on one key and nobody else can ever read it.
#include "plataforma/proteccion.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace plataforma {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNombreClave = "credenciales.key";
constexpr std::size_t kLargoClave = 32;
constexpr std::size_t kLargoNonce = 12;
constexpr std::size_t kLargoEtiqueta = 16;
constexpr unsigned char kVersion = 1;
// Binds every value to its purpose, so bytes protected here can't be replayed
// through another use of the same key.
constexpr std::string_view kContexto = "quorbel/credencial/v1";

struct Clave {
  std::array<unsigned char, kLargoClave> bytes{};
  ~Clave() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Serialises key creation inside the process; link() does it across processes.
std::mutex mu_clave;

const char* entorno(const char* nombre) {
  const char* v = std::getenv(nombre);
  return (v != nullptr && *v != '\0') ? v : nullptr;
}

fs::path carpeta_clave() {
  if (const char* propia = entorno("QUORBEL_KEY_DIR")) return propia;
  if (const char* xdg = entorno("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg) / "Quorbel";
  }
  const char* home = entorno("HOME");
  if (home == nullptr) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
      home = pw->pw_dir;
    }
  }
  if (home == nullptr) return {};
  return fs::path(home) / ".config" / "Quorbel";
}

bool escribir_todo(int fd, const unsigned char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Reads the key file: nothing when it is missing or unusable; `existe` tells the
// two apart.
std::optional<Clave> leer_clave(const fs::path& archivo, bool& existe) {
  existe = false;
  int fd = ::open(archivo.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    existe = (errno != ENOENT);
    return std::nullopt;
  }
  existe = true;
  std::optional<Clave> clave;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::size_t>(st.st_size) == kLargoClave) {
    Clave c;
    std::size_t leidos = 0;
    while (leidos < kLargoClave) {
      ssize_t k = ::read(fd, c.bytes.data() + leidos, kLargoClave - leidos);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) break;
      leidos += static_cast<std::size_t>(k);
    }
    if (leidos == kLargoClave) {
      // A key that others can read is tightened rather than trusted as it is.
      if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
      clave = c;
    }
  }
  ::close(fd);
  return clave;
}

bool crear_carpeta_privada(const fs::path& carpeta) {
  std::error_code ec;
  if (fs::is_directory(carpeta, ec)) return true;
  if (!carpeta.has_parent_path() || carpeta.parent_path() == carpeta) return false;
  if (!crear_carpeta_privada(carpeta.parent_path())) return false;
  return ::mkdir(carpeta.c_str(), 0700) == 0 || errno == EEXIST;
}

// Writes a new random key. With `reemplazar` it takes the place of an unusable
// file; otherwise it only appears if no other process created one first.
bool crear_clave(const fs::path& archivo, bool reemplazar) {
  const fs::path carpeta = archivo.parent_path();
  if (!crear_carpeta_privada(carpeta)) return false;
  static std::atomic<unsigned> contador{0};
  const fs::path temporal =
      carpeta / ("." + std::string(kNombreClave) + "." + std::to_string(::getpid()) + "." +
                 std::to_string(contador.fetch_add(1)));
  int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  Clave nueva;
  bool ok = RAND_bytes(nueva.bytes.data(), static_cast<int>(nueva.bytes.size())) == 1 &&
            escribir_todo(fd, nueva.bytes.data(), nueva.bytes.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) {
    if (reemplazar) {
      ok = ::rename(temporal.c_str(), archivo.c_str()) == 0;
    } else {
      // link() never replaces: if another process won the race, its key stays.
      ok = ::link(temporal.c_str(), archivo.c_str()) == 0 || errno == EEXIST;
    }
  }
  ::unlink(temporal.c_str());
  if (ok) {
    int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return ok;
}

std::optional<Clave> obtener_clave(bool crear_si_falta) {
  const fs::path carpeta = carpeta_clave();
  if (carpeta.empty()) return std::nullopt;
  const fs::path archivo = carpeta / kNombreClave;
  std::lock_guard<std::mutex> lock(mu_clave);
  bool existe = false;
  if (auto c = leer_clave(archivo, existe)) return c;
  if (!crear_si_falta) return std::nullopt;
  // A key file that exists but is unusable could not open anything protected
  // with it anyway, so a fresh key replaces it.
  if (!crear_clave(archivo, existe)) return std::nullopt;
  return leer_clave(archivo, existe);
}

struct CtxBorrar {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxBorrar>;

const unsigned char* u8(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

std::optional<std::string> proteger(std::string_view plano) {
  if (plano.size() > static_cast<std::size_t>(INT32_MAX) - 64) return std::nullopt;
  auto clave = obtener_clave(true);
  if (!clave) return std::nullopt;
  std::string salida(1 + kLargoNonce + plano.size() + kLargoEtiqueta, '\0');
  auto* out = reinterpret_cast<unsigned char*>(salida.data());
  out[0] = kVersion;
  unsigned char* nonce = out + 1;
  unsigned char* cifrado = nonce + kLargoNonce;
  if (RAND_bytes(nonce, static_cast<int>(kLargoNonce)) != 1) return std::nullopt;
  Ctx ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, clave->bytes.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, u8(kContexto),
                        static_cast<int>(kContexto.size())) != 1) {
    return std::nullopt;
  }
  int escritos = 0;
  if (!plano.empty() && EVP_EncryptUpdate(ctx.get(), cifrado, &escritos, u8(plano),
                                          static_cast<int>(plano.size())) != 1) {
    return std::nullopt;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), cifrado + escritos, &n) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kLargoEtiqueta),
                          cifrado + plano.size()) != 1) {
    return std::nullopt;
  }
  return salida;
}

std::optional<std::string> desproteger(std::string_view protegido) {
  if (protegido.size() < 1 + kLargoNonce + kLargoEtiqueta ||
      static_cast<unsigned char>(protegido[0]) != kVersion ||
      protegido.size() > static_cast<std::size_t>(INT32_MAX)) {
    return std::nullopt;
  }
  auto clave = obtener_clave(false);
  if (!clave) return std::nullopt;
  const unsigned char* nonce = u8(protegido) + 1;
  const unsigned char* cifrado = nonce + kLargoNonce;
  const std::size_t largo = protegido.size() - 1 - kLargoNonce - kLargoEtiqueta;
  std::array<unsigned char, kLargoEtiqueta> etiqueta{};
  std::copy_n(cifrado + largo, kLargoEtiqueta, etiqueta.begin());
  std::string plano(largo, '\0');
  Ctx ctx(EVP_CIPHER_CTX_new());
  int n = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, clave->bytes.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, u8(kContexto),
                        static_cast<int>(kContexto.size())) != 1) {
    return std::nullopt;
  }
  int escritos = 0;
  if (largo > 0 && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plano.data()),
                                     &escritos, cifrado, static_cast<int>(largo)) != 1) {
    return std::nullopt;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kLargoEtiqueta),
                          etiqueta.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plano.data()) + escritos,
                          &n) != 1) {
    OPENSSL_cleanse(plano.data(), plano.size());
    return std::nullopt;
  }
  return plano;
}

}  // namespace plataforma
