// What each translation service receives on the wire, and how odd answers are read.
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "entorno_traduccion.h"
#include "translate/proveedores.h"

namespace prueba {
namespace {

using translate::Entrada;

class PeticionesTest : public EntornoTraduccion {};

TEST_F(PeticionesTest, GoogleGetsTheGtxQueryWithTheTextEncoded) {
  // The outer blanks are gone from the expected query, while inner spaces become %20 and the ? and
  // & become %3F and %26. An unescaped & would end q early and start another parameter.
  auto e = t->translate(
      "  \xC2\xBF"
      "D\xC3\xB3nde est\xC3\xA1s? a&b  ",
      "en");
  ASSERT_TRUE(e);
  auto log = s.peticiones(Servicio::Google);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].metodo, "GET");
  EXPECT_EQ(log[0].ruta, "/translate_a/single");
  EXPECT_EQ(log[0].consulta,
            "client=gtx&sl=auto&tl=en&dt=t&q=%C2%BFD%C3%B3nde%20est%C3%A1s%3F%20a%26b");
  EXPECT_EQ(log[0].cabecera("User-Agent"), "Mozilla/5.0");
  EXPECT_EQ(log[0].cuerpo, "");
}

TEST_F(PeticionesTest, DeeplGetsTheKeyInTheHeaderOnlyAndAFormBody) {
  // The key is given with blanks and a line break around it, and the header is expected without
  // them: a line break inside a header value would end the header early.
  elegir("deepl", "  clave-de-prueba:fx \n");
  auto e = t->translate("hello friend", "es");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Entrada{"hola amigo", "en"}));
  auto log = s.peticiones(Servicio::Deepl);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].metodo, "POST");
  EXPECT_EQ(log[0].ruta, "/v2/translate");
  EXPECT_EQ(log[0].consulta, "");
  EXPECT_EQ(log[0].cabecera("Authorization"), "DeepL-Auth-Key clave-de-prueba:fx");
  EXPECT_EQ(log[0].cabecera("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(log[0].cuerpo, "text=hello%20friend&target_lang=ES");
  // A good answer from the chosen service must not trigger the fall-back as well.
  EXPECT_EQ(llamadas(Servicio::Google), 0u);
}

// This service wants both languages named, so the source comes from a local guess. "hola amigo" is
// taken for Spanish, which gives the pair es|en, sent as es%7Cen, and the same guess comes back as
// the detected language.
TEST_F(PeticionesTest, MyMemoryGetsTheGuessedLanguagePair) {
  elegir("mymemory");
  auto e = t->translate("hola amigo", "en");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Entrada{"hello friend", "es"}));
  auto log = s.peticiones(Servicio::MyMemory);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].metodo, "GET");
  EXPECT_EQ(log[0].ruta, "/get");
  EXPECT_EQ(log[0].consulta, "q=hola%20amigo&langpair=es%7Cen");
}

// The guess is es and so is the target, so the text is returned unchanged. It is still stored
// under the mymemory key, like an answer from the service.
TEST_F(PeticionesTest, MyMemoryTextAlreadyInTheTargetNeedsNoCallAndIsCached) {
  elegir("mymemory");
  auto e = t->translate("hola amigo", "es");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, (Entrada{"hola amigo", "es"}));
  EXPECT_EQ(llamadas(Servicio::MyMemory), 0u);
  EXPECT_EQ(leer_cache()["mymemory:es:hola amigo"],
            (nlohmann::json{{"text", "hola amigo"}, {"detected", "es"}}));
}

// The ending of the key picks the host: with :fx the free host stays, without it the free host is
// swapped for the paid one. A loopback base is left alone even with a key lacking :fx, otherwise
// such tests would leave the machine.
TEST(DeeplHost, PaidKeysUseThePaidHostAndLoopbackStaysAsIs) {
  EXPECT_EQ(translate::base_deepl("https://api-free.deepl.com", "abc:fx"),
            "https://api-free.deepl.com");
  EXPECT_EQ(translate::base_deepl("https://api-free.deepl.com", "abc"), "https://api.deepl.com");
  EXPECT_EQ(translate::base_deepl("http://127.0.0.1:4000", "abc"), "http://127.0.0.1:4000");
}

