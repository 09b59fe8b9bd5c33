// Credentials in config.json: plain in memory, never plain in the file, unreadable
// (empty) under another user's key, never in the log; the session key.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <thread>
#include <vector>

#include "config_prueba.h"

namespace {

// Every log line of the test, to prove no secret reaches it.
class CapturaDeLog {
 public:
  // The sink keeps a reference to texto_, and the default logger belongs to the whole process. The
  // destructor puts the former logger back in its body, before the members are destroyed, so
  // nothing logs into a dead stream.
  CapturaDeLog() : anterior_(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(texto_);
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("captura", sink));
  }
  ~CapturaDeLog() { spdlog::set_default_logger(anterior_); }
  std::string texto() {
    spdlog::default_logger()->flush();
    return texto_.str();
  }

 private:
  std::shared_ptr<spdlog::logger> anterior_;
  std::ostringstream texto_;
};

// "protegido:" followed by padded standard Base64.
bool es_protegido(const std::string& v) {
  const std::string prefijo = "protegido:";
  if (!v.starts_with(prefijo)) return false;
  const std::string b64 = v.substr(prefijo.size());
  // Padded Base64 comes in groups of four characters, and the prefix alone does not count as
  // protected.
  if (b64.empty() || b64.size() % 4 != 0) return false;
  const std::size_t fin = b64.find_last_not_of('=');
  // fin is the last character that is not padding, and at most two "=" may follow it. In "QQ=="
  // fin is 1, which leaves 4 - 1 - 1 = 2.
  if (fin == std::string::npos || b64.size() - fin - 1 > 2) return false;
  // The first character outside the alphabet must lie in the padding. "QUI=" passes with 3 > 2,
  // while "Q=I=" fails with 1 > 2 false. Without padding the search gives npos, the largest value,
  // which passes too.
  return b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") >
         fin;
}

// Accepts lowercase digits alone; 64 of them stand for 32 bytes.
bool es_hex64(const std::string& v) {
  return v.size() == 64 && v.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Starts from load_config so that the result also holds the defaults and can be compared whole
// with a later load. Each key in CLAVES_CREDENCIALES needs a non-empty value here: the tests
// search for these values in the file and the log, and an empty string is found everywhere.
ordered_json con_credenciales() {
  ordered_json cfg = storage::load_config();
  cfg["secret_key"] = "sk-UEX-0123456789abcdef";
  cfg["bearer_token"] = "bearer-ñandú-🔑-token";
  cfg["org_token"] = "org.jwt.token";
  cfg["deepl_api_key"] = "deepl:fx";
  cfg["clave_sesion"] = std::string(64, 'c');
  cfg["username"] = "Piloto";
  return cfg;
}

TEST_F(ConfigPrueba, CredencialesNuncaPlanasEnElArchivoYPlanasEnMemoria) {
  CapturaDeLog log;
  const ordered_json cfg = con_credenciales();
  storage::save_config(cfg);

  const std::string crudo = leer_crudo();
  const ordered_json archivo = leer_json();
  for (auto clave : storage::CLAVES_CREDENCIALES) {
    const std::string k(clave);
    const std::string plano = cfg.at(k);
    EXPECT_EQ(crudo.find(plano), std::string::npos) << k << " is plain in the file";
    EXPECT_TRUE(es_protegido(archivo.at(k).get<std::string>())) << archivo.at(k);
  }
  // Keys outside the credential list are stored as they are.
  EXPECT_EQ(archivo.at("username"), "Piloto");
  EXPECT_EQ(storage::load_config(), cfg);

  // Saving the same value again makes other bytes (a fresh nonce each time).
  storage::save_config(cfg);
  EXPECT_NE(leer_json().at("secret_key"), archivo.at("secret_key"));

  // An empty credential is stored as empty text.
  storage::update_config([](ordered_json& c) { c["secret_key"] = ""; });
  EXPECT_EQ(leer_json().at("secret_key"), "");
  EXPECT_EQ(storage::load_config().at("secret_key"), "");

  for (auto clave : storage::CLAVES_CREDENCIALES) {
    EXPECT_EQ(log.texto().find(cfg.at(std::string(clave)).get<std::string>()), std::string::npos);
  }
}

TEST_F(ConfigPrueba, CredencialPlanaSeReescribeProtegidaEnLaPrimeraCarga) {
  CapturaDeLog log;
  // Written directly, bypassing save_config, so that the file really starts with a plain
  // credential.
  escribir_crudo(R"({
  "username": "Piloto",
  "secret_key": "plano-secreto-1",
  "deepl_api_key": "",
  "extra": [1, 2]
})");
  // The load has a side effect: it returns the plain value and also rewrites the file with that
  // value protected.
  const ordered_json cfg = storage::load_config();
  EXPECT_EQ(cfg.at("secret_key"), "plano-secreto-1");
  EXPECT_EQ(cfg.at("deepl_api_key"), "");

  const std::string crudo = leer_crudo();
  EXPECT_EQ(crudo.find("plano-secreto-1"), std::string::npos);
  const ordered_json archivo = leer_json();
  EXPECT_TRUE(es_protegido(archivo.at("secret_key").get<std::string>()));
  EXPECT_EQ(archivo.at("deepl_api_key"), "");
  EXPECT_EQ(archivo.at("username"), "Piloto");
  // The rewrite must carry over keys that the program does not know.
  EXPECT_EQ(archivo.at("extra"), ordered_json::parse("[1, 2]"));
  EXPECT_EQ(archivos_en_datos(), std::set<std::string>{"config.json"});
  EXPECT_EQ(storage::load_config(), cfg);
  // Comparing bytes is enough to detect a rewrite, because protecting the same value again would
  // give different ones.
  EXPECT_EQ(leer_crudo(), crudo) << "a protected file is not rewritten by a load";
  EXPECT_EQ(log.texto().find("plano-secreto-1"), std::string::npos);
}

