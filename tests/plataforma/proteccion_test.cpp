// The per-user secret store on Linux: AES-256-GCM under a key file of 0600 that only
// the user's own processes can read; another key opens nothing.
#include "plataforma/proteccion.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "comun/carpeta_temporal.h"

namespace {

namespace fs = std::filesystem;

// Exercises plataforma::proteger and desproteger against real key files under a temporary folder.
// SetUp points QUORBEL_KEY_DIR at the claves folder, the first proteger of a test creates the key
// there, and later calls use it. The variable takes effect on the next call, so a test can change
// keys halfway by setting it again. It belongs to the whole process and outlives the test, which
// is why SetUp sets it each time. The path members are built from one another and must keep their
// order of declaration.
class Proteccion : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QUORBEL_KEY_DIR", claves_.c_str(), 1); }
  fs::path archivo_clave() const { return claves_ / "credenciales.key"; }
  static unsigned modo(const fs::path& p) {
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type: a
    // regular file with st_mode 0100600 gives 0600.
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  // Returns the whole listing, so that comparing it with a set of one name also reveals a leftover
  // temporary file.
  static std::set<std::string> nombres(const fs::path& carpeta) {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(carpeta)) r.insert(e.path().filename());
    return r;
  }

  prueba::CarpetaTemporal temporal_{"proteccion"};
  const fs::path raiz_ = temporal_.ruta();
  const fs::path claves_ = raiz_ / "claves";
};

TEST_F(Proteccion, IdaYVuelta) {
  // The text with nulls needs its explicit length of 10 (3 + 1 + 5 + 1); built from the bare
  // literal it would end at "con". The last case is 1 MiB.
  const std::vector<std::string> casos = {"",
                                          "a",
                                          "sk-UEX-0123456789abcdef",
                                          "contraseña 🔑 ñandú",
                                          std::string("con\0nulos\0", 10),
                                          std::string(1 << 20, 'z')};
  for (const auto& plano : casos) {
    SCOPED_TRACE(plano.size());
    const auto protegido = plataforma::proteger(plano);
    ASSERT_TRUE(protegido.has_value());
    // The overhead is constant: the empty text gives 29 bytes and "a" gives 30.
    EXPECT_EQ(protegido->size(), plano.size() + 29) << "version, nonce, text, tag";
    // The empty text is found in any string, and a single letter turns up by chance in about one
    // of ten results of 30 bytes, so short texts prove nothing here.
    if (plano.size() > 3) {
      EXPECT_EQ(protegido->find(plano), std::string::npos);
    }
    // Two texts under the same key and nonce would expose the XOR of their contents in GCM, so
    // equal input must not give equal output.
    EXPECT_NE(plataforma::proteger(plano), protegido) << "a fresh nonce every time";
    EXPECT_EQ(plataforma::desproteger(*protegido), plano);
  }
}

TEST_F(Proteccion, LaClaveEs0600DesdeElPrincipioYNoDejaTemporales) {
  const mode_t antes = ::umask(0);  // even a permissive umask gives a private key
  // No assertion stands between the two umask calls: a failed ASSERT returns from the test and
  // would leave the umask at 0 for the rest of the process.
  const auto protegido = plataforma::proteger("x");
  ::umask(antes);
  ASSERT_TRUE(protegido);
  EXPECT_EQ(modo(archivo_clave()), 0600u);
  EXPECT_EQ(modo(claves_), 0700u);
  // 32 bytes are the 256 bits of an AES-256 key.
  EXPECT_EQ(fs::file_size(archivo_clave()), 32u);
  EXPECT_EQ(nombres(claves_), std::set<std::string>{"credenciales.key"});
}

