// The real program as a child process: single instance, port exhaustion, the
// watchdog, stale and malformed servidor.json.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "instalador/lanzador.h"
#include "web/http_prueba.h"

// Runs the real executable as a child process and judges it by its exit code, its stderr, its port
// and the servidor.json it writes. Programa spawns and reaps one child, and the Lanzador fixture
// gives each test an empty data folder to start it on. Tests that need a live server first call
// esperar_servidor, which ties servidor.json to that child by pid, and use the returned port from
// then on. Ports 5000 to 5049 belong to the whole machine, so a program left running by one test
// would disturb the next.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Owns one child from spawn to reaping. codigo_ stays empty until esperar_fin has collected the
// exit code, and the destructor kills a child that was not collected, so an ASSERT that leaves a
// test early does not leave a server behind.
class Programa {
 public:
  // Starts the program at once. Its stderr goes to a numbered file beside the data folder: the
  // first two programs of a run on "datos" get datos-1.err and datos-2.err. Inside the folder it
  // would break the test that expects the folder to stay empty.
  Programa(const fs::path& datos, std::vector<std::string> entorno_extra = {},
           std::vector<std::string> args = {})
      : salida_(datos.parent_path() /
                (datos.filename().string() + "-" + std::to_string(++contador_) + ".err")) {
    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      // rfind with position 0 is a prefix test. A QUORBEL_ variable inherited from the shell, such
      // as a watchdog setting, would change the child's behaviour, so those set below replace
      // them.
      if (v.rfind("QUORBEL_", 0) != 0) entorno.push_back(v);
    }
    entorno.push_back("QUORBEL_DATA_DIR=" + datos.string());
    entorno.push_back("QUORBEL_KEY_DIR=" + (datos.parent_path() / "claves").string());
    entorno.push_back("QUORBEL_NO_BROWSER=1");
    for (auto& e : entorno_extra) entorno.push_back(e);
    // envp and argv point into the strings of entorno and args. Both lists must be complete before
    // their pointers are taken, because a later insertion could move the strings. Each array ends
    // with a null pointer.
    std::vector<char*> envp;
    for (auto& e : entorno) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = VANTORIX_EXE;
    args.insert(args.begin(), exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 2, salida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    // posix_spawn returns an error number instead of setting errno. After a failure pid_ goes back
    // to -1, which the destructor recognises as "no child".
    if (posix_spawn(&pid_, exe.c_str(), &acciones, nullptr, argv.data(), envp.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&acciones);
  }
  ~Programa() {
    // kill(-1, ...) would signal every process this user may signal, hence the pid_ > 0 test. A
    // collected pid may already belong to another process, hence the codigo_ test.
    if (pid_ > 0 && !codigo_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The exit code once it ended within `limite`, else nothing.
  std::optional<int> esperar_fin(std::chrono::milliseconds limite) {
    // A child can be reaped just once, so later calls answer from the stored code.
    if (codigo_) return codigo_;
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
      int estado = 0;
      if (waitpid(pid_, &estado, WNOHANG) == pid_) {
        // As in a shell, death by signal n becomes 128 + n: SIGKILL reads 137 and SIGSEGV 139. A
        // crash therefore can't pass for the exit code 0 or 1 that the tests expect.
        codigo_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
        return codigo_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  std::string errores() const { return leer(salida_); }
  int pid() const { return pid_; }

 private:
  static inline int contador_ = 0;
  fs::path salida_;
  pid_t pid_ = -1;
  std::optional<int> codigo_;
};

class Lanzador : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("vantorix-proc-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    datos_ = base_ / "datos";
    fs::create_directories(datos_);
    // Programa derives this same path from the parent of the data folder, so the two must change
    // together.
    fs::create_directories(base_ / "claves");
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path servidor_json() const { return datos_ / "servidor.json"; }

  // The port of a started program once it answers its ping.
  int esperar_servidor(Programa& p) {
    int puerto = 0;
    prueba::esperar_que(
        [&] {
          if (p.esperar_fin(0ms)) return true;
          // With exceptions off, a missing or half-written file parses to a discarded value, which
          // is not an object, and the wait goes on.
          const auto j = nlohmann::json::parse(leer(servidor_json()), nullptr, false);
          // The pid must be this child's. Otherwise a servidor.json left by an earlier program
          // would supply the wrong port. Until a matching file is seen puerto stays 0, which the
          // callers catch with ASSERT_GT.
          if (!j.is_object() || !j.contains("puerto") || !j.contains("pid") ||
              j["pid"] != p.pid()) {
            return false;
          }
          puerto = j["puerto"].get<int>();
          return lanzador::servidor_activo(puerto, 500ms);
        },
        10s);
    return puerto;
  }

  fs::path base_, datos_;
};

TEST_F(Lanzador, UnSegundoArranqueNoAbreOtroServidorNiTocaServidorJson) {
  Programa primero(datos_);
  const int puerto = esperar_servidor(primero);
  ASSERT_GT(puerto, 0) << primero.errores();
  EXPECT_GE(puerto, 5000);
  EXPECT_LT(puerto, 5050);
  // Compares the exact text, spaces and key order included, not just the parsed values.
  EXPECT_EQ(leer(servidor_json()), "{\"puerto\": " + std::to_string(puerto) +
                                       ", \"pid\": " + std::to_string(primero.pid()) + "}");
  const std::string antes = leer(servidor_json());
  // Rewriting the same bytes would pass the content check, but it would change the modification
  // time.
  const auto fecha = fs::last_write_time(servidor_json());

  Programa segundo(datos_, {}, {"--tras-actualizar"});
  EXPECT_EQ(segundo.esperar_fin(10s), 0) << segundo.errores();
  EXPECT_EQ(leer(servidor_json()), antes);
  EXPECT_EQ(fs::last_write_time(servidor_json()), fecha);
  EXPECT_FALSE(primero.esperar_fin(0ms)) << "the first server keeps running";
  EXPECT_TRUE(lanzador::servidor_activo(puerto));
}

TEST_F(Lanzador, SinPuertoLibreSeDetieneSinEscribirNada) {
  // Hold 5000-5049 ourselves (a port someone else already holds is taken too).
  std::vector<int> sockets;
  for (int p = 5000; p < 5050; ++p) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const int si = 1;  // also over connections an earlier test left in TIME_WAIT
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(static_cast<uint16_t>(p));
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // On Linux two sockets with SO_REUSEADDR can share a port until one of them listens, so bind
    // alone would not occupy it.
    if (bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d) == 0 && listen(s, 1) == 0) {
      sockets.push_back(s);
    } else {
      close(s);
    }
  }
  try {
    lanzador::puerto_libre();
    ADD_FAILURE() << "no port should be free";
  } catch (const lanzador::SinPuertoLibre& e) {
    EXPECT_STREQ(e.what(), "No se encontró un puerto libre para VANTORIX");
  }
  Programa p(datos_);
  EXPECT_EQ(p.esperar_fin(10s), 1);
  EXPECT_NE(p.errores().find("No se encontró un puerto libre para VANTORIX"), std::string::npos)
      << p.errores();
  EXPECT_TRUE(fs::is_empty(datos_)) << "neither servidor.json nor anything else";
  // The sockets stay open until the child has ended; closing them earlier would hand it a free
  // port.
  for (int s : sockets) close(s);
}

TEST_F(Lanzador, ElVigilanteTerminaUnProcesoSinVentana) {
  // No Flujo is opened in this test, so the program has to end by itself, with code 0.
  Programa p(datos_, {"QUORBEL_WATCHDOG_MS=400,100,400"});
  const int puerto = esperar_servidor(p);
  ASSERT_GT(puerto, 0) << p.errores();
  EXPECT_EQ(p.esperar_fin(10s), 0) << p.errores();
  EXPECT_FALSE(lanzador::servidor_activo(puerto, 500ms));
}

TEST_F(Lanzador, ConUnaVentanaAbiertaElVigilanteEspera) {
  Programa p(datos_, {"QUORBEL_WATCHDOG_MS=300,100,300"});
  const int puerto = esperar_servidor(p);
  ASSERT_GT(puerto, 0) << p.errores();
  auto ventana = std::make_unique<prueba::Flujo>(puerto);
  ventana->leer();
  // Two seconds is several times the largest watchdog value given above, 300, so a watchdog that
  // ignored the window would have ended the program by now.
  EXPECT_FALSE(p.esperar_fin(2s)) << "a window is open";
  ventana->cerrar();
  EXPECT_EQ(p.esperar_fin(15s), 0) << p.errores();
}

TEST_F(Lanzador, ServidorJsonViejoOMalFormadoDaUnArranqueNormal) {
  // The first text is well formed but stale: it names a port that was free a moment ago, so no
  // server should answer there. The others are broken JSON, an array instead of an object, and a
  // port given as text.
  const std::string contenidos[] = {
      "{\"puerto\": " + std::to_string(lanzador::puerto_libre(41000, 1000)) + ", \"pid\": 1}",
      "{roto", "[5000]", "{\"puerto\": \"cinco mil\"}"};
  for (const auto& contenido : contenidos) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // program starts.
    std::ofstream(servidor_json(), std::ios::binary) << contenido;
    // Destroyed at the end of each round, which kills this server before the next text is tried.
    Programa p(datos_);
    const int puerto = esperar_servidor(p);
    ASSERT_GT(puerto, 0) << contenido << "\n" << p.errores();
    const auto j = nlohmann::json::parse(leer(servidor_json()));
    EXPECT_EQ(j["pid"], p.pid()) << contenido;
    EXPECT_EQ(j["puerto"], puerto) << contenido;
  }
}

}  // namespace
