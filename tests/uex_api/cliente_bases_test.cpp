// Base failover, the ten-minute preference window, the outage breaker and the
// read time-out, over real loopback against the substitute API.
#include "cliente_fixture.h"

namespace prueba_uex {
namespace {

using uex_api::estado_bases;

TEST_F(ClienteUexTest, PrimariaRechazadaCuestaUnIntentoYLaSecundariaManda600Segundos) {
  peer_->fijar_categorias(json::array({{{"id", 1}, {"name", "Armor"}, {"type", "item"}}}));
  servicio_.programar(H::UexApi1, Fallo::rechazar());
  auto c = cliente();

  EXPECT_EQ(c._request("GET", "categories").size(), 1u);
  EXPECT_EQ(bases_intentadas(), (std::vector<int>{1, 2}));
  EXPECT_EQ(anotador_->intentos()[0].resultado, Resultado::Conexion);
  EXPECT_EQ(estado_bases().base_activa_idx, 1);

  // Inside the window every call goes straight to the secondary, and successes
  // there do not stretch the window.
  anotador_->olvidar();
  reloj_->avanzar(300);
  c._request("GET", "categories");
  reloj_->avanzar(299);
  c._request("GET", "categories");
  EXPECT_EQ(bases_intentadas(), (std::vector<int>{2, 2}));

  // At 600 s the primary is tried first again; still down, so the rotation moves
  // to the secondary and opens a new window.
  anotador_->olvidar();
  reloj_->avanzar(1);
  c._request("GET", "categories");
  EXPECT_EQ(bases_intentadas(), (std::vector<int>{1, 2}));
  EXPECT_DOUBLE_EQ(estado_bases().base_activa_hasta, reloj_->ahora() + 600);

  // The primary comes back: after the new window it answers and keeps the place.
  servicio_.limpiar_fallos(H::UexApi1);
  anotador_->olvidar();
  reloj_->avanzar(600);
  c._request("GET", "categories");
  c._request("GET", "categories");
  EXPECT_EQ(bases_intentadas(), (std::vector<int>{1, 1}));
  EXPECT_EQ(estado_bases().base_activa_idx, 0);
}

TEST_F(ClienteUexTest, RotacionDesdeLaPreferidaVuelveAlPrincipio) {
  // Preferred base 2 (the secondary) down as well: the order is 2, 3, 1.
  servicio_.programar(H::UexApi1, Fallo::rechazar());
  auto c = cliente();
  c._request("GET", "categories");
  ASSERT_EQ(estado_bases().base_activa_idx, 1);
  servicio_.limpiar_fallos(H::UexApi1);
  servicio_.programar(H::UexApi2, Fallo::rechazar());
  servicio_.programar(H::UexWeb, Fallo::rechazar());
  anotador_->olvidar();
  c._request("GET", "categories");
  EXPECT_EQ(bases_intentadas(), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(estado_bases().base_activa_idx, 0);
  // The third base is the website host's /api/2.0.
  EXPECT_EQ(anotador_->intentos()[1].peticion.url,
            servicio_.raiz(H::UexWeb) + "/api/2.0/categories/");
}

TEST_F(ClienteUexTest, SinNingunaBaseElInterruptorSeAbre45SegundosSinTrafico) {
  todas_caidas();
  auto c = cliente();
  try {
    c._request("GET", "categories");
    FAIL() << "se esperaba un error de transporte";
  } catch (const uex_api::TransporteError& e) {
    EXPECT_TRUE(e.es_conexion()) << e.what();
  }
  EXPECT_EQ(bases_intentadas(), (std::vector<int>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(estado_bases().api_caida_hasta, reloj_->ahora() + 45);

  // The hosts come back, but the breaker still answers for 45 s without a
  // single attempt and without counting activity.
  servicio_.limpiar_fallos();
  anotador_->olvidar();
  for (double t : {0.0, 20.0, 24.9}) {
    reloj_->avanzar(t);
    try {
      c.get_user();
      FAIL() << "se esperaba api_caida";
    } catch (const uex_api::UexApiError& e) {
      EXPECT_STREQ(e.what(), "UEX no responde (reintento automático en unos segundos)");
      EXPECT_EQ(e.status, "api_caida");
      EXPECT_FALSE(e.http_status.has_value());
    }
  }
  EXPECT_TRUE(anotador_->intentos().empty());
  EXPECT_EQ(
      servicio_.contar(H::UexApi1) + servicio_.contar(H::UexApi2) + servicio_.contar(H::UexWeb),
      0u);
  EXPECT_EQ(uex_api::llamadas_en_curso(), 0);

  // No half-open probe: at 45 s the next call simply tries the bases again.
  reloj_->avanzar(0.1);
  EXPECT_EQ(c.get_user()["username"], PeerUexApi::DEMO_USUARIO);
  EXPECT_EQ(bases_intentadas(), (std::vector<int>{1}));
}

TEST_F(ClienteUexTest, TiempoDeLecturaAgotadoNoPruebaOtraBaseNiAbreElInterruptor) {
  servicio_.programar(H::UexApi1, Fallo::silencio(10000));
  auto c = cliente();
  try {
    c._request("GET", "categories", {}, std::nullopt, uex_api::Tiempos{5, 0.4});
    FAIL() << "se esperaba un tiempo de lectura agotado";
  } catch (const uex_api::TransporteError& e) {
    EXPECT_TRUE(e.es_tiempo_lectura()) << e.what();
  }
  EXPECT_EQ(bases_intentadas(), (std::vector<int>{1}));
  EXPECT_EQ(servicio_.contar(H::UexApi2), 0u);
  EXPECT_EQ(servicio_.contar(H::UexWeb), 0u);
  EXPECT_EQ(estado_bases().api_caida_hasta, 0);
  EXPECT_EQ(estado_bases().base_activa_idx, 0);
  EXPECT_EQ(uex_api::llamadas_en_curso(), 0);
  servicio_.limpiar_fallos();
}

TEST_F(ClienteUexTest, LaEsperaDeUnaRespuestaLentaNoEsTiempoAgotado) {
  // The read clock measures silence, not the whole call: an answer that comes
  // in under the read time-out after a slow connect-and-wait succeeds.
  Fallo lento = Fallo::json_status(200, {{"status", "ok"}, {"data", 7}});
  lento.espera_ms = 250;
  servicio_.programar(H::UexApi1, lento);
  EXPECT_EQ(cliente()._request("GET", "categories", {}, std::nullopt, uex_api::Tiempos{5, 2}), 7);
}

TEST_F(ClienteUexTest, UnaPaginaDeErrorEsUnaRespuestaYConservaLaBasePreferida) {
  servicio_.programar(H::UexApi1, Fallo::rechazar());
  auto c = cliente();
  c._request("GET", "categories");
  ASSERT_EQ(estado_bases().base_activa_idx, 1);
  double hasta = estado_bases().base_activa_hasta;
  servicio_.programar(H::UexApi2, Fallo::html_502());
  anotador_->olvidar();
  reloj_->avanzar(10);
  try {
    c._request("GET", "categories");
    FAIL();
  } catch (const uex_api::UexApiError& e) {
    EXPECT_STREQ(e.what(), "Respuesta no válida de la API (HTTP 502)");
    EXPECT_EQ(e.http_status, 502);
  }
  EXPECT_EQ(bases_intentadas(), (std::vector<int>{2}));
  EXPECT_EQ(estado_bases().base_activa_idx, 1);
  EXPECT_EQ(estado_bases().base_activa_hasta, hasta);
}

}  // namespace
}  // namespace prueba_uex