// The DeepL key is a credential: no log line may carry it, whatever happens.
TEST_F(PeticionesTest, DeeplKeyNeverReachesTheLog) {
  std::ostringstream capturado;
  auto anterior = spdlog::default_logger();
  auto logger = std::make_shared<spdlog::logger>(
      "captura", std::make_shared<spdlog::sinks::ostream_sink_mt>(capturado));
  // The lowest level is let through, so that debug and trace lines are checked too.
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);

  const std::string clave = "clave-secreta-7f3a9:fx";
  elegir("deepl", clave);
  EXPECT_TRUE(t->translate("hello", "es"));  // success
  s.programar(Servicio::Deepl, sustituto::Fallo::json_status(403, {{"message", "Forbidden"}}));
  EXPECT_TRUE(t->translate("thanks", "es"));  // DeepL refuses, Google answers
  // The 403 has put DeepL aside. Without moving the clock the third text would go straight to
  // Google and the unreachable case would not be exercised.
  ahora += translate::FAIL_COOLDOWN;
  s.limpiar_fallos();
  s.programar(Servicio::Deepl, sustituto::Fallo::rechazar());
  EXPECT_TRUE(t->translate("friend", "es"));  // DeepL unreachable
  // The sink refers to capturado, so the former logger must be back before that local stream is
  // destroyed.
  spdlog::set_default_logger(anterior);

  std::string texto = capturado.str();
  // Shows that the capture worked; with an empty log the next check would pass without proving
  // anything.
  EXPECT_NE(texto.find("deepl"), std::string::npos) << "the failures should be logged";
  // Searching for the beginning of the key also catches a line that carries it cut short.
  EXPECT_EQ(texto.find("clave-secreta"), std::string::npos) << texto;
  EXPECT_EQ(leer_cache().dump().find("clave-secreta"), std::string::npos);
}

// One raw answer body and what the reader must make of it, where nullopt means the answer is
// unusable. The name becomes part of the test name, so it has to be unique within its suite and
// made of letters, digits and underscores.
struct CasoRespuesta {
  const char* nombre;
  const char* cuerpo;
  std::optional<Entrada> esperado;
};
// gtest finds this through the type's namespace and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const CasoRespuesta& c, std::ostream* os) { *os << c.nombre; }

class GoogleRespuesta : public ::testing::TestWithParam<CasoRespuesta> {};
TEST_P(GoogleRespuesta, Reads) {
  // The first item of each segment is joined, so "Hola. " and "Gracias." give "Hola. Gracias.",
  // and empty or null segments add nothing. The language is the third element, lower-cased and
  // without its region: en-US becomes en. A missing language is accepted as an empty string, but
  // an empty translation is not accepted.
  EXPECT_EQ(translate::leer_google(GetParam().cuerpo), GetParam().esperado);
}
INSTANTIATE_TEST_SUITE_P(
    Casos, GoogleRespuesta,
    ::testing::Values(
        CasoRespuesta{"segmentos", R"([[["Hola. ","Hello. "],["Gracias.","Thanks."]],null,"en"])",
                      Entrada{"Hola. Gracias.", "en"}},
        CasoRespuesta{"region", R"([[["hola","hello"]],null,"en-US"])", Entrada{"hola", "en"}},
        CasoRespuesta{"sin_idioma", R"([[["hola","hello"]]])", Entrada{"hola", ""}},
        CasoRespuesta{"segmentos_vacios", R"([[[],[""],[null],["hola"]],null,"EN"])",
                      Entrada{"hola", "en"}},
        CasoRespuesta{"primero_nulo", R"([null,null,"en"])", std::nullopt},
        CasoRespuesta{"traduccion_vacia", R"([[["",""]],null,"en"])", std::nullopt},
        CasoRespuesta{"objeto", R"({"error":"x"})", std::nullopt},
        CasoRespuesta{"basura", "<html>502</html>", std::nullopt},
        CasoRespuesta{"vacio", "", std::nullopt}, CasoRespuesta{"array_vacio", "[]", std::nullopt}),
    [](const auto& i) { return std::string(i.param.nombre); });

