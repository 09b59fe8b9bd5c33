// The request pipeline over real sockets: cache headers, hook order, error
// pages, flash messages, rendering.
#include <atomic>
#include <mutex>
#include <vector>

#include <sys/stat.h>

#include "web/estaticos.h"
#include "web/marco_prueba.h"

namespace {

using prueba::get;
using prueba::pedir;

// Gives these tests their own suite name; every test must register what it needs before arrancar.
class Marco : public prueba::MarcoWeb {};

TEST_F(Marco, CabecerasDeCacheSegunRutaYTipo) {
  // The fixture installs no after hook, so the test adds the one that it measures.
  app_->despues("_cache_control_html", web::_cache_control_html);
  app_->get("/pagina", [](web::Contexto& c) { c.pagina("prueba.html", {{"valor", "x"}}); });
  app_->get("/ir", [](web::Contexto& c) { c.redirigir("/pagina"); });
  app_->get("/api/nada", [](web::Contexto& c) { c.responder_json({{"ok", true}}); });
  app_->get("/api/propia", [](web::Contexto& c) {
    c.res.set_header("Cache-Control", "no-store");
    c.responder_json({{"ok", true}});
  });
  app_->get("/falla", [](web::Contexto&) -> void { throw std::runtime_error("roto"); });
  arrancar();
  struct Caso {
    std::string objetivo;
    int estado;
    std::string cache;  // "" = no Cache-Control at all
  } casos[] = {
      {"/static/estilo.css", 200, "public, max-age=31536000, immutable"},
      {"/static/estilo.css?v=123", 200, "public, max-age=31536000, immutable"},
      {"/static/naves/data/_meta.json", 200, "no-cache"},
      {"/static/naves/data/_meta.json?v=1", 200, "no-cache"},
      {"/static/naves/_meta.json", 404, "public, max-age=31536000, immutable"},
      {"/pagina", 200, "no-cache"},
      {"/ir", 302, "no-cache"},
      {"/no-existe", 404, "no-cache"},
      {"/falla", 500, "no-cache"},
      {"/api/nada", 200, ""},
      {"/api/propia", 200, "no-store"},
  };
  // The header follows the path, not the status: the missing /static/naves/_meta.json is a 404 and
  // still gets the immutable value, while the existing file under naves/data gets no-cache. Under
  // /api nothing is added, and a value that the handler set itself is kept.
  for (const auto& c : casos) {
    const auto r = get(puerto(), c.objetivo);
    EXPECT_EQ(r.estado, c.estado) << c.objetivo;
    EXPECT_EQ(r.cabecera("cache-control"), c.cache) << c.objetivo;
  }
}

TEST_F(Marco, LosHooksCorrenEnSuOrdenYUnoQueRespondeCortaLaPeticion) {
  // Hooks and handlers run on the server's side, not on the test's thread, so writes to the trace
  // are locked.
  std::mutex mu;
  std::vector<std::string> traza;
  auto anotar = [&](const std::string& s) {
    std::lock_guard<std::mutex> l(mu);
    traza.push_back(s);
  };
  // After hooks run in the reverse of their registration: this one is registered first and runs
  // last, as the hooks_despues check below confirms.
  app_->despues("_cache_control_html", [&](const httplib::Request& q, httplib::Response& r) {
    anotar("cache");
    web::_cache_control_html(q, r);
  });
  app_->despues("_escucha_fin",
                [&](const httplib::Request&, httplib::Response&) { anotar("escucha_fin"); });
  // The comma expression records the name and then returns false, which lets the request go on to
  // the next hook.
  app_->antes("acceso", [&](web::Contexto&) { return anotar("acceso"), false; });
  // Returning true means that the response is already written: later before hooks and the handler
  // are skipped. Only /cerrado takes that way; other paths return false.
  app_->antes("puerta", [&](web::Contexto& c) {
    anotar("puerta");
    if (c.req.path != "/cerrado") return false;
    c.redirigir("/confirmar");
    return true;
  });
  app_->antes("ultimo", [&](web::Contexto&) { return anotar("ultimo"), false; });
  app_->get("/abierto", [&](web::Contexto& c) {
    anotar("manejador");
    c.responder_json({{"ok", true}});
  });
  app_->get("/cerrado", [&](web::Contexto& c) {
    anotar("no debe correr");
    c.responder_json({{"ok", true}});
  });
  arrancar();

  EXPECT_EQ(app_->hooks_despues(),
            (std::vector<std::string>{"_escucha_fin", "_cache_control_html"}));
  EXPECT_EQ(get(puerto(), "/abierto").estado, 200);
  EXPECT_EQ(traza, (std::vector<std::string>{"acceso", "puerta", "ultimo", "manejador",
                                             "escucha_fin", "cache"}));
  traza.clear();
  // The gate's redirect ends the request, and still passes the after hooks.
  const auto r = get(puerto(), "/cerrado");
  EXPECT_EQ(r.estado, 302);
  EXPECT_EQ(r.cabecera("location"), "/confirmar");
  EXPECT_EQ(r.cabecera("cache-control"), "no-cache");
  // Neither "ultimo" nor the handler's entry appears, because the gate stopped the request; both
  // after hooks still ran.
  EXPECT_EQ(traza, (std::vector<std::string>{"acceso", "puerta", "escucha_fin", "cache"}));
  traza.clear();
  // Unknown paths pass the gates too, and the 404 the after hooks.
  EXPECT_EQ(get(puerto(), "/otra").estado, 404);
  EXPECT_EQ(traza,
            (std::vector<std::string>{"acceso", "puerta", "ultimo", "escucha_fin", "cache"}));
}

// The same failures are answered in two forms: an HTML page for ordinary paths and a JSON object
// with ok false for paths under /api, so that scripts can parse it.
TEST_F(Marco, PaginasDeErrorEnEspanolYJsonBajoApi) {
  app_->get("/falla", [](web::Contexto&) -> void { throw std::runtime_error("detalle interno"); });
  app_->get("/api/falla", [](web::Contexto&) -> void { throw std::runtime_error("x"); });
  app_->post("/solo-post", [](web::Contexto& c) { c.responder_json({{"ok", true}}); });
  arrancar();
  auto r = get(puerto(), "/no/existe");
  EXPECT_EQ(r.estado, 404);
  EXPECT_NE(r.cuerpo.find("Página no encontrada"), std::string::npos);
  EXPECT_NE(r.cabecera("content-type").find("text/html"), std::string::npos);
  // The error-grave class marks a 500 page only; a 404 must come without it, and the 500 below
  // must have it.
  EXPECT_EQ(r.cuerpo.find("error-grave"), std::string::npos);
  r = get(puerto(), "/falla");
  EXPECT_EQ(r.estado, 500);
  EXPECT_NE(r.cuerpo.find("Error interno"), std::string::npos);
  EXPECT_EQ(r.cuerpo.find("detalle interno"), std::string::npos);  // never shown
  EXPECT_NE(r.cuerpo.find("error error-grave"), std::string::npos);
  r = get(puerto(), "/api/falla");
  EXPECT_EQ(r.estado, 500);
  const auto j = nlohmann::json::parse(r.cuerpo);
  EXPECT_EQ(j["ok"], false);
  EXPECT_EQ(j["codigo"], 500);
  // The path exists but only for POST, so a GET is answered with 405 and not with 404.
  EXPECT_EQ(get(puerto(), "/solo-post").estado, 405);
  r = get(puerto(), "/api/desconocida");
  EXPECT_EQ(r.estado, 404);
  EXPECT_EQ(nlohmann::json::parse(r.cuerpo)["ok"], false);
}

// Values reach the template as JSON, which the renderer has to adapt. Each scalar in lista becomes
// one row whose own valor is that element, so 1, "<b>" and 2.5 give three <i> items. The empty
// array vacia turns on the no_vacia section, which prints its text. Markup is escaped both at the
// top level and inside rows.
TEST_F(Marco, PlantillasEscapanYAdaptanElJson) {
  app_->get("/p", [](web::Contexto& c) {
    c.res.set_content(
        c.app.plantillas().renderizar("prueba.html", {{"valor", "<script>alert(1)</script>"},
                                                      {"lista", {1, "<b>", 2.5}},
                                                      {"vacia", web::json::array()}}),
        "text/html");
  });
  arrancar();
  const auto r = get(puerto(), "/p");
  EXPECT_EQ(r.estado, 200);
  EXPECT_EQ(r.cuerpo.find("<script>"), std::string::npos);
  EXPECT_NE(r.cuerpo.find("&lt;script&gt;"), std::string::npos);
  EXPECT_NE(r.cuerpo.find("<i>1</i><i>&lt;b&gt;</i><i>2.5</i>"), std::string::npos);
  EXPECT_NE(r.cuerpo.find("<b>vacia</b>"), std::string::npos);
}

TEST_F(Marco, VersionDeEstaticosEsLaFechaDelArchivoOCero) {
  const auto css = raiz_ / "static" / "estilo.css";
  const auto antes = std::filesystem::last_write_time(css);
  // Moves the file's date back 400 days, so a version taken from the current time instead of from
  // the file would not match.
  std::filesystem::last_write_time(css, antes - std::chrono::hours(24 * 400));
  struct stat st {};
  // The expected number is read with stat because the clock of last_write_time need not count from
  // the Unix epoch.
  ASSERT_EQ(::stat(css.c_str(), &st), 0);
  EXPECT_EQ(web::v_static(raiz_ / "static", "estilo.css"), static_cast<long long>(st.st_mtime));
  EXPECT_EQ(web::v_static(raiz_ / "static", "no-existe.css"), 0);
  // The file exists, but outside the static folder, so it gets 0 just like a missing one.
  EXPECT_EQ(web::v_static(raiz_ / "static", "../secreto.txt"), 0);
  // And in a rendered page (the base layout links estilo.css and app.js).
  app_->get("/", [](web::Contexto& c) { c.pagina("prueba.html", {{"titulo", "T"}}); });
  arrancar();
  const auto r = get(puerto(), "/");
  // The closing quote in the searched text makes sure that the number ends there and is not merely
  // a prefix of a longer one.
  EXPECT_NE(r.cuerpo.find("/static/estilo.css?v=" + std::to_string(st.st_mtime) + "\""),
            std::string::npos);
  // The fixture writes no app.js into static/, hence version 0 in its link.
  EXPECT_NE(r.cuerpo.find("/static/app.js?v=0\""), std::string::npos);
}

// Reads only the first line of each real template. The comparison is exact, so a leading blank
// line, a byte order mark or a carriage return at the end would fail too. A new template must
// start with this line.
TEST(Plantillas, CadaPlantillaEmpiezaConSuLineaDeAutoescape) {
  const auto carpeta = std::filesystem::path(VANTORIX_SOURCE_DIR) / "templates";
  int vistas = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(carpeta)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::string primera;
    std::getline(in, primera);
    EXPECT_EQ(primera, "{{%AUTOESCAPE context=\"HTML\"}}") << e.path();
    ++vistas;
  }
  // Without this, an empty templates folder would pass with nothing checked.
  EXPECT_GT(vistas, 0);
}

}  // namespace
