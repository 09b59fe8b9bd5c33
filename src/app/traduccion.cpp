#include "app/aplicacion.h"
#include "app/subsistemas.h"
#include "translate/ajustes_config.h"

namespace app {

void registrar_traduccion(Aplicacion&) {
  // Translation reads its provider, key and cache-only switch from config.json.
  translate::usar_configuracion();
}

}  // namespace app
