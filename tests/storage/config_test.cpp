// Loading and saving the configuration file: defaults, key order, unknown keys,
// invalid files and the description-template header migration.
#include <algorithm>
#include <string>
#include <vector>

#include "config_prueba.h"
#include "hosts/hosts.h"

namespace {

// The keys of config.json in the order the file must list them.
const std::vector<std::string> kClavesEnOrden = {"secret_key",
                                                 "bearer_token",
                                                 "username",
                                                 "default_language",
                                                 "default_currency",
                                                 "default_hours_expiration",
                                                 "default_location",
                                                 "default_availability",
                                                 "default_star_system",
                                                 "default_terminal",
                                                 "description_template",
                                                 "template_enabled_default",
                                                 "is_production",
                                                 "auto_republish_enabled",
                                                 "away_mode",
                                                 "msg_templates",
                                                 "auto_welcome_enabled",
                                                 "auto_welcome_text",
                                                 "msg_away_mode",
                                                 "msg_away_since",
                                                 "msg_away_text",
                                                 "msg_translate_enabled",
                                                 "translate_provider",
                                                 "deepl_api_key",
                                                 "rebaja_dias",
                                                 "rebaja_pct",
                                                 "comision_org_pct",
                                                 "org_url",
                                                 "org_token",
                                                 "org_usuario",
                                                 "org_rol",
                                                 "org_discord_id",
                                                 "org_ultimo_envio",
                                                 "org_ultimo_yo",
                                                 "org_enviar_ventas",
                                                 "org_secciones",
                                                 "org_permisos_mapa",
                                                 "org_roles_discord",
                                                 "org_permisos_at",
                                                 "org_todas_secciones"};

// Returns the top-level keys in the order the object holds them. ordered_json keeps insertion
// order, so comparing the result with a plain list checks the sequence as well as which keys
// exist: {"b": 1, "a": 2} gives b, a.
std::vector<std::string> claves(const ordered_json& j) {
  std::vector<std::string> r;
  for (const auto& [k, v] : j.items()) r.push_back(k);
  return r;
}

// States the order rule for files with unknown keys: the known keys come first in table order and
// the others follow. It works on a copy, so the shared table stays as it is.
std::vector<std::string> con_extra(std::vector<std::string> extra) {
  std::vector<std::string> r = kClavesEnOrden;
  r.insert(r.end(), extra.begin(), extra.end());
  return r;
}

TEST_F(ConfigPrueba, SinArchivoDaCadaDefectoEnOrdenYNoEscribeNada) {
  const ordered_json cfg = storage::load_config();
  // Keys are compared apart from the values, so a reordered table and a wrong default show up as
  // different failures.
  EXPECT_EQ(claves(cfg), kClavesEnOrden);
  EXPECT_EQ(cfg, storage::DEFAULT_CONFIG());
  // A load that wrote the defaults back would leave a config.json here.
  EXPECT_TRUE(archivos_en_datos().empty());
  EXPECT_FALSE(fs::exists(claves_)) << "a load with no credentials needs no key";
}

TEST_F(ConfigPrueba, ValoresPorDefectoLiterales) {
  struct Caso {
    const char* clave;
    ordered_json valor;
  };
  // The defaults are spelled out instead of being read from DEFAULT_CONFIG, so an accidental
  // change to one of them fails the test. Five keys are not in the list: org_url, which depends on
  // the environment and has its own test, and the four long texts, which are compared with their
  // constants further down.
  const std::vector<Caso> casos = {
      {"secret_key", ""},
      {"bearer_token", ""},
      {"username", ""},
      {"default_language", "en_US"},
      {"default_currency", "UEC"},
      {"default_hours_expiration", 720},
      {"default_location", "New Babbage"},
      {"default_availability", "ready_pickup"},
      {"default_star_system", "Stanton"},
      {"default_terminal", "Landing Services - New Babbage"},
      {"template_enabled_default", true},
      {"is_production", true},
      {"auto_republish_enabled", false},
      {"away_mode", false},
      {"auto_welcome_enabled", false},
      {"msg_away_mode", false},
      {"msg_away_since", 0},
      {"msg_translate_enabled", false},
      {"translate_provider", "google"},
      {"deepl_api_key", ""},
      {"rebaja_dias", 4},
      {"rebaja_pct", 24},
      {"comision_org_pct", 10},
      {"org_token", ""},
      {"org_usuario", ""},
      {"org_rol", ""},
      {"org_discord_id", ""},
      {"org_ultimo_envio", 0},
      {"org_ultimo_yo", 0},
      {"org_enviar_ventas", true},
      {"org_secciones", ordered_json::array()},
      {"org_permisos_mapa", ordered_json::object()},
      {"org_roles_discord", ordered_json::array()},
      {"org_permisos_at", 0},
      {"org_todas_secciones", ordered_json::array()},
  };
  const ordered_json cfg = storage::load_config();
  for (const auto& c : casos) {
    EXPECT_EQ(cfg.at(c.clave), c.valor) << c.clave;
    // The json library compares numbers by value, so 720 and 720.0 count as equal. Only the type
    // check notices an integer default that has turned into a float.
    EXPECT_EQ(cfg.at(c.clave).type(), c.valor.type()) << c.clave;
  }
  EXPECT_EQ(cfg.at("description_template"), std::string(storage::DEFAULT_TEMPLATE));
  EXPECT_EQ(cfg.at("msg_templates"), std::string(storage::DEFAULT_TEMPLATES));
  EXPECT_EQ(cfg.at("auto_welcome_text"), std::string(storage::DEFAULT_WELCOME));
  EXPECT_EQ(cfg.at("msg_away_text"), std::string(storage::DEFAULT_AWAY_MSG));
  // Neither key may become a default. Other tests here use modo_escucha as an example of an
  // unknown key, and they would prove nothing if the table had it.
  EXPECT_FALSE(cfg.contains("clave_sesion"));
  EXPECT_FALSE(cfg.contains("modo_escucha"));
}

TEST_F(ConfigPrueba, OrgUrlSigueAlServidorDeLaOrganizacion) {
  const std::string defecto = storage::load_config().at("org_url");
  EXPECT_EQ(defecto, hosts::url(hosts::Servicio::Org));
  EXPECT_TRUE(defecto.starts_with("https://")) << defecto;
  setenv("QUORBEL_URL_ORG", "http://127.0.0.1:4321", 1);
  // The variable is set after the first load and the next load already sees it, so the default
  // address has to be worked out again on each load and not kept from the first one.
  EXPECT_EQ(storage::load_config().at("org_url"), "http://127.0.0.1:4321");
  // SetUp clears the variable for fixture tests, but the plain TEST cases in this program do not
  // run SetUp.
  unsetenv("QUORBEL_URL_ORG");
}

TEST_F(ConfigPrueba, TextosPorDefecto) {
  EXPECT_EQ(storage::TEMPLATE_HEADER_EN,
            "================ ENGLISH VERSION / VERSIÓN EN INGLÉS ================");
  EXPECT_EQ(storage::TEMPLATE_HEADER_ES,
            "================ SPANISH VERSION / VERSIÓN EN ESPAÑOL ================");
  const std::string plantilla(storage::DEFAULT_TEMPLATE);
  EXPECT_TRUE(plantilla.starts_with(std::string(storage::TEMPLATE_HEADER_EN) + "\n⚡ "));
  // The search text begins with a line break, so the Spanish header must start a line of its own.
  // es is the position of that break: substr(0, es) ends just before it and substr(es + 1) begins
  // at the header, so neither half gets a stray empty line.
  const auto es =
      plantilla.find(std::string("\n") + std::string(storage::TEMPLATE_HEADER_ES) + "\n⚡ ");
  // This has to stop the test, because npos + 1 wraps to 0 and the second half would then be the
  // whole template.
  ASSERT_NE(es, std::string::npos);
  EXPECT_NE(plantilla.find("⚡ Fast, Reliable & Professional Service | Verified Seller\n"),
            std::string::npos);
  // Each section: header, title, welcome, terms, blank, four "* " lines, blank,
  // protection, recording, warning, thanks ending in o7.
  for (const std::string& seccion : {plantilla.substr(0, es), plantilla.substr(es + 1)}) {
    std::vector<std::string> lineas;
    std::size_t i = 0;
    // Here i is the start of the current line and f the next line break. For "a\nb" the loop
    // stores a, moves i to 2 and ends; the last line has no break after it, so it is added once
    // the loop is done.
    for (std::size_t f; (f = seccion.find('\n', i)) != std::string::npos; i = f + 1) {
      lineas.push_back(seccion.substr(i, f - i));
    }
    lineas.push_back(seccion.substr(i));
    // Stops on a mismatch because the checks below index up to 13. The 14 lines are 4 opening
    // ones, a blank, 4 bullets, a blank and 4 closing ones.
    ASSERT_EQ(lineas.size(), 14u) << seccion;
    EXPECT_TRUE(lineas[1].starts_with("⚡"));
    EXPECT_TRUE(lineas[3].starts_with("📜"));
    EXPECT_EQ(lineas[4], "");
    for (int k = 5; k <= 8; ++k) EXPECT_TRUE(lineas[k].starts_with("* ")) << lineas[k];
    EXPECT_EQ(lineas[9], "");
    EXPECT_TRUE(lineas[10].starts_with("📷"));
    EXPECT_TRUE(lineas[12].starts_with("⚠"));
    EXPECT_TRUE(lineas[13].ends_with("o7"));
  }
  EXPECT_EQ(storage::DEFAULT_WELCOME,
            "🇬🇧 Thanks for reaching out! Please check the listing description for pickup "
            "location and trade terms. I'll reply as soon as possible. o7\n"
            "🇪🇸 ¡Gracias por tu interés! Revisa la descripción del anuncio para el punto de "
            "recogida y las condiciones. Te respondo lo antes posible. o7");
  EXPECT_EQ(storage::DEFAULT_AWAY_MSG,
            "🇬🇧 I'm currently away from the game. I'll get back to you as soon as I'm online "
            "again. Thanks for your patience! o7\n"
            "🇪🇸 Ahora mismo estoy ausente. Te respondo en cuanto vuelva a estar en línea. "
            "¡Gracias por la paciencia! o7");
  // The flags are the regional-indicator pairs GB and ES.
  EXPECT_TRUE(
      std::string(storage::DEFAULT_WELCOME).starts_with("\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7"));
  EXPECT_EQ(storage::DEFAULT_TEMPLATES,
            "[Recogida / Pickup]\n"
            "🇬🇧 Pickup at the location stated in the listing. Add me in game (same ID as UEX) "
            "and join my server when ready.\n"
            "🇪🇸 Recogida en la ubicación indicada en el anuncio. Agrégame en el juego (mismo ID "
            "que en UEX) y entra a mi servidor cuando estés listo.\n\n"
            "[Pago / Payment]\n"
            "🇬🇧 Payment upfront once we are both inside the hangar, as stated in the listing.\n"
            "🇪🇸 Pago por adelantado una vez estemos los dos dentro del hangar, como indica el "
            "anuncio.\n\n"
            "[Gracias / Thanks]\n"
            "🇬🇧 Thank you for the trade! See you in the verse, fly safe! o7\n"
            "🇪🇸 ¡Gracias por el trato! Nos vemos en el verso, ¡buen vuelo! o7");
}

TEST_F(ConfigPrueba, ArchivoConSoloUsernameGuardaTodasLasClavesEnOrdenDeTabla) {
  escribir_crudo(R"({"username": "Piloto"})");
  ordered_json cfg = storage::load_config();
  EXPECT_EQ(cfg.at("username"), "Piloto");
  // Assigning to a key that already exists keeps its place, so the expected record differs from
  // the defaults in one value and not in its order.
  ordered_json esperado = storage::DEFAULT_CONFIG();
  esperado["username"] = "Piloto";
  EXPECT_EQ(cfg, esperado);
  EXPECT_EQ(leer_crudo(), R"({"username": "Piloto"})") << "a load never rewrites the file";

  // The load has already filled in the missing keys, and the save writes the whole record, so a
  // file with one key grows to the full table.
  storage::save_config(cfg);
  const std::string crudo = leer_crudo();
  EXPECT_EQ(claves(ordered_json::parse(crudo)), kClavesEnOrden);
  // Indented by 2, non-ASCII written as it is.
  EXPECT_TRUE(crudo.starts_with("{\n  \"secret_key\": \"\",\n  \"bearer_token\": \"\",\n"))
      << crudo.substr(0, 80);
  EXPECT_NE(crudo.find("VERSIÓN EN INGLÉS"), std::string::npos);
  EXPECT_EQ(crudo.find("\\u"), std::string::npos);
}

TEST_F(ConfigPrueba, ClavesDesconocidasSobrevivenCargaYGuardadoEnSuOrden) {
  escribir_crudo(R"({
    "zeta": {"anidado": [1, 2, {"x": "ñ"}]},
    "username": "Piloto",
    "modo_escucha": true,
    "alfa": 1.5,
    "rebaja_pct": 30
  })");
  ordered_json cfg = storage::load_config();
  // Known keys move to their table places wherever the file had them, and the rest keep their file
  // order among themselves. Here username and rebaja_pct drop out of the file's sequence, which
  // leaves zeta, modo_escucha, alfa after the table.
  EXPECT_EQ(claves(cfg), con_extra({"zeta", "modo_escucha", "alfa"}));
  EXPECT_EQ(cfg.at("zeta"), ordered_json::parse(R"({"anidado": [1, 2, {"x": "ñ"}]})"));
  EXPECT_EQ(cfg.at("rebaja_pct"), 30);