TEST_F(Proteccion, CarpetaDeLaClaveSegunElEntorno) {
  unsetenv("QUORBEL_KEY_DIR");
  const char* home_antes = std::getenv("HOME");
  // Copied because the setenv and unsetenv calls below may invalidate the pointer that getenv
  // returned.
  const std::string home_guardado = home_antes ? home_antes : "";
  const char* xdg_antes = std::getenv("XDG_CONFIG_HOME");
  const std::string xdg_guardado = xdg_antes ? xdg_antes : "";

  struct Caso {
    const char* nombre;
    std::string xdg;  // empty: unset
    fs::path esperado;
  };
  // A relative XDG_CONFIG_HOME falls back to HOME just as an unset one does, so the last two cases
  // share one folder, and the third finds the key that the second made.
  const std::vector<Caso> casos = {
      {"XDG_CONFIG_HOME", (raiz_ / "xdg").string(), raiz_ / "xdg" / "Quorbel"},
      {"sin XDG_CONFIG_HOME", "", raiz_ / "home" / ".config" / "Quorbel"},
      {"XDG_CONFIG_HOME relativo no cuenta", "relativo", raiz_ / "home" / ".config" / "Quorbel"},
  };
  setenv("HOME", (raiz_ / "home").c_str(), 1);
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    if (c.xdg.empty()) {
      unsetenv("XDG_CONFIG_HOME");
    } else {
      setenv("XDG_CONFIG_HOME", c.xdg.c_str(), 1);
    }
    const auto p = plataforma::proteger("hola");
    ASSERT_TRUE(p);
    EXPECT_TRUE(fs::exists(c.esperado / "credenciales.key"));
    EXPECT_EQ(modo(c.esperado), 0700u);
    EXPECT_EQ(plataforma::desproteger(*p), "hola");
  }
  EXPECT_FALSE(fs::exists(raiz_ / "relativo"));
  setenv("HOME", home_guardado.c_str(), 1);
  // The pointer serves just as a flag here. It tells an unset variable from one set to empty text,
  // which the saved string can't.
  if (xdg_antes) {
    setenv("XDG_CONFIG_HOME", xdg_guardado.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(Proteccion, OtraClaveNoAbreNadaYLeerNoCreaClave) {
  const auto protegido = plataforma::proteger("secreto");
  ASSERT_TRUE(protegido);
  setenv("QUORBEL_KEY_DIR", (raiz_ / "otro").c_str(), 1);
  // No key exists in this folder yet, so this is the failure for a missing key. The proteger below
  // creates one, and the same call then fails because the key is the wrong one.
  EXPECT_EQ(plataforma::desproteger(*protegido), std::nullopt);
  EXPECT_FALSE(fs::exists(raiz_ / "otro")) << "unprotecting never creates a key";
  ASSERT_TRUE(plataforma::proteger("del otro"));
  EXPECT_EQ(plataforma::desproteger(*protegido), std::nullopt);
  setenv("QUORBEL_KEY_DIR", claves_.c_str(), 1);
  EXPECT_EQ(plataforma::desproteger(*protegido), "secreto");
}

TEST_F(Proteccion, CualquierAlteracionSeRechaza) {
  const auto protegido = plataforma::proteger("abc");
  ASSERT_TRUE(protegido);
  // "abc" becomes 32 bytes, and each is altered in turn by flipping its lowest bit. The loop thus
  // reaches the version, the nonce, the text and the tag.
  for (std::size_t i = 0; i < protegido->size(); ++i) {
    std::string alterado = *protegido;
    alterado[i] = static_cast<char>(alterado[i] ^ 0x01);
    EXPECT_EQ(plataforma::desproteger(alterado), std::nullopt) << "byte " << i;
  }
  // Tries each shorter prefix, from the empty string to 31 of the 32 bytes.
  for (std::size_t n = 0; n < protegido->size(); ++n) {
    EXPECT_EQ(plataforma::desproteger(protegido->substr(0, n)), std::nullopt) << "length " << n;
  }
  EXPECT_EQ(plataforma::desproteger(*protegido + "x"), std::nullopt);
}

TEST_F(Proteccion, ClaveInutilizableSeReemplazaYPermisosAbiertosSeCierran) {
  fs::create_directories(claves_);
  {
    // The inner block closes the stream, so the 5 bytes are on disk before proteger looks for a
    // 32-byte key.
    std::ofstream f(archivo_clave(), std::ios::binary);
    f << "corta";
  }
  const auto p = plataforma::proteger("hola");
  ASSERT_TRUE(p);
  EXPECT_EQ(fs::file_size(archivo_clave()), 32u);
  EXPECT_EQ(modo(archivo_clave()), 0600u);
  EXPECT_EQ(plataforma::desproteger(*p), "hola");

  ::chmod(archivo_clave().c_str(), 0644);
  // Unprotecting is enough to bring the mode back to 0600, and the key itself is kept: the value
  // protected before the chmod still opens.
  EXPECT_EQ(plataforma::desproteger(*p), "hola");
  EXPECT_EQ(modo(archivo_clave()), 0600u);
}

TEST_F(Proteccion, ProcesosEHilosQueEmpiezanALaVezCompartenUnaClave) {
  // Eight processes race to create the key; each protects a value with the key it got.
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  std::vector<pid_t> hijos;
  for (int i = 0; i < 8; ++i) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(tubo[1]);
      // No byte is ever sent. read returns when the last write end is closed, so each child first
      // closes its own copy; with that copy open it would wait for itself.
      char c;
      (void)!::read(tubo[0], &c, 1);  // released all at once
      const auto p = plataforma::proteger("proceso " + std::to_string(i));
      int codigo = 1;
      if (p) {
        // Written outside claves_, whose listing is checked below. The stream closes at the end of
        // this block, which matters because _exit runs no destructors.
        std::ofstream f(raiz_ / ("salida_" + std::to_string(i)), std::ios::binary);
        f << *p;
        codigo = f ? 0 : 2;
      }
      // _exit keeps the child from running the parent's exit handlers or flushing its copy of the
      // buffered output. Code 1 means that proteger failed, 2 that the write did.
      _exit(codigo);
    }
    hijos.push_back(pid);
  }
  ::close(tubo[0]);
  ::close(tubo[1]);  // EOF releases every child
  for (pid_t h : hijos) {
    int estado = 0;
    waitpid(h, &estado, 0);
    ASSERT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  }
  for (int i = 0; i < 8; ++i) {
    std::ifstream f(raiz_ / ("salida_" + std::to_string(i)), std::ios::binary);
    const std::string p{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    // The parent opens each value with the key now on disk. A child that had used a key of its
    // own, later replaced by another's, would fail here.
    EXPECT_EQ(plataforma::desproteger(p), "proceso " + std::to_string(i));
  }
  EXPECT_EQ(nombres(claves_), std::set<std::string>{"credenciales.key"});

  std::vector<std::thread> hilos;
  // Sized before the threads start, so each writes its own element without a lock. The key already
  // exists by now, so this part tests concurrent use of it.
  std::vector<std::optional<std::string>> salidas(8);
  for (int i = 0; i < 8; ++i) {
    hilos.emplace_back([&, i] { salidas[i] = plataforma::proteger(std::to_string(i)); });
  }
  for (auto& h : hilos) h.join();
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(salidas[i]);
    EXPECT_EQ(plataforma::desproteger(*salidas[i]), std::to_string(i));
  }
}

}  // namespace