class DeeplRespuesta : public ::testing::TestWithParam<CasoRespuesta> {};
TEST_P(DeeplRespuesta, Reads) {
  // The language code is lower-cased and may be missing. The text may not: an empty list, an empty
  // string or the number 5 gives null, with no conversion of the number to text.
  EXPECT_EQ(translate::leer_deepl(GetParam().cuerpo), GetParam().esperado);
}
INSTANTIATE_TEST_SUITE_P(
    Casos, DeeplRespuesta,
    ::testing::Values(
        CasoRespuesta{"normal",
                      R"({"translations":[{"detected_source_language":"EN","text":"hola"}]})",
                      Entrada{"hola", "en"}},
        CasoRespuesta{"sin_idioma", R"({"translations":[{"text":"hola"}]})", Entrada{"hola", ""}},
        CasoRespuesta{"lista_vacia", R"({"translations":[]})", std::nullopt},
        CasoRespuesta{"texto_vacio", R"({"translations":[{"text":""}]})", std::nullopt},
        CasoRespuesta{"texto_numero", R"({"translations":[{"text":5}]})", std::nullopt},
        CasoRespuesta{"mensaje_error", R"({"message":"Quota exceeded"})", std::nullopt},
        CasoRespuesta{"basura", "{\"translations\":[{\"te", std::nullopt}),
    [](const auto& i) { return std::string(i.param.nombre); });

class MyMemoryRespuesta : public ::testing::TestWithParam<CasoRespuesta> {};
TEST_P(MyMemoryRespuesta, Reads) {
  // The second argument is the guessed source language and is returned as the detected one. The
  // status inside the body must be the number 200; the string "200" is refused.
  EXPECT_EQ(translate::leer_mymemory(GetParam().cuerpo, "en"), GetParam().esperado);
}
INSTANTIATE_TEST_SUITE_P(
    Casos, MyMemoryRespuesta,
    ::testing::Values(
        CasoRespuesta{"normal",
                      R"({"responseData":{"translatedText":"hola"},"responseStatus":200})",
                      Entrada{"hola", "en"}},
        CasoRespuesta{"estado_texto",
                      R"({"responseData":{"translatedText":"hola"},"responseStatus":"200"})",
                      std::nullopt},
        CasoRespuesta{"estado_403",
                      R"({"responseData":{"translatedText":"INVALID"},"responseStatus":403})",
                      std::nullopt},
        CasoRespuesta{"vacio", R"({"responseData":{"translatedText":""},"responseStatus":200})",
                      std::nullopt},
        CasoRespuesta{"sin_datos", R"({"responseStatus":200})", std::nullopt},
        CasoRespuesta{"basura", "not json", std::nullopt}),
    [](const auto& i) { return std::string(i.param.nombre); });

struct CasoIdioma {
  const char* texto;
  const char* esperado;
};
void PrintTo(const CasoIdioma& c, std::ostream* os) { *os << c.texto; }

class Adivinar : public ::testing::TestWithParam<CasoIdioma> {};
TEST_P(Adivinar, Language) {
  // English needs strictly more points than Spanish. "12345" and the empty text score nothing on
  // either side, so both come out as es.
  EXPECT_EQ(translate::adivinar_idioma(GetParam().texto), GetParam().esperado) << GetParam().texto;
}
INSTANTIATE_TEST_SUITE_P(
    Casos, Adivinar,
    ::testing::Values(
        CasoIdioma{"hello, are you ready?", "en"}, CasoIdioma{"hola, ¿estás listo?", "es"},
        CasoIdioma{"HELLO THERE", "en"},                          // case-insensitive
        CasoIdioma{"12345", "es"},                                // a tie goes to Spanish
        CasoIdioma{"", "es"}, CasoIdioma{"ok the hangar", "en"},  // 2 English, 1 Spanish
        CasoIdioma{"inside the hangar ñ", "es"},                  // 2 against 2: Spanish
        CasoIdioma{"theory", "es"},                               // no word boundary inside
        CasoIdioma{"I'm ready", "en"}, CasoIdioma{"\xC3\xBA\xC3\xB1 hello thanks now", "en"}));

}  // namespace
}  // namespace prueba