TEST_F(ConfigPrueba, CopiadoAOtroUsuarioLeeLasCredencialesVacias) {
  const ordered_json cfg = con_credenciales();
  storage::save_config(cfg);
  const std::string crudo = leer_crudo();

  // Starts after the save, so the captured lines come from the loads under the other key.
  CapturaDeLog log;
  const fs::path otro_usuario = raiz_ / "otro_usuario";
  // From here on the key folder is one without a key, as if config.json had been copied to another
  // user.
  usar_claves(otro_usuario);
  const ordered_json otro = storage::load_config();
  for (auto clave : storage::CLAVES_CREDENCIALES) {
    // An unreadable credential reads as empty text, and the load does not throw. Those empty
    // values must not reach the file, or the owner would lose the originals.
    EXPECT_EQ(otro.at(std::string(clave)), "") << clave;
  }
  EXPECT_EQ(otro.at("username"), "Piloto");
  EXPECT_EQ(leer_crudo(), crudo) << "the unreadable values stay as they were";
  EXPECT_FALSE(fs::exists(otro_usuario / "credenciales.key")) << "reading creates no key";
  const std::string lineas = log.texto();
  EXPECT_NE(lineas.find("secret_key"), std::string::npos) << "a warning names the key";
  for (auto clave : storage::CLAVES_CREDENCIALES) {
    EXPECT_EQ(lineas.find(cfg.at(std::string(clave)).get<std::string>()), std::string::npos);
  }

  // Loading under the wrong key destroyed nothing: the owner still reads them all.
  usar_claves(claves_);
  EXPECT_EQ(storage::load_config(), cfg);
}

TEST_F(ConfigPrueba, ValoresProtegidosIlegiblesQuedanVacios) {
  storage::save_config(con_credenciales());
  const std::string bueno = leer_json().at("secret_key");
  std::string alterado = bueno;
  // Swaps one Base64 character for a different valid one, so the text still decodes and the
  // rejection has to come from decryption. The 23-character secret gives 52 protected bytes, 72
  // characters of Base64 and 82 with the prefix; index 41 is well past the prefix.
  alterado[alterado.size() / 2] = alterado[alterado.size() / 2] == 'A' ? 'B' : 'A';
  // Cutting 4 characters removes a whole Base64 group, so that case stays well formed but loses
  // the end of its data. "QUJD" is also valid, yet 3 bytes are fewer than the 29 that even an
  // empty text takes. substr(10) drops the prefix, which is 10 characters long.
  const std::vector<std::pair<const char*, ordered_json>> casos = {
      {"solo el prefijo", "protegido:"},
      {"no es Base64", "protegido:¡¡no base64!!"},
      {"Base64 con blancos", "protegido:" + std::string("QUJD REVG")},
      {"Base64 sin relleno", "protegido:QUJDRA"},
      {"demasiado corto", "protegido:QUJD"},
      {"un carácter cambiado", alterado},
      {"recortado", bueno.substr(0, bueno.size() - 4)},
      {"prefijo en mayúsculas", "PROTEGIDO:" + bueno.substr(10)},
      {"número", 12345},
      {"lista", ordered_json::array({"x"})},
      {"nulo", nullptr},
  };
  for (const auto& [nombre, valor] : casos) {
    SCOPED_TRACE(nombre);
    // Each round replaces org_token in the current file and leaves secret_key alone, which shows
    // that one unreadable value does not affect its neighbours.
    ordered_json archivo = leer_json();
    archivo["org_token"] = valor;
    escribir_json(archivo);
    const ordered_json cfg = storage::load_config();
    if (std::string(nombre) == "prefijo en mayúsculas") {
      // Not our prefix: a plain value, protected on the spot.
      EXPECT_EQ(cfg.at("org_token"), valor);
      EXPECT_TRUE(es_protegido(leer_json().at("org_token").get<std::string>()));
    } else {
      // Numbers, lists and null end up here too: a credential that is not text also reads as
      // empty.
      EXPECT_EQ(cfg.at("org_token"), "");
    }
    EXPECT_EQ(cfg.at("secret_key"), "sk-UEX-0123456789abcdef") << "the others still read";
  }
}

