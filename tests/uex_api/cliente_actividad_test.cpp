// The activity marker, the operations registry behind /api/actividad, and the
// availability vocabulary.
#include <thread>

#include "cliente_fixture.h"
#include "uex_api/vocabularios.h"

namespace prueba_uex {
namespace {

TEST_F(ClienteUexTest, ProgresoRedondeoYRecientes) {
  {
    auto op = uex_api::operacion("Sincronizando anuncios con UEX", 8);
    EXPECT_EQ(op->id(), 1);
    op.avanzar();
    auto sin_total = uex_api::operacion("Sin total");
    auto total_cero = uex_api::operacion("Total cero", 0);
    json e = uex_api::estado_operaciones();
    ASSERT_EQ(e["activas"].size(), 3u);
    EXPECT_EQ(e["activas"][0], json({{"nombre", "Sincronizando anuncios con UEX"},
                                     {"progreso", 12},  // 12.5 goes to the even 12
                                     {"detalle", "1/8"}}));
    EXPECT_EQ(e["activas"][1]["progreso"], nullptr);
    EXPECT_EQ(e["activas"][2]["detalle"], nullptr);
    // Phases: the total changes, progress is not capped.
    op->fijar_total(2);
    op.avanzar(2);
    op->fijar_nombre("Archivando mensajes: ORC");
    e = uex_api::estado_operaciones();
    EXPECT_EQ(e["activas"][0]["progreso"], 150);
    EXPECT_EQ(e["activas"][0]["detalle"], "3/2");
    EXPECT_EQ(e["activas"][0]["nombre"], "Archivando mensajes: ORC");
  }
  json e = uex_api::estado_operaciones();
  EXPECT_TRUE(e["activas"].empty());
  ASSERT_EQ(e["recientes"].size(), 3u);

  // The recent list keeps five, newest first, with whole seconds since the end.
  for (int i = 1; i <= 6; ++i) {
    try {
      auto op = uex_api::operacion("op" + std::to_string(i));
      reloj_->avanzar(1.6);
      if (i == 6) throw std::runtime_error("falla");  // an exception still finishes it
    } catch (const std::runtime_error&) {
    }
  }
  reloj_->avanzar(0.5);
  e = uex_api::estado_operaciones();
  ASSERT_EQ(e["recientes"].size(), 5u);
  EXPECT_EQ(e["recientes"][0], json({{"nombre", "op6"}, {"hace", 0}}));
  EXPECT_EQ(e["recientes"][1], json({{"nombre", "op5"}, {"hace", 2}}));  // 2.1 s
  EXPECT_EQ(e["recientes"][4]["nombre"], "op2");
  EXPECT_EQ(uex_api::operacion("siguiente")->id(), 10);  // ids are never reused
}

TEST_F(ClienteUexTest, MarcadorDeActividadDuranteUnaLlamada) {
  Fallo lento = Fallo::json_status(200, {{"status", "ok"}, {"data", 1}});
  lento.espera_ms = 600;
  servicio_.programar(H::UexApi1, lento);
  EXPECT_FALSE(uex_api::actividad_json()["analizando"]);
  std::thread t([this] { cliente()._request("GET", "categories"); });
  bool visto = false;
  for (int i = 0; i < 100 && !visto; ++i) {
    visto = uex_api::actividad_json()["analizando"].get<bool>();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  t.join();
  EXPECT_TRUE(visto);
  json a = uex_api::actividad_json();
  EXPECT_EQ(
      a,
      json({{"analizando", false}, {"operaciones", json::array()}, {"recientes", json::array()}}));
  // A failure leaves the count balanced, and one call counts once for all bases.
  todas_caidas();
  EXPECT_THROW(cliente().get_user(), uex_api::TransporteError);
  EXPECT_EQ(uex_api::llamadas_en_curso(), 0);
}

TEST(Vocabularios, NormalizarDisponibilidad) {
  struct {
    const char* entrada;
    const char* esperado;
  } casos[] = {
      {"  immediate ", "immediate"},
      {"LISTO PARA RECOGER", "ready_pickup"},
      {"Bajo demanda", "on_demand"},
      {"pre-pedido", "pre_order"},
      {"en curso", "in_progress"},
      {"algo que escribí hace tiempo", "ready_pickup"},
      {"   ", ""},
      {"", ""},
      {"Immediate", "ready_pickup"},  // slugs are exact; only labels ignore case
  };
  for (const auto& c : casos)
    EXPECT_EQ(uex_api::normalizar_disponibilidad(c.entrada), c.esperado) << c.entrada;
  EXPECT_EQ(uex_api::etiqueta_disponibilidad("scheduled"), "Programada");
  EXPECT_EQ(uex_api::SOURCES.front(), "");
  EXPECT_EQ(uex_api::LANGUAGES.size(), 8u);
}

}  // namespace
}  // namespace prueba_uex
