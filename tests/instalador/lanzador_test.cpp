// The launcher's pieces in this process: port choice, the earlier-instance
// check, servidor.json, the browser search, detached starts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <fstream>
#include <thread>

#include "instalador/lanzador.h"
#include "plataforma/navegador.h"
#include "plataforma/procesos.h"
#include "web/http_prueba.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The process id keeps parallel runs apart, and whatever an earlier run left under the same name
// is removed first. Each test deletes its own folder at the end.
fs::path carpeta_temporal(const std::string& nombre) {
  const auto p =
      fs::temp_directory_path() / ("vantorix-lz-" + std::to_string(::getpid()) + "-" + nombre);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
void escribir(const fs::path& p, const std::string& t) { std::ofstream(p, std::ios::binary) << t; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A listening socket on an ephemeral port.
struct Oyente {
  int s = -1;
  int puerto = 0;
  // Binds to port 0 on loopback so that the system picks a free port. Nothing ever accepts: the
  // kernel completes connections into the queue, so a client gets through and then waits for an
  // answer that never comes.
  Oyente() {
    s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&d), sizeof d);
    listen(s, 4);
    socklen_t l = sizeof d;
    // The chosen port is known only after bind, so it is read back from the socket.
    getsockname(s, reinterpret_cast<sockaddr*>(&d), &l);
    puerto = ntohs(d.sin_port);
  }
  ~Oyente() { close(s); }
};

// A peer that answers /api/ping with a chosen status, on an ephemeral port.
struct Pinger {
  httplib::Server srv;
  std::thread hilo;
  int puerto = 0;
  // Binding happens here, before the thread starts, so the port is already set when the
  // constructor returns. The wait gives the server up to two seconds to begin serving.
  explicit Pinger(int estado) {
    // The status is captured by value because the handler runs after the constructor's parameter
    // is gone.
    srv.Get("/api/ping", [estado](const httplib::Request&, httplib::Response& r) {
      r.status = estado;
      r.set_content("{}", "application/json");
    });
    puerto = srv.bind_to_any_port("127.0.0.1");
    hilo = std::thread([this] { srv.listen_after_bind(); });
    prueba::esperar_que([this] { return srv.is_running(); }, 2s);
  }
  // stop() makes the listening call return, which lets join() finish. Destroying a thread that was
  // not joined would end the process.
  ~Pinger() {
    srv.stop();
    hilo.join();
  }
};

TEST(PuertoLibre, SaltaUnPuertoEnElQueOtroEscuchaYFallaSiNoHayNinguno) {
  Oyente ocupado;
  try {
    // The second argument is how many ports to try. With 1, the busy port is the only candidate,
    // so the call has to throw.
    lanzador::puerto_libre(ocupado.puerto, 1);
    FAIL() << "a listening port must not count as free";
  } catch (const lanzador::SinPuertoLibre& e) {
    EXPECT_STREQ(e.what(), "No se encontró un puerto libre para VANTORIX");
  }
  const int p = lanzador::puerto_libre(ocupado.puerto, 50);
  // With 50 candidates the search moves past the busy port but stays in the range, so the result
  // lies from the next port up to 49 above.
  EXPECT_GT(p, ocupado.puerto);
  EXPECT_LT(p, ocupado.puerto + 50);
}

TEST(InstanciaPrevia, ArchivosRarosOViejosNoCuentan) {
  const auto dir = carpeta_temporal("previa");
  const auto f = dir / "servidor.json";
  // Two live servers on different ports: one answers 200, the other 500. The second shows that a
  // port that replies is not enough; the status counts too.
  Pinger vivo(200);
  Pinger otro_estado(500);
  const std::string pv = std::to_string(vivo.puerto);
  // Only the first three contents give a port: a number, a number in quotes, and one with spaces
  // around it. The others fail on broken JSON, a wrong shape or type, a port outside the valid
  // range such as 0, -5 or 70000, a bad status, or a port where nobody listens.
  struct Caso {
    std::string contenido;
    std::optional<int> esperado;
  } casos[] = {
      {"{\"puerto\": " + pv + ", \"pid\": 1}", vivo.puerto},
      {"{\"puerto\": \"" + pv + "\"}", vivo.puerto},
      {"{\"puerto\": \" " + pv + " \"}", vivo.puerto},
      {"", std::nullopt},
      {"no es json", std::nullopt},
      {"{\"puerto\": ", std::nullopt},
      {"[" + pv + "]", std::nullopt},
      {"{\"pid\": 1}", std::nullopt},
      {"{\"puerto\": \"abc\"}", std::nullopt},
      {"{\"puerto\": null}", std::nullopt},
      {"{\"puerto\": 0}", std::nullopt},
      {"{\"puerto\": -5}", std::nullopt},
      {"{\"puerto\": 70000}", std::nullopt},
      {"{\"puerto\": " + std::to_string(otro_estado.puerto) + "}", std::nullopt},
      {"{\"puerto\": " + std::to_string(lanzador::puerto_libre(40000, 1000)) + "}", std::nullopt},
      {"\xff\xfe{\"puerto\": 1}", std::nullopt},
  };
  for (const auto& c : casos) {
    escribir(f, c.contenido);
    EXPECT_EQ(lanzador::instancia_previa(f), c.esperado) << c.contenido;
  }
  // A file that does not exist is treated like an unusable one, without an exception.
  EXPECT_EQ(lanzador::instancia_previa(dir / "no-existe.json"), std::nullopt);
  fs::remove_all(dir);
}

