#include "app/aplicacion.h"
#include "app/subsistemas.h"

namespace app {

void registrar_hooks_peticion(Aplicacion&) {
  // The request gates join here, each from its own subsystem and in this order
  // (a gate that answers ends the request; the later ones don't run):
  //   _exigir_acceso_org, _exigir_actualizacion, _escucha_inicio,
  //   _bloquear_hasta_confirmar_ventas
  // and then the after hook _escucha_fin, which, registered after
  // _cache_control_html, runs before it on every response.
}

}  // namespace app
