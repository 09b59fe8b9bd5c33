// The process-wide translator reads its settings from config.json on every call.
#include "translate/ajustes_config.h"
#include "entorno_traduccion.h"
#include "storage/config.h"

namespace prueba {
namespace {

TEST_F(EntornoTraduccion, GlobalTranslatorFollowsTheSettingsFile) {
  translate::usar_configuracion();
  auto cfg = storage::load_config();
  cfg["translate_provider"] = "deepl";
  cfg["deepl_api_key"] = " clave-config:fx ";
  storage::save_config(cfg);
  EXPECT_EQ(translate::ajustes_desde_config().translate_provider, "deepl");

  EXPECT_EQ(translate::translate("hello", "es"), (translate::Entrada{"hola", "en"}));
  auto log = s.peticiones(Servicio::Deepl);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].cabecera("Authorization"), "DeepL-Auth-Key clave-config:fx");
  EXPECT_TRUE(leer_cache().contains("deepl:es:hello"));

  // Read afresh: switching to Google needs no restart.
  cfg["translate_provider"] = "google";
  storage::save_config(cfg);
  EXPECT_TRUE(translate::translate("thanks", "es"));
  EXPECT_EQ(s.peticiones(Servicio::Deepl).size(), 1u);
  EXPECT_EQ(llamadas(Servicio::Google), 1u);
}

}  // namespace
}  // namespace prueba
