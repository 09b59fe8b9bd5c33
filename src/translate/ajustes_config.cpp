/*
 * Turns the loaded configuration into translator settings and registers that conversion as the
 * global translator's source.
 */
#include "translate/ajustes_config.h"

#include "storage/config.h"

namespace translate {

Ajustes ajustes_desde_config() {
  Ajustes a;
  auto cfg = storage::load_config();
  auto texto = [&](const char* clave) {
    auto it = cfg.find(clave);
    // A missing or non-string value gives an empty setting, not an exception.
    return it != cfg.end() && it->is_string() ? it->template get<std::string>() : std::string();
  };
  a.translate_provider = texto("translate_provider");
  a.deepl_api_key = texto("deepl_api_key");
  return a;
}

void usar_configuracion() { global().fijar_ajustes(ajustes_desde_config); }

}  // namespace translate
