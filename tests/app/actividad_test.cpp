// /api/actividad through the assembled application: what the window polls while
// UEX calls and long operations run.
#include <nlohmann/json.hpp>

#include "app/app_prueba.h"
#include "uex_api/actividad.h"

namespace {

using prueba::get;

class Actividad : public prueba::AppEnMarcha {
 protected:
  nlohmann::json leer() {
    const auto r = get(puerto(), "/api/actividad");
    EXPECT_EQ(r.estado, 200);
    EXPECT_EQ(r.cabecera("cache-control"), "no-store");
    return nlohmann::json::parse(r.cuerpo);
  }
};

TEST_F(Actividad, MuestraLlamadasYOperacionesEnCursoYSinCache) {
  // Activity is kept per process rather than per application, so what an earlier test left has to
  // be cleared.
  uex_api::reiniciar_actividad_para_pruebas();
  arrancar();
  EXPECT_EQ(leer()["analizando"], false);
  {
    // The inner block sets how long the marker and the operation live; both are destroyed before
    // the second reading.
    uex_api::MarcadorActividad marcador;
    auto op = uex_api::operacion("Sincronizando anuncios con UEX", 4);
    op.avanzar();
    const auto j = leer();
    EXPECT_EQ(j["analizando"], true);
    // An ASSERT, because the next line indexes the first element.
    ASSERT_EQ(j["operaciones"].size(), 1u);
    EXPECT_EQ(j["operaciones"][0]["nombre"], "Sincronizando anuncios con UEX");
  }
  const auto fin = leer();
  EXPECT_EQ(fin["analizando"], false);
  EXPECT_TRUE(fin["operaciones"].empty());
  // The finished work must leave exactly one recent entry.
  ASSERT_EQ(fin["recientes"].size(), 1u);
}

}  // namespace
