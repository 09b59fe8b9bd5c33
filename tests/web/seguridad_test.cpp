// The security baseline over real sockets: Host check, Origin/Referer and CSRF
// on state-changing requests, the session cookie, traversal, oversize bodies.
#include <atomic>

#include "web/marco_prueba.h"
#include "web/sesion.h"

namespace {

using prueba::get;
using prueba::pedir;

// Starts every test with a running server that has a landing page and one state-changing route.
// The handler counts its runs, so a test can tell a request that was refused before the handler
// from one that only got an error status.
class Seguridad : public prueba::MarcoWeb {
 protected:
  void SetUp() override {
    // The base SetUp creates app_, so it must come first; arrancar comes last, when both routes
    // are registered.
    MarcoWeb::SetUp();
    app_->get("/", [](web::Contexto& c) { c.pagina("prueba.html", {{"titulo", "T"}}); });
    app_->post("/guardar", [this](web::Contexto& c) {
      ++guardados_;
      // The angle brackets let a later test see that flash text is escaped in the page.
      c.flash("success", "Guardado <ok>");
      c.redirigir("/");
    });
    arrancar();
  }

  // A session cookie and its CSRF token, as the landing page hands them out.
  std::pair<std::string, std::string> sesion() {
    const auto r = get(puerto(), "/");
    const std::string cookie = r.cabecera("set-cookie");
    // Keeps only name=value, the part before the first semicolon, which is what a Cookie header
    // sends back.
    const std::string valor = cookie.substr(0, cookie.find(';'));
    const auto marca = r.cuerpo.find("name=\"csrf-token\" content=\"");
    // The marker text is 27 characters long, so the token starts right after its opening quote; it
    // is 64 characters.
    const std::string token = r.cuerpo.substr(marca + 27, 64);
    return {valor, token};
  }

