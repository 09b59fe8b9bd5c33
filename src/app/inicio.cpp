/*
 * Registers the root page and its navigation entry; the window count and data folder are read at
 * each request, not at registration.
 */
#include "app/aplicacion.h"
#include "app/subsistemas.h"
#include "rutas/rutas.h"

namespace app {

void registrar_inicio(Aplicacion& app) {
  app.agregar_navegacion({"Inicio", "/", ""});
  app.web().get("/", [&app](web::Contexto& ctx) {
    ctx.pagina("inicio.html", {{"titulo", "Inicio"},
                               {"ventanas", app.ventanas()},
                               {"carpeta_datos", rutas::datos().string()}});
  });
}

}  // namespace app