  cfg["username"] = "Otro";
  storage::save_config(cfg);
  const ordered_json archivo = leer_json();
  EXPECT_EQ(claves(archivo), con_extra({"zeta", "modo_escucha", "alfa"}));
  EXPECT_EQ(archivo.at("alfa"), 1.5);
  EXPECT_EQ(archivo.at("modo_escucha"), true);
  // Loading what was just saved must give the same record, or each load and save cycle would alter
  // the user's settings a little more.
  EXPECT_EQ(storage::load_config(), cfg);
}

TEST_F(ConfigPrueba, NuloEnElArchivoReemplazaAlDefecto) {
  escribir_crudo(R"({"default_location": null, "org_secciones": null})");
  const ordered_json cfg = storage::load_config();
  // Defaults fill in only the keys that are absent. A key present with null counts as set, so code
  // that reads the record can meet null where the default is a text or a list.
  EXPECT_TRUE(cfg.at("default_location").is_null());
  EXPECT_TRUE(cfg.at("org_secciones").is_null());
  storage::save_config(cfg);
  EXPECT_TRUE(leer_json().at("default_location").is_null());
}

TEST_F(ConfigPrueba, ArchivoInvalidoDaLosDefectosSinTocarloYElSiguienteGuardadoLoReemplaza) {
  struct Caso {
    const char* nombre;
    std::string contenido;
  };
  // Covers input that does not parse and input that parses but is not an object at the top, such
  // as 42 or a list. In the UTF-8 case, 0xC3 opens a two-byte sequence and 0x28 cannot continue
  // it. The two nested cases hold 200000 characters each: one never closes, the other is
  // well-formed but far deeper than a real file. The binary case passes its length, 3 bytes plus
  // the 7 of {"a":1}, because a plain C string would end at the leading zero byte.
  const std::vector<Caso> casos = {
      {"vacío", ""},
      {"solo blancos", " \n\t "},
      {"texto", "esto no es JSON"},
      {"objeto cortado", R"({"username": "Pilo)"},
      {"coma final", R"({"username": "x",})"},
      {"lista", R"(["username", "Piloto"])"},
      {"lista de objetos", R"([{"username": "Piloto"}])"},
      {"texto JSON", R"("username")"},
      {"número", "42"},
      {"null", "null"},
      {"UTF-8 inválido", "{\"username\": \"\xC3\x28\"}"},
      {"dos objetos", R"({"username": "a"} {"username": "b"})"},
      {"anidado sin fin", std::string(200000, '[')},
      {"anidado cerrado", std::string(100000, '[') + std::string(100000, ']')},
      {"binario", std::string("\0\xFF\xFE{\"a\":1}", 10)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Each round replaces the full file that the previous round saved, so the cases do not depend
    // on their order.
    escribir_crudo(c.contenido);
    EXPECT_EQ(storage::load_config(), storage::DEFAULT_CONFIG());
    EXPECT_EQ(leer_crudo(), c.contenido) << "the invalid file is left as it is";
    EXPECT_EQ(archivos_en_datos(), std::set<std::string>{"config.json"});

    // With an unusable file the callback receives the defaults. The file therefore ends up with
    // the full table plus this one change, and nothing of the old contents is carried over.
    storage::update_config([](ordered_json& cfg) { cfg["username"] = "Piloto"; });
    ordered_json esperado = storage::DEFAULT_CONFIG();
    esperado["username"] = "Piloto";
    EXPECT_EQ(leer_json(), esperado);
    EXPECT_EQ(archivos_en_datos(), std::set<std::string>{"config.json"});
  }
}

TEST_F(ConfigPrueba, ConfigJsonQueEsCarpetaDaLosDefectos) {
  // A folder in the file's place can be neither read as a file nor overwritten by one. The load
  // falls back to the defaults, while the save has to throw so that the caller knows nothing was
  // stored.
  fs::create_directories(datos_ / "config.json");
  EXPECT_EQ(storage::load_config(), storage::DEFAULT_CONFIG());
  EXPECT_ANY_THROW(storage::save_config(storage::DEFAULT_CONFIG()));
  EXPECT_EQ(archivos_en_datos(), std::set<std::string>{"config.json"}) << "no temp file left";
}

TEST_F(ConfigPrueba, GuardarAlgoQueNoEsObjetoSeRechazaSinEscribir) {
  // A valid file is written first, so the last comparison shows that neither refused call
  // truncated it or changed its text.
  storage::save_config(storage::DEFAULT_CONFIG());
  const std::string antes = leer_crudo();
  EXPECT_THROW(storage::save_config(ordered_json::array({1, 2})), std::invalid_argument);
  // The callback gets the record by reference and can replace it altogether, so its type has to be
  // checked after the callback has run and before the file is written.
  EXPECT_THROW(storage::update_config([](ordered_json& c) { c = 5; }), std::invalid_argument);
  EXPECT_EQ(leer_crudo(), antes);
}

TEST_F(ConfigPrueba, TextoConUtf8InvalidoSeGuardaSinRomperElArchivo) {
  ordered_json cfg = storage::load_config();
  // 0xC3 opens a two-byte UTF-8 sequence, but the letter o follows, so the text is invalid. By
  // default the json library throws when it dumps such text, and one bad byte would then block
  // saving every setting.
  cfg["username"] = std::string("Pil\xC3oto");
  storage::save_config(cfg);
  // The bad byte alone becomes U+FFFD, which is EF BF BD in UTF-8, and the letters around it
  // survive. After such a save the stored name differs from the one still in memory.
  EXPECT_EQ(storage::load_config().at("username"), "Pil\xEF\xBF\xBDoto");
}

TEST(MigrarCabeceras, Casos) {
  const std::string gb = "\U0001F1EC\U0001F1E7", es = "\U0001F1EA\U0001F1F8";
  const std::string en_h(storage::TEMPLATE_HEADER_EN), es_h(storage::TEMPLATE_HEADER_ES);
  struct Caso {
    const char* nombre;
    std::string entrada;
    std::string salida;
  };
  // A line is rewritten only when it holds both the matching flag and the capitalized words, and
  // then the whole line goes, decoration included. That is why "--- flag VERSION EN ESPAÑOL ---"
  // leaves no dashes behind, and why a header ending in CRLF comes out with a bare \n. Other lines
  // keep their blanks and CRLF. A line that fits both headers becomes the English one.
  const std::vector<Caso> casos = {
      {"cabecera inglesa antigua", "=== " + gb + " ENGLISH VERSION ===\nHola", en_h + "\nHola"},
      {"cabecera española con tilde", "Texto\n" + es + " VERSIÓN EN ESPAÑOL", "Texto\n" + es_h},
      {"cabecera española sin tilde", "--- " + es + " VERSION EN ESPAÑOL ---\n", es_h + "\n"},
      {"las dos cabeceras", gb + " ENGLISH VERSION\nHi\n" + es + " VERSIÓN EN ESPAÑOL\nHola",
       en_h + "\nHi\n" + es_h + "\nHola"},
      {"palabras sin bandera", "ENGLISH VERSION\nVERSIÓN EN ESPAÑOL",
       "ENGLISH VERSION\nVERSIÓN EN ESPAÑOL"},
      {"bandera sin palabras", gb + " Welcome\n" + es + " Bienvenido",
       gb + " Welcome\n" + es + " Bienvenido"},
      {"bandera equivocada", es + " ENGLISH VERSION", es + " ENGLISH VERSION"},
      {"minúsculas", gb + " english version", gb + " english version"},
      {"inglesa gana en una línea con ambas", gb + es + " ENGLISH VERSION VERSIÓN EN ESPAÑOL",
       en_h},
      {"sin banderas, CRLF y blancos intactos", "a\r\n\r\n  b  \n\n", "a\r\n\r\n  b  \n\n"},
      {"CRLF en una cabecera", gb + " ENGLISH VERSION\r\nx", en_h + "\nx"},
      {"vacío", "", ""},
      {"plantilla por defecto", std::string(storage::DEFAULT_TEMPLATE),
       std::string(storage::DEFAULT_TEMPLATE)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::string una = storage::_migrar_cabeceras_plantilla(c.entrada);
    EXPECT_EQ(una, c.salida);
    // The migration is part of loading, so it also meets texts that were migrated before. The new
    // headers contain the same words but no flag, and so they do not match again.
    EXPECT_EQ(storage::_migrar_cabeceras_plantilla(una), una) << "running twice changes nothing";
  }
}

TEST_F(ConfigPrueba, LaMigracionVaEnElRegistroYLlegaAlArchivoConElSiguienteGuardado) {
  const std::string gb = "\U0001F1EC\U0001F1E7";
  const std::string vieja = "==== " + gb + " ENGLISH VERSION ====\nMi texto propio\n";
  ordered_json archivo = {{"description_template", vieja}, {"username", "Piloto"}};
  escribir_json(archivo);
  // The raw text is kept to show that the load migrates only the record in memory and leaves the
  // file with its old header.
  const std::string antes = leer_crudo();

  const ordered_json cfg = storage::load_config();
  EXPECT_EQ(cfg.at("description_template"),
            std::string(storage::TEMPLATE_HEADER_EN) + "\nMi texto propio\n");
  EXPECT_EQ(leer_crudo(), antes);

  // The change concerns only rebaja_dias, yet the new header reaches the file too, because the
  // update starts from the migrated record and writes all of it.
  storage::update_config([](ordered_json& c) { c["rebaja_dias"] = 7; });
  EXPECT_EQ(leer_json().at("description_template"),
            std::string(storage::TEMPLATE_HEADER_EN) + "\nMi texto propio\n");

  // Not a text: left alone.
  escribir_crudo(R"({"description_template": 5})");
  // The file may hold a value of another type under this key. The migration has to pass it
  // through, neither failing nor turning it into text.
  EXPECT_EQ(storage::load_config().at("description_template"), 5);
}

TEST(ConfigParaPagina, VaciaCadaCredencialYNadaMas) {
  ordered_json cfg = storage::DEFAULT_CONFIG();
  // Each credential gets a value with a common prefix, so a single search of the output can find
  // any that slipped through.
  for (auto clave : storage::CLAVES_CREDENCIALES)
    cfg[std::string(clave)] = "secreto-" + std::string(clave);
  cfg["username"] = "Piloto";
  cfg["modo_escucha"] = true;
  const ordered_json original = cfg;

  const ordered_json pagina = storage::config_para_pagina(cfg);
  EXPECT_EQ(cfg, original) << "the record itself is untouched";
  // Credentials are emptied and not removed, so the page receives the same keys in the same order
  // as the record.
  EXPECT_EQ(claves(pagina), claves(cfg));
  for (const auto& [clave, valor] : pagina.items()) {
    const bool credencial =
        std::find(storage::CLAVES_CREDENCIALES.begin(), storage::CLAVES_CREDENCIALES.end(),
                  clave) != storage::CLAVES_CREDENCIALES.end();
    if (credencial) {
      EXPECT_EQ(valor, "") << clave;
    } else {
      EXPECT_EQ(valor, cfg.at(clave)) << clave;
    }
  }
  // Searching the whole dump also finds a credential copied under some other key or inside a
  // nested value, which the check by key could miss.
  EXPECT_EQ(pagina.dump().find("secreto-"), std::string::npos);
  // The loops above adapt to whatever the list contains, so they would not notice an entry being
  // dropped from it. The fixed count does.
  EXPECT_EQ(storage::CLAVES_CREDENCIALES.size(), 5u);
}

}  // namespace