  // Atomic because the handler increments it on the server's side while the test reads it.
  std::atomic<int> guardados_{0};
};

TEST_F(Seguridad, HostAjenoRechazado) {
  const std::string p = std::to_string(puerto());
  struct Caso {
    std::string host;
    int estado;
  } casos[] = {
      {"127.0.0.1:" + p, 200}, {"localhost:" + p, 200},      {"LOCALHOST:" + p, 200},
      {"[::1]:" + p, 200},     {"evil.example:" + p, 403},   {"localhost", 403},
      {"localhost:1", 403},    {"127.0.0.1.evil:" + p, 403}, {"", 403},
  };
  for (const auto& c : casos) {
    const auto r = pedir(puerto(), "GET", "/", "", "", c.host);
    EXPECT_EQ(r.estado, c.estado) << "Host: " << c.host;
    if (c.estado == 403) {
      EXPECT_NE(r.cuerpo.find("el anfitrión no es VANTORIX"), std::string::npos);
      EXPECT_EQ(r.cabecera("cache-control"), "") << "no hook registered here";
    }
  }
  // A foreign Host can't reach a state-changing handler either.
  const auto [cookie, token] = sesion();
  // Cookie and token are valid here, and Origin agrees with Host, so a check that only compared
  // those two with each other would let the request through.
  const auto r = pedir(puerto(), "POST", "/guardar",
                       "Cookie: " + cookie + "\r\nOrigin: http://evil.example:" + p +
                           "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                       "csrf_token=" + token, "evil.example:" + p);
  EXPECT_EQ(r.estado, 403);
  EXPECT_EQ(guardados_, 0);
}

// Cookie, origin and token must all fit together, and each refused case spoils or leaves out one
// of them. The referer case puts ".evil" after the right port, which a plain prefix comparison
// would accept. The three accepted cases show that Referer can stand in for Origin, and the
// X-CSRF-Token header for the form field.
TEST_F(Seguridad, PostCruzadoOSinTokenRechazado) {
  const auto [cookie, token] = sesion();
  const std::string p = std::to_string(puerto());
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  struct Caso {
    std::string nombre;
    std::string cabeceras;
    std::string cuerpo;
    int estado;
  } casos[] = {
      {"origen ajeno", "Cookie: " + cookie + "\r\nOrigin: http://evil.example\r\n" + form,
       "csrf_token=" + token, 403},
      {"origen null", "Cookie: " + cookie + "\r\nOrigin: null\r\n" + form, "csrf_token=" + token,
       403},
      {"otro puerto", "Cookie: " + cookie + "\r\nOrigin: http://localhost:1\r\n" + form,
       "csrf_token=" + token, 403},
      {"sin origen ni referer", "Cookie: " + cookie + "\r\n" + form, "csrf_token=" + token, 403},
      {"referer ajeno",
       "Cookie: " + cookie + "\r\nReferer: http://localhost:" + p + ".evil/\r\n" + form,
       "csrf_token=" + token, 403},
      {"sin token", "Cookie: " + cookie + "\r\nOrigin: " + origen() + "\r\n" + form, "a=b", 403},
      {"token de otra sesion", "Origin: " + origen() + "\r\n" + form, "csrf_token=" + token, 403},
      {"token equivocado", "Cookie: " + cookie + "\r\nOrigin: " + origen() + "\r\n" + form,
       "csrf_token=" + std::string(64, '0'), 403},
      {"propio con formulario", "Cookie: " + cookie + "\r\nOrigin: " + origen() + "\r\n" + form,
       "csrf_token=" + token, 302},
      {"propio por referer",
       "Cookie: " + cookie + "\r\nReferer: http://127.0.0.1:" + p + "/ajustes\r\n" + form,
       "csrf_token=" + token, 302},
      {"propio por cabecera del script",
       "Cookie: " + cookie + "\r\nOrigin: " + origen() + "\r\nX-CSRF-Token: " + token + "\r\n",
       "{}", 302},
  };
  int esperados = 0;
  for (const auto& c : casos) {
    const auto r = pedir(puerto(), "POST", "/guardar", c.cabeceras, c.cuerpo);
    EXPECT_EQ(r.estado, c.estado) << c.nombre;
    if (c.estado == 302) ++esperados;
    // The running count shows that a 403 never reached the handler and that each 302 ran it
    // exactly once.
    EXPECT_EQ(guardados_, esperados) << c.nombre;
  }
}

TEST_F(Seguridad, CookieFirmadaConFlashDeUnSoloUso) {
  auto [cookie, token] = sesion();
  const auto primera = get(puerto(), "/");
  const std::string set = primera.cabecera("set-cookie");
  EXPECT_NE(set.find("HttpOnly"), std::string::npos);
  EXPECT_NE(set.find("SameSite=Lax"), std::string::npos);
  EXPECT_NE(set.find("Path=/"), std::string::npos);

  auto r = pedir(puerto(), "POST", "/guardar",
                 "Cookie: " + cookie + "\r\nOrigin: " + origen() +
                     "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
                 "csrf_token=" + token);
  ASSERT_EQ(r.estado, 302);
  // The flash message travels in the session cookie, so the cookie from the POST's response has to
  // be sent with the next request.
  const std::string con_flash =
      r.cabecera("set-cookie").substr(0, r.cabecera("set-cookie").find(';'));
  r = get(puerto(), "/", "Cookie: " + con_flash + "\r\n");
  EXPECT_NE(r.cuerpo.find("flash-success"), std::string::npos);
  EXPECT_NE(r.cuerpo.find("Guardado &lt;ok&gt;"), std::string::npos);
  EXPECT_NE(r.cuerpo.find(token), std::string::npos) << "same session, same token";
  // Showing the message uses it up: this response sets a new cookie without it, and the next page
  // must not show it again.
  const std::string consumida =
      r.cabecera("set-cookie").substr(0, r.cabecera("set-cookie").find(';'));
  r = get(puerto(), "/", "Cookie: " + consumida + "\r\n");
  EXPECT_EQ(r.cuerpo.find("flash-success"), std::string::npos);

  // A cookie whose content was changed is not believed: a new session starts.
  std::string falsa = con_flash;
  // Flips one bit in the third character of the cookie's value, so the content no longer matches
  // its signature.
  falsa[falsa.find('=') + 3] ^= 1;
  r = get(puerto(), "/", "Cookie: " + falsa + "\r\n");
  EXPECT_EQ(r.cuerpo.find("flash-success"), std::string::npos);
  EXPECT_EQ(r.cuerpo.find(token), std::string::npos);
}

TEST(Sesion, FirmaYLectura) {
  // The non-ASCII letter and the angle brackets check that flash text survives signing and reading
  // unchanged.
  web::Sesion s{"abc", {{"error", "ñ <x>"}}, true};
  const std::string firmada = web::firmar_sesion(s, "clave");
  const auto leida = web::leer_sesion(firmada, "clave");
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->csrf, "abc");
  EXPECT_EQ(leida->flashes, s.flashes);
  EXPECT_FALSE(web::leer_sesion(firmada, "otra"));
  EXPECT_FALSE(web::leer_sesion(firmada, ""));
  EXPECT_FALSE(web::leer_sesion("basura", "clave"));
  // Even one extra character after a valid signed text makes the whole text unreadable.
  EXPECT_FALSE(web::leer_sesion(firmada + "x", "clave"));
  EXPECT_EQ(web::hex_aleatorio().size(), 64u);
  EXPECT_NE(web::hex_aleatorio(), web::hex_aleatorio());
}

TEST_F(Seguridad, RecorridosFueraDeLaCarpetaNoSirvenNada) {
  // Plain and percent-encoded ways out of static/: %2e is a dot, %2f a slash, %5c a backslash and
  // %00 a null byte. In the last entry three steps up from naves/data lead to the folder that
  // holds secreto.txt.
  const char* rutas[] = {
      "/static/../secreto.txt",
      "/static/%2e%2e/secreto.txt",
      "/static/%2E%2E/secreto.txt",
      "/static/..%2fsecreto.txt",
      "/static/..%2Fsecreto.txt",
      "/static/..%5csecreto.txt",
      "/static/%2e%2e%5csecreto.txt",
      "/static/naves/../../secreto.txt",
      "/static/naves%2f..%2f..%2fsecreto.txt",
      "/static//etc/passwd",
      "/static/%2fetc%2fpasswd",
      "/static/./../secreto.txt",
      "/static/estilo.css%00.png",
      "/static/naves/data/%2e%2e/%2e%2e/%2e%2e/secreto.txt",
  };
  for (const char* ruta : rutas) {
    const auto r = get(puerto(), ruta);
    // Either status will do, since a malformed path may be refused before any file is looked up;
    // what counts is that no file content comes back.
    EXPECT_TRUE(r.estado == 400 || r.estado == 404) << ruta << " -> " << r.estado;
    EXPECT_EQ(r.cuerpo.find("SECRETO"), std::string::npos) << ruta;
    EXPECT_EQ(r.cuerpo.find("root:"), std::string::npos) << ruta;
  }
  // A link inside the folder that leads out of it is refused too.
  std::filesystem::create_symlink(raiz_ / "secreto.txt", raiz_ / "static" / "enlace.txt");
  EXPECT_EQ(get(puerto(), "/static/enlace.txt").estado, 404);
  // An ordinary file is still served, so the refusals above do not come from a static route that
  // answers nothing.
  EXPECT_EQ(get(puerto(), "/static/estilo.css").cuerpo, "body{}");
}

TEST_F(Seguridad, CuerpoDemasiadoGrandeRechazado) {
  const auto [cookie, token] = sesion();
  const std::string cabeceras = "Cookie: " + cookie + "\r\nOrigin: " + origen() +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\n";
  // With 4096 filler characters the body is 4180 bytes, over the fixture's limit of 1024. Cookie,
  // origin and token are valid, so size is the only reason left to refuse it.
  const std::string cuerpo = "csrf_token=" + token + "&relleno=" + std::string(4096, 'a');
  const auto r = pedir(puerto(), "POST", "/guardar", cabeceras, cuerpo);
  EXPECT_EQ(r.estado, 413);
  EXPECT_NE(r.cuerpo.find("Petición demasiado grande"), std::string::npos);
  EXPECT_EQ(guardados_, 0);
  // The server is still fine afterwards.
  EXPECT_EQ(get(puerto(), "/").estado, 200);
}

}  // namespace
