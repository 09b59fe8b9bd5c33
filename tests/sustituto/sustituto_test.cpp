// The substitute services' own machinery: faults per host and the request log.
#include <gtest/gtest.h>
#include <httplib.h>

#include "sustituto.h"

namespace {

using hosts::Servicio;

// Runs the substitute hosts on local ports and checks, through a real HTTP client, how programmed
// faults behave and what the log records. Each test gets its own started instance, so faults and
// logged requests do not carry over. The services must be started before a port is asked for.
class SustitutoTest : public ::testing::Test {
 protected:
  void SetUp() override { s.iniciar(); }
  sustituto::Servicio s;
};

TEST_F(SustitutoTest, RefusedHostComesBackOnTheSamePort) {
  int puerto = s.puerto(Servicio::UexApi1);
  s.programar(Servicio::UexApi1, sustituto::Fallo::rechazar());
  httplib::Client c("127.0.0.1", puerto);
  c.set_connection_timeout(1);
  auto r = c.Get("/_nada/x");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error(), httplib::Error::Connection);
  // Other hosts still answer.
  httplib::Client otro("127.0.0.1", s.puerto(Servicio::UexApi2));
  // Any answer will do here, whatever its status.
  EXPECT_TRUE(otro.Get("/nada"));
  s.limpiar_fallos(Servicio::UexApi1);
  EXPECT_EQ(s.puerto(Servicio::UexApi1), puerto);
  // The same client connects again. The 404 for an unknown path is enough to show that the host is
  // listening.
  auto r2 = c.Get("/_nada/x");
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->status, 404);
}

TEST_F(SustitutoTest, ScriptedAnswerAppliesToItsPathAndCount) {
  auto f = sustituto::Fallo::html_502();
  f.ruta = "/_nada/categorias";
  f.veces = 1;
  s.programar(Servicio::UexApi2, f);
  httplib::Client c("127.0.0.1", s.puerto(Servicio::UexApi2));
  // A request for another path does not use up the single programmed answer.
  EXPECT_EQ(c.Get("/_nada/otra")->status, 404);
  // The query string is ignored when the path is matched.
  auto r = c.Get("/_nada/categorias?x=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 502);
  EXPECT_NE(r->body.find("Bad Gateway"), std::string::npos);
  EXPECT_EQ(c.Get("/_nada/categorias")->status, 404);  // used up
  auto log = s.peticiones(Servicio::UexApi2);
  // Requests answered by a fault are logged as well, in order of arrival, and the query is kept
  // without its question mark.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].consulta, "x=1");
}

TEST_F(SustitutoTest, SilenceEndsInAReadTimeoutAndDoesNotBlockOthers) {
  s.programar(Servicio::Google, sustituto::Fallo::silencio());
  httplib::Client c("127.0.0.1", s.puerto(Servicio::Google));
  // 0 seconds plus 300000 microseconds, that is 300 ms.
  c.set_read_timeout(0, 300000);
  auto t0 = std::chrono::steady_clock::now();
  auto r = c.Get("/translate_a/single");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.error(), httplib::Error::Read);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  httplib::Client control("127.0.0.1", s.puerto(Servicio::Google));
  // Control paths keep answering on the very host that is silent for the rest.
  EXPECT_TRUE(control.Get("/_control/peticiones"));
}

TEST_F(SustitutoTest, ControlEndpointSchedulesFaultsForAnotherHost) {
  httplib::Client c("127.0.0.1", s.puerto(Servicio::UexWeb));
  // Sent to the web host's port, while the body names the host that gets the fault.
  auto r =
      c.Post("/_control/fallos", R"({"host":"deepl","estado":429,"cuerpo":{"message":"Too many"}})",
             "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  httplib::Client d("127.0.0.1", s.puerto(Servicio::Deepl));
  auto rd = d.Post("/v2/translate", "text=a", "application/x-www-form-urlencoded");
  ASSERT_TRUE(rd);
  EXPECT_EQ(rd->status, 429);
  EXPECT_EQ(rd->body, R"({"message":"Too many"})");
}

TEST_F(SustitutoTest, EnvironmentNamesEveryServiceWithItsApiPath) {
  s.exportar_entorno();
  EXPECT_EQ(hosts::url(Servicio::UexApi1), s.raiz(Servicio::UexApi1) + "/2.0");
  // The third API base lives under the web host and so has a longer path than the first one.
  EXPECT_EQ(hosts::url(Servicio::UexApi3), s.raiz(Servicio::UexWeb) + "/api/2.0");
  EXPECT_EQ(hosts::uex_api_bases().size(), 3u);
}

}  // namespace
