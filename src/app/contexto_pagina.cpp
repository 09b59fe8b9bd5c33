#include "app/aplicacion.h"
#include "app/subsistemas.h"
#include "version/version.h"

namespace app {

void registrar_contexto_pagina(Aplicacion& app) {
  // inject_msg_badge: the keys every page receives. The message, sales and
  // organisation subsystems fill them in; until then they hold neutral values.
  app.web().procesador_contexto("inject_msg_badge", [](web::Contexto& ctx, web::json& datos) {
    datos["msg_unread"] = 0;
    datos["msg_away"] = false;
    datos["ventas_pendientes"] = 0;
    datos["org_estado"] = web::json::object();
    datos["org_acceso"] = web::json::object();
    datos["seccion_actual"] = ctx.ruta != nullptr ? ctx.ruta->seccion : "";
    datos["es_auditor_local"] = false;
    datos["modo_escucha"] = false;
    datos["app_version"] = std::string(version::VERSION);
  });
  // The navigation bar of the base layout.
  app.web().procesador_contexto("navegacion", [&app](web::Contexto& ctx, web::json& datos) {
    web::json entradas = web::json::array();
    for (const auto& e : app.navegacion()) {
      const bool activa =
          ctx.req.path == e.url || (e.url != "/" && ctx.req.path.rfind(e.url + "/", 0) == 0);
      entradas.push_back({{"etiqueta", e.etiqueta}, {"url", e.url}, {"activa", activa}});
    }
    datos["navegacion"] = entradas;
  });
}

}  // namespace app
