#pragma once
// Where the translator's settings come from in the program: config.json, read
// afresh on every translation.
#include "translate/traductor.h"

namespace translate {

// translate_provider and deepl_api_key of the current configuration.
Ajustes ajustes_desde_config();

// Points the process-wide translator at the configuration file.
void usar_configuracion();

}  // namespace translate