TEST_F(ConfigPrueba, SinAlmacenDeClavesUnaCredencialNuncaSeEscribePlana) {
  // A key folder that can't be created (its parent is a file), even for root.
  { std::ofstream(raiz_ / "un_archivo") << "x"; }
  usar_claves(raiz_ / "un_archivo" / "claves");
  // Saving works without a key as long as no credential has a value. It also leaves a file to
  // compare with after the failed saves.
  storage::update_config([](ordered_json& c) { c["username"] = "Piloto"; });
  const std::string antes = leer_crudo();

  ordered_json cfg = storage::load_config();
  cfg["secret_key"] = "no-debe-quedar-plano";
  // Failing to protect aborts the save before config.json is touched. Writing the plain value
  // instead would defeat the protection.
  EXPECT_THROW(storage::save_config(cfg), std::runtime_error);
  EXPECT_THROW(storage::update_config([](ordered_json& c) { c["org_token"] = "tampoco"; }),
               std::runtime_error);
  EXPECT_EQ(leer_crudo(), antes);
  EXPECT_EQ(archivos_en_datos(), std::set<std::string>{"config.json"});

  // A file that already holds a plain credential still loads; it stays as it was.
  escribir_crudo(R"({"secret_key": "antiguo-plano"})");
  // Here the load can't protect the value, so it returns it and skips the rewrite; throwing would
  // lock the user out of the configuration.
  EXPECT_EQ(storage::load_config().at("secret_key"), "antiguo-plano");
  EXPECT_EQ(leer_crudo(), R"({"secret_key": "antiguo-plano"})");
}

TEST_F(ConfigPrueba, ClaveDeSesionSeCreaUnaVezYSeGuardaProtegida) {
  EXPECT_TRUE(archivos_en_datos().empty());
  const std::string clave = storage::clave_sesion();
  EXPECT_TRUE(es_hex64(clave)) << clave;
  // The second call must find the key that the first one stored. A new one each time would differ.
  EXPECT_EQ(storage::clave_sesion(), clave);
  EXPECT_EQ(storage::load_config().at("clave_sesion"), clave);
  EXPECT_EQ(leer_crudo().find(clave), std::string::npos);
  EXPECT_TRUE(es_protegido(leer_json().at("clave_sesion").get<std::string>()));
  // The copy meant for the page has the session key blanked, although load_config returns it in
  // plain text.
  EXPECT_EQ(storage::config_para_pagina(storage::load_config()).at("clave_sesion"), "");

  // Under another user's key the old one can't be read: a new one is made.
  usar_claves(raiz_ / "otro_usuario");
  const std::string otra = storage::clave_sesion();
  EXPECT_NE(otra, clave);
  // The replacement was stored under the new key, so it is stable from now on.
  EXPECT_EQ(storage::clave_sesion(), otra);
}

TEST_F(ConfigPrueba, ClaveDeSesionDesdeMuchosHilosEsUnaSola) {
  std::vector<std::string> vistas(12);
  std::vector<std::thread> hilos;
  for (std::size_t i = 0; i < vistas.size(); ++i) {
    hilos.emplace_back([&, i] { vistas[i] = storage::clave_sesion(); });
  }
  for (auto& h : hilos) h.join();
  // If two threads each found no key and made one, their results would differ. Checking and
  // creating must therefore be one step, and the load below confirms that the stored key is the
  // one handed out.
  for (const auto& v : vistas) EXPECT_EQ(v, vistas[0]);
  EXPECT_EQ(storage::load_config().at("clave_sesion"), vistas[0]);
}

TEST_F(ConfigPrueba, ClaveDeSesionMalFormadaSeReemplaza) {
  // "corta" is protected and read back without trouble. What makes clave_sesion replace it is its
  // form, since it is not 64 hexadecimal digits.
  storage::update_config([](ordered_json& c) { c["clave_sesion"] = "corta"; });
  const std::string clave = storage::clave_sesion();
  EXPECT_EQ(clave.size(), 64u);
  EXPECT_EQ(storage::load_config().at("clave_sesion"), clave);
}

}  // namespace