TEST(ServidorActivo, UnPuertoQueNoContestaEsFalsoTrasElPlazo) {
  // Connecting to this port works, so only the time limit can end the call.
  Oyente mudo;
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(lanzador::servidor_activo(mudo.puerto, 300ms));
  // Ten times the 300 ms limit, which leaves room for a slow machine and still catches a call that
  // hangs.
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 3s);
  EXPECT_FALSE(lanzador::servidor_activo(0));
}

TEST(ServidorJson, FormaExactaYEscrituraEntera) {
  const auto dir = carpeta_temporal("json");
  lanzador::escribir_servidor_json(dir / "servidor.json", 5003, 4242);
  // Compared as text and not as parsed JSON, so the order of the keys and the space after each
  // colon and comma are part of the check.
  EXPECT_EQ(leer(dir / "servidor.json"), "{\"puerto\": 5003, \"pid\": 4242}");
  // The temporary name must be gone once the write has finished.
  EXPECT_FALSE(fs::exists(dir / "servidor.json.tmp"));
  fs::remove_all(dir);
}

TEST(Navegador, BuscaEnElPathEnElOrdenDeLaTabla) {
  const auto dir = carpeta_temporal("nav");
  const auto a = dir / "a";
  const auto b = dir / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  auto ejecutable = [](const fs::path& p) {
    escribir(p, "#!/bin/sh\n");
    fs::permissions(p, fs::perms::owner_all);
  };
  // PATH now holds just these two folders, so a browser installed in the machine's usual places
  // does not disturb the result.
  setenv("PATH", (a.string() + ":" + b.string()).c_str(), 1);
  EXPECT_EQ(plataforma::navegador_app(), std::nullopt);
  escribir(a / "chromium", "no ejecutable");  // not executable: skipped
  EXPECT_EQ(plataforma::navegador_app(), std::nullopt);
  ejecutable(b / "microsoft-edge");
  EXPECT_EQ(plataforma::navegador_app(), b / "microsoft-edge");
  // Both programs are in the same folder, so vivaldi wins by its place in the table and not by
  // where it is.
  ejecutable(b / "vivaldi");
  EXPECT_EQ(plataforma::navegador_app(), b / "vivaldi");
  ejecutable(a / "google-chrome");
  ejecutable(b / "brave-browser");  // later folder, but first in the table
  // The table is walked first and the folders second: google-chrome lies in the earlier folder a,
  // yet brave-browser in b is chosen.
  EXPECT_EQ(plataforma::navegador_app(), b / "brave-browser");
  EXPECT_EQ(lanzador::navegador_app(), b / "brave-browser");
  // There is no registry on this platform, so the lookup finds nothing.
  EXPECT_EQ(lanzador::_ruta_registro("chrome.exe"), std::nullopt);
  fs::remove_all(dir);
}

TEST(Navegador, ExpandeVariablesYDejaLasQueNoExisten) {
  setenv("VZ_BASE", "C:\\Prog", 1);
  unsetenv("VZ_NADA");
  // Each pair of percent signs around a known name is replaced, while an unknown name keeps its
  // signs. In the third case the unknown variable is copied whole and the one right after it is
  // still expanded. A lone "%" and an empty "%%" stay as they are.
  struct Caso {
    const char* entrada;
    const char* salida;
  } casos[] = {
      {"%VZ_BASE%\\x.exe", "C:\\Prog\\x.exe"},
      {"%VZ_NADA%\\x.exe", "%VZ_NADA%\\x.exe"},
      {"%VZ_NADA%%VZ_BASE%", "%VZ_NADA%C:\\Prog"},
      {"sin variables", "sin variables"},
      {"100%", "100%"},
      {"%%", "%%"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(plataforma::expandir_entorno(c.entrada), c.salida) << c.entrada;
}

TEST(AbrirVentana, LanzaElNavegadorConUnSoloArgumentoApp) {
  const auto dir = carpeta_temporal("abrir");
  const auto nav = dir / "chromium";
  // The fake browser writes each argument on a line of its own into a file next to itself, so the
  // lines show how many arguments it received.
  escribir(nav, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
  fs::permissions(nav, fs::perms::owner_all);
  setenv("PATH", dir.c_str(), 1);
  unsetenv("QUORBEL_NO_BROWSER");
  lanzador::abrir_ventana("http://localhost:5007");
  ASSERT_TRUE(prueba::esperar_que([&] { return fs::exists(dir / "chromium.args"); }, 5s));
  // The shell creates the output file before printf fills it, so the file can exist and still be
  // empty. This second wait covers that gap.
  prueba::esperar_que([&] { return !leer(dir / "chromium.args").empty(); }, 2s);
  EXPECT_EQ(leer(dir / "chromium.args"), "--app=http://localhost:5007\n");
  // QUORBEL_NO_BROWSER=1: no window at all.
  fs::remove(dir / "chromium.args");
  setenv("QUORBEL_NO_BROWSER", "1", 1);
  lanzador::abrir_ventana("http://localhost:5007");
  // The browser starts detached, so its absence can be checked only after giving it time to
  // appear.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(dir / "chromium.args"));
  fs::remove_all(dir);
}

TEST(IniciarSeparado, InformaDeUnProgramaQueNoArranca) {
  std::string error;
  // Although the program runs detached, a failed start must still reach the caller, as a false
  // result and a message in the string.
  EXPECT_FALSE(plataforma::iniciar_separado("/no/existe/programa", {"x"}, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
