// The assembled application: frame endpoints, keepalive count, the watchdog,
// the landing page, the folders made at load, both listeners.
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "app/app_prueba.h"
#include "app/carpetas.h"
#include "instalador/lanzador.h"

namespace {

using namespace std::chrono_literals;
using prueba::esperar_que;
using prueba::Flujo;
using prueba::get;
using prueba::pedir;

class App : public prueba::AppEnMarcha {
 protected:
  // Reads the count over HTTP, as a client sees it; app_->ventanas() gives it from inside.
  int ventanas_por_ping() {
    const auto r = get(puerto(), "/api/ping");
    return nlohmann::json::parse(r.cuerpo)["ventanas"].get<int>();
  }
};

TEST_F(App, PingDiceElPuertoDelHostLaVersionYLasVentanas) {
  arrancar();
  const std::string p = std::to_string(puerto());
  // The Host header says localhost, and the reply's port is compared with the one sent in it.
  const auto r = pedir(puerto(), "GET", "/api/ping", "", "", "localhost:" + p);
  ASSERT_EQ(r.estado, 200);
  const auto j = nlohmann::json::parse(r.cuerpo);
  // Comparing whole objects makes an extra or missing field fail too. The port is expected as
  // text, not as a number.
  EXPECT_EQ(j, nlohmann::json::parse(R"({"ok": true, "puerto": ")" + p +
                                     R"(", "version": "0.26.16", "ventanas": 0})"));
  EXPECT_EQ(r.cabecera("content-type"), "application/json");
  EXPECT_FALSE(r.tiene("cache-control"));
  EXPECT_FALSE(r.tiene("set-cookie")) << "the probe does no session work";
  // Just the Host header is in IPv6 form here. The colons inside the brackets must not be mistaken
  // for the one before the port.
  const auto v6 = pedir(puerto(), "GET", "/api/ping", "", "", "[::1]:" + p);
  EXPECT_EQ(nlohmann::json::parse(v6.cuerpo)["puerto"], p);
}

TEST_F(App, LasVentanasSubenYBajanConLosFlujos) {
  arrancar();
  auto una = std::make_unique<Flujo>(puerto());
  auto otra = std::make_unique<Flujo>(puerto());
  const std::string recibido = una->leer();
  EXPECT_NE(recibido.find("text/event-stream"), std::string::npos);
  // The greeting may arrive after the response head, so further short reads are made until it
  // shows up.
  EXPECT_TRUE(
      esperar_que([&] { return una->leer(100ms).find("data: ok\n\n") != std::string::npos; }, 3s));
  ASSERT_TRUE(esperar_que([&] { return ventanas_por_ping() == 2; }, 3s));
  otra->cerrar();
  // The server may need a moment to notice a closed stream, so the count is polled instead of read
  // once.
  EXPECT_TRUE(esperar_que([&] { return ventanas_por_ping() == 1; }, 5s));
  una->cerrar();
  EXPECT_TRUE(esperar_que([&] { return ventanas_por_ping() == 0; }, 5s));
  EXPECT_EQ(app_->ventanas(), 0);
}

TEST_F(App, VeinteFlujosAbiertosNoRetrasanUnaPeticion) {
  arrancar();
  std::vector<std::unique_ptr<Flujo>> flujos;
  for (int i = 0; i < 20; ++i) flujos.push_back(std::make_unique<Flujo>(puerto()));
  // All twenty streams must be registered before the requests start, otherwise the test could pass
  // with few of them open.
  ASSERT_TRUE(esperar_que([&] { return app_->ventanas() == 20; }, 5s));
  // With a fixed pool these requests would wait behind the streams for ever.
  for (const char* ruta : {"/api/ping", "/", "/static/estilo.css"}) {
    EXPECT_EQ(get(puerto(), ruta).estado, 200) << ruta;
  }
  // The requests must not have cost any stream its place.
  EXPECT_EQ(ventanas_por_ping(), 20);
}

TEST_F(App, LaPortadaUsaElLayoutConNavegacionYEstaticosVersionados) {
  arrancar();
  const auto r = get(puerto(), "/");
  ASSERT_EQ(r.estado, 200);
  EXPECT_EQ(r.cabecera("cache-control"), "no-cache");
  EXPECT_NE(r.cuerpo.find("<nav class=\"barra\""), std::string::npos);
  EXPECT_NE(r.cuerpo.find("class=\"activa\""), std::string::npos);
  EXPECT_NE(r.cuerpo.find("Bienvenido a VANTORIX"), std::string::npos);
  EXPECT_NE(r.cuerpo.find("<title>Inicio · VANTORIX</title>"), std::string::npos);
  const auto v = web::v_static(rutas::recursos() / "static", "estilo.css");
  // v_static gives 0 for a missing file, and the page would then carry the same 0. This check
  // keeps the next one from passing on such a match.
  EXPECT_GT(v, 0);
  EXPECT_NE(r.cuerpo.find("/static/estilo.css?v=" + std::to_string(v)), std::string::npos);
  EXPECT_NE(r.cuerpo.find("name=\"csrf-token\""), std::string::npos);
  EXPECT_EQ(get(puerto(), "/static/app.js").estado, 200);
}

