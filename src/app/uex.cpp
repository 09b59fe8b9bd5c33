#include "app/aplicacion.h"
#include "app/subsistemas.h"
#include "uex_api/actividad.h"

namespace app {

void registrar_uex(Aplicacion& app) {
  // Polled by the window's activity indicator: always fresh, never cached.
  app.web().get("/api/actividad", [](web::Contexto& ctx) {
    ctx.responder_json(uex_api::actividad_json());
    ctx.res.set_header("Cache-Control", "no-store");
  });
}

}  // namespace app