TEST_F(App, AlCargarCreaSusCarpetasYLaClaveDeSesion) {
  // Made before arrancar(), so loading meets a folder that is already there.
  std::filesystem::create_directory(datos_ / "uploads");  // an existing one is fine
  arrancar();
  EXPECT_TRUE(std::filesystem::is_directory(datos_ / "uploads"));
  EXPECT_TRUE(std::filesystem::is_directory(datos_ / "fotos_items"));
  // These two folders must not appear just because the application was loaded.
  EXPECT_FALSE(std::filesystem::exists(datos_ / "modelos_items"));
  EXPECT_FALSE(std::filesystem::exists(datos_ / "actualizaciones"));
  EXPECT_EQ(app::UPLOAD_DIR(), datos_ / "uploads");
  // The session key is made once per installation and survives a restart.
  const auto r1 = get(puerto(), "/");
  const std::string cookie =
      r1.cabecera("set-cookie").substr(0, r1.cabecera("set-cookie").find(';'));
  // The first application is stopped and destroyed before the second opens the same data folder.
  app_->parar();
  app_.reset();
  arrancar();
  const auto r2 = get(puerto(), "/", "Cookie: " + cookie + "\r\n");
  EXPECT_FALSE(r2.tiene("set-cookie")) << "the old cookie is still valid";
}

TEST_F(App, TambienEscuchaEnIpv6) {
  arrancar();
  // IPv6 uses the port number that the first listener was given.
  app_->escuchar_tambien_ipv6(puerto());
  try {
    const auto r =
        pedir(puerto(), "GET", "/api/ping", "", "", "[::1]:" + std::to_string(puerto()), true);
    EXPECT_EQ(r.estado, 200);
  } catch (const std::exception&) {
    // An exception from the request becomes a skip, while a reply with a wrong status still fails
    // the test.
    GTEST_SKIP() << "no IPv6 loopback here";
  }
}

TEST_F(App, ElVigilanteTerminaSinVentanasYNuncaConUnaAbierta) {
  // Atomic because the callback can run on a thread other than the test's.
  std::atomic<int> terminado{0};
  opciones_.app_mode = true;
  opciones_.gracia = 300ms;
  opciones_.intervalo = 50ms;
  opciones_.sin_ventanas = 300ms;
  opciones_.terminar = [&] { ++terminado; };
  arrancar();
  auto flujo = std::make_unique<Flujo>(puerto());
  ASSERT_TRUE(esperar_que([&] { return app_->ventanas() == 1; }, 3s));
  // Grace and limit add up to 600 ms, so this wait is twice what the watchdog would need if it
  // ignored the open window.
  std::this_thread::sleep_for(1200ms);  // well past grace + limit
  EXPECT_EQ(terminado, 0);
  // Taken before closing, so the measured span can't come out shorter than the real one.
  const auto cierre = std::chrono::steady_clock::now();
  flujo->cerrar();
  ASSERT_TRUE(esperar_que([&] { return terminado == 1; }, 5s));
  // Not before the limit has passed since the last window went away.
  EXPECT_GE(std::chrono::steady_clock::now() - cierre, 300ms);
}

TEST_F(App, ElVigilanteNoCorreFueraDelModoAplicacion) {
  std::atomic<int> terminado{0};
  // With zero grace and a zero limit a running watchdog would end the program almost at once. 300
  // ms covers about fifteen intervals, so silence shows that the mode keeps it off.
  opciones_.app_mode = false;
  opciones_.gracia = 0ms;
  opciones_.intervalo = 20ms;
  opciones_.sin_ventanas = 0ms;
  opciones_.terminar = [&] { ++terminado; };
  arrancar();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(terminado, 0);
}

TEST_F(App, TrasActualizarNoAbreOtraVentanaSiLaViejaVuelve) {
  arrancar();
  lanzador::EsperaVentana rapida{100, 20ms, 40, 20ms};
  std::vector<std::string> abiertas;
  // Records the addresses instead of opening a browser.
  auto abrir = [&](const std::string& url) { abiertas.push_back(url); };
  // Without an update: a window once the server answers.
  lanzador::abrir_cuando_listo(*app_, puerto(), false, rapida, abrir);
  ASSERT_EQ(abiertas, (std::vector<std::string>{"http://localhost:" + std::to_string(puerto())}));
  // After an update with no reconnection: a window after the checks.
  lanzador::abrir_cuando_listo(*app_, puerto(), true, rapida, abrir);
  EXPECT_EQ(abiertas.size(), 2u);
  // After an update whose old window reconnected: none.
  Flujo vieja(puerto());
  // The stream has to be counted before the launcher looks, or it would find no window and open
  // one.
  ASSERT_TRUE(esperar_que([&] { return app_->ventanas() == 1; }, 3s));
  lanzador::abrir_cuando_listo(*app_, puerto(), true, rapida, abrir);
  // Still the two from the earlier calls.
  EXPECT_EQ(abiertas.size(), 2u);
}

}  // namespace
