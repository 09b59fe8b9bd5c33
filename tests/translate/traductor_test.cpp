// Cache first, cache-only mode, the rest given to a failing service, the fall-back
// to Google, the bilingual result and batches, over loopback.
#include <thread>

#include "entorno_traduccion.h"

namespace prueba {
namespace {

using translate::Bilingue;
using translate::Entrada;
using json = nlohmann::json;

class TraductorTest : public EntornoTraduccion {};

TEST_F(TraductorTest, CachedTextIsNeverAskedForTwiceEvenAfterARestart) {
  // The blanks are trimmed before the key is built, so this text and the next one share the key
  // google:es:hello friend and need one call between them.
  EXPECT_EQ(t->translate(" hello friend ", "es"), (Entrada{"hola amigo", "en"}));
  EXPECT_EQ(t->translate("hello friend", "es"), (Entrada{"hola amigo", "en"}));
  EXPECT_EQ(llamadas(Servicio::Google), 1u);
  EXPECT_EQ(leer_cache(),
            (json{{"google:es:hello friend", {{"text", "hola amigo"}, {"detected", "en"}}}}));
  // A new process reads the file: still no call.
  auto otro = nuevo_traductor();
  // This translator shares no memory with t, so without a call the answer can have come from the
  // file alone.
  EXPECT_EQ(otro->translate("hello friend", "es"), (Entrada{"hola amigo", "en"}));
  EXPECT_EQ(llamadas(Servicio::Google), 1u);
  // The key keeps the case of the text.
  EXPECT_TRUE(t->translate("Hello friend", "es"));
  EXPECT_EQ(llamadas(Servicio::Google), 2u);
}

TEST_F(TraductorTest, GoogleEntryServesWhenTheChosenServiceHasNone) {
  // The fixture has already built t, yet it sees this entry: the file is not read at construction.
  // The lookup tries the key of the chosen service, then Google's, before any call is made.
  sembrar_cache({{"google:es:hello", {{"text", "hola"}, {"detected", "en"}}}});
  elegir("deepl", "k:fx");
  EXPECT_EQ(t->translate("hello", "es"), (Entrada{"hola", "en"}));
  EXPECT_EQ(llamadas(Servicio::Deepl) + llamadas(Servicio::Google), 0u);
}

TEST_F(TraductorTest, CacheOnlyModeMakesNoCallAndWritesNothing) {
  // The last argument turns network calls off, so a text missing from the cache gives null.
  EXPECT_EQ(t->translate("hello", "es", false), std::nullopt);
  EXPECT_EQ(t->bilingual("hello", false), std::nullopt);
  EXPECT_EQ(llamadas(Servicio::Google), 0u);
  EXPECT_FALSE(fs::exists(archivo_cache()));
  EXPECT_EQ(t->escrituras_de_cache(), 0u);
}

TEST_F(TraductorTest, CacheOnlyBilingualNeedsTheEnglishEntryOfASpanishText) {
  // The es entry says the text was Spanish already, so its translation has to come from the en
  // entry. With that one missing, the pair cannot be built from the cache.
  sembrar_cache({{"google:es:hola", {{"text", "hola"}, {"detected", "es"}}}});
  EXPECT_EQ(t->bilingual("hola", false), std::nullopt);
  auto otro = [&] {
    sembrar_cache({{"google:es:hola", {{"text", "hola"}, {"detected", "es"}}},
                   {"google:en:hola", {{"text", "hello"}, {"detected", "es"}}}});
    // A fresh translator is needed here, because t has already read the earlier file.
    return nuevo_traductor();
  }();
  EXPECT_EQ(otro->bilingual("hola", false),
            (Bilingue{"hello", ES + " original", EN + " traducción"}));
  EXPECT_EQ(llamadas(Servicio::Google), 0u);
}

TEST_F(TraductorTest, MissingOrMalformedCacheFileCountsAsEmpty) {
  // A cut-off object, an array, a string and an empty file. The last three checks of validity
  // differ: an array and a string parse well but are not objects.
  for (const char* contenido : {"{\"google:es:hello\": ", "[1,2]", "\"x\"", ""}) {
    fs::create_directories(archivo_cache().parent_path());
    std::ofstream(archivo_cache(), std::ios::binary) << contenido;
    // Built anew in each round, since the previous one already holds hello in memory and would not
    // look at the new content.
    auto nuevo = nuevo_traductor();
    EXPECT_EQ(nuevo->translate("hello", "es"), (Entrada{"hola", "en"})) << contenido;
    EXPECT_TRUE(leer_cache().is_object()) << contenido;
  }
}

TEST_F(TraductorTest, NothingToTranslateGivesNullAndTouchesNothing) {
  // Empty and blank texts, a no-break space, then two that are not valid UTF-8: FF and FE cannot
  // occur in it, and C3 needs a continuation byte where "(" stands.
  for (std::string texto : {std::string(""), std::string(" \t\n "), std::string("\xC2\xA0"),
                            std::string("abc\xFF\xFE"), std::string("\xC3(")}) {
    EXPECT_EQ(t->translate(texto, "es"), std::nullopt);
    EXPECT_EQ(t->bilingual(texto), std::nullopt);
    // Unlike the other two methods, this one hands the input back instead of null.
    EXPECT_EQ(t->to_english(texto), texto);
  }
  EXPECT_EQ(llamadas(Servicio::Google), 0u);
  EXPECT_FALSE(fs::exists(archivo_cache()));
}

struct CasoBilingue {
  const char* nombre;
  std::string texto;
  std::optional<Bilingue> esperado;
};
void PrintTo(const CasoBilingue& c, std::ostream* os) { *os << c.nombre; }

// EntornoTraduccion already derives from testing::Test, so the parameter comes from the plain
// interface; TestWithParam would bring in a second Test base.
class Bilingual : public EntornoTraduccion, public ::testing::WithParamInterface<CasoBilingue> {};
TEST_P(Bilingual, LabelsFollowTheDirection) {
  // Spanish is the default target and English the target for Spanish text. French therefore goes
  // to Spanish and is labelled FR. The last four cases expect null rather than a labelled pair.
  EXPECT_EQ(t->bilingual(GetParam().texto), GetParam().esperado);
}
INSTANTIATE_TEST_SUITE_P(
    Casos, Bilingual,
    ::testing::Values(CasoBilingue{"ingles", "hello friend",
                                   Bilingue{"hola amigo", EN + " original", ES + " traducción"}},
                      CasoBilingue{"espanol", "gracias amigo",
                                   Bilingue{"thanks friend", ES + " original", EN + " traducción"}},
                      CasoBilingue{"frances", "bonjour",
                                   Bilingue{"hola", "FR original", ES + " traducción"}},
                      CasoBilingue{"solo_mayusculas", "ok", std::nullopt},
                      CasoBilingue{"emoji", "\xF0\x9F\x99\x82\xF0\x9F\x99\x82", std::nullopt},
                      CasoBilingue{"numeros", "12345", std::nullopt},
                      CasoBilingue{"desconocido", "xyzzy", std::nullopt}),
    [](const auto& i) { return std::string(i.param.nombre); });

TEST_F(TraductorTest, UnknownDetectedLanguageIsLabelledEnglishAndEmptyQuestionMark) {
  EXPECT_EQ(translate::marca_idioma(""), "?");
  EXPECT_EQ(translate::marca_idioma("de"), "DE");
  // The answer has no third element, so the detected language is empty. The bilingual result then
  // shows the English mark, although marca_idioma alone gives "?" for an empty code.
  auto f = sustituto::Fallo::json_status(200, json::parse(R"([[["hola","hi"]]])"));
  s.programar(Servicio::Google, f);
  EXPECT_EQ(t->bilingual("hi"), (Bilingue{"hola", EN + " original", ES + " traducción"}));
}

TEST_F(TraductorTest, ToEnglishTranslatesSpanishAndLeavesTheRest) {
  EXPECT_EQ(t->to_english("gracias amigo"), "thanks friend");
  EXPECT_EQ(t->to_english("hello friend"), "hello friend");
  // With the only service in use refusing, the original text comes back, so callers still have
  // something to show.
  s.programar(Servicio::Google, sustituto::Fallo::rechazar());
  EXPECT_EQ(t->to_english("buenos días"), "buenos días");
}

// Each way a service can fail puts it aside for 300 s; Google answers meanwhile.
struct CasoFallo {
  const char* nombre;
  // A function, so the failure is built when the test runs rather than when the cases are
  // registered.
  std::function<sustituto::Fallo()> fallo;
};
void PrintTo(const CasoFallo& c, std::ostream* os) { *os << c.nombre; }

class ServicioCaido : public EntornoTraduccion, public ::testing::WithParamInterface<CasoFallo> {};
TEST_P(ServicioCaido, IsSkippedFor300SecondsWhileGoogleTakesOver) {
  // The wait of 400 ms is far below the 5000 ms of the silent case, which therefore ends as a
  // timeout.
  t = nuevo_traductor(400);  // a stall must end quickly
  elegir("deepl", "clave:fx");
  s.programar(Servicio::Deepl, GetParam().fallo());

  EXPECT_EQ(t->translate("hello", "es"), (Entrada{"hola", "en"}));
  // The entry is filed under the service that answered, not under the one chosen in the settings.
  EXPECT_TRUE(leer_cache().contains("google:es:hello"));
  EXPECT_FALSE(leer_cache().contains("deepl:es:hello"));
  // Zero or one call is accepted here, and the later checks are made against this stored count.
  size_t deepl = llamadas(Servicio::Deepl);
  EXPECT_LE(deepl, 1u);

  ahora += 299;
  EXPECT_EQ(t->translate("thanks", "es"), (Entrada{"gracias", "en"}));
  EXPECT_EQ(llamadas(Servicio::Deepl), deepl) << "asked again during its rest";
  EXPECT_EQ(llamadas(Servicio::Google), 2u);

  // 299 + 1 = 300, so the service must be asked again at exactly 300 s, not one second later. The
  // programmed failure is cleared first, or DeepL would fail again.
  ahora += 1;
  s.limpiar_fallos();
  // A new text is needed: hello and thanks now have Google entries, which would be served without
  // asking DeepL.
  EXPECT_EQ(t->translate("friend", "es"), (Entrada{"amigo", "en"}));
  EXPECT_EQ(llamadas(Servicio::Deepl), deepl + 1);
  EXPECT_TRUE(leer_cache().contains("deepl:es:friend"));
  EXPECT_EQ(llamadas(Servicio::Google), 2u);
}
INSTANTIATE_TEST_SUITE_P(
    Casos, ServicioCaido,
    ::testing::Values(
        CasoFallo{"rechazo", [] { return sustituto::Fallo::rechazar(); }},
        CasoFallo{"silencio", [] { return sustituto::Fallo::silencio(5000); }},
        CasoFallo{"http_429",
                  [] {
                    return sustituto::Fallo::json_status(429, {{"message", "Too many requests"}});
                  }},
        CasoFallo{"http_500", [] { return sustituto::Fallo::html_502(); }},
        CasoFallo{"json_roto",
                  [] {
                    sustituto::Fallo f;
                    f.estado = 200;
                    // The status is good but the JSON is cut off, so success cannot be judged by
                    // the status alone.
                    f.cuerpo = "{\"translations\": [";
                    return f;
                  }},
        CasoFallo{"sin_miembros",
                  [] {
                    return sustituto::Fallo::json_status(200, {{"ok", 1}});
                  }},
        CasoFallo{"texto_vacio",
                  [] {
                    return sustituto::Fallo::json_status(
                        200, json::parse(R"({"translations":[{"text":""}]})"));
                  }}),
    [](const auto& i) { return std::string(i.param.nombre); });

TEST_F(TraductorTest, MyMemoryStatusOtherThan200PutsItAside) {
  elegir("mymemory");
  // HTTP says 200 while the body says "429", and the body decides. The text QUOTA must not be
  // taken for a translation, and the second request below goes straight to Google.
  s.programar(Servicio::MyMemory,
              sustituto::Fallo::json_status(200, {{"responseData", {{"translatedText", "QUOTA"}}},
                                                  {"responseStatus", "429"}}));
  EXPECT_EQ(t->translate("hello", "es"), (Entrada{"hola", "en"}));
  EXPECT_EQ(t->translate("thanks", "es"), (Entrada{"gracias", "en"}));
  EXPECT_EQ(llamadas(Servicio::MyMemory), 1u);
}

TEST_F(TraductorTest, LoneGoogleFailingGivesNullUntilItsRestEnds) {
  s.programar(Servicio::Google, sustituto::Fallo::json_status(500, {{"error", 1}}));
  EXPECT_EQ(t->translate("hello", "es"), std::nullopt);
  // Google is resting after the first failure and there is no other service to turn to, so this
  // returns null without a call and the count stays at 1.
  EXPECT_EQ(t->bilingual("thanks"), std::nullopt);
  EXPECT_EQ(llamadas(Servicio::Google), 1u);
  // A failure is not cached, which lets the same text succeed once the rest is over.
  EXPECT_FALSE(fs::exists(archivo_cache()));
  ahora += translate::FAIL_COOLDOWN;
  s.limpiar_fallos();
  EXPECT_EQ(t->translate("hello", "es"), (Entrada{"hola", "en"}));
}

TEST_F(TraductorTest, DeeplWithoutKeyIsSkippedSilentlyAndNotPutAside) {
  // A key of blanks counts as no key, so DeepL is passed over before any request is made.
  elegir("deepl", "   ");
  EXPECT_EQ(t->translate("hello", "es"), (Entrada{"hola", "en"}));
  EXPECT_EQ(llamadas(Servicio::Deepl), 0u);
  EXPECT_TRUE(leer_cache().contains("google:es:hello"));
  // The clock has not moved, so a DeepL call now shows that the missing key did not start a rest
  // period.
  elegir("deepl", "k:fx");
  EXPECT_EQ(t->translate("thanks", "es"), (Entrada{"gracias", "en"}));
  EXPECT_EQ(llamadas(Servicio::Deepl), 1u);
}

TEST_F(TraductorTest, UnknownProviderSettingMeansGoogle) {
  for (const char* p : {"", "bing", "google"}) {
    elegir(p);
    // The setting is added to the text ("hello vacio", "hello bing", "hello google") so that no
    // round is answered from the cache, which makes three calls.
    EXPECT_TRUE(t->translate(std::string("hello ") + (*p ? p : "vacio"), "es")) << p;
  }
  EXPECT_EQ(llamadas(Servicio::Google), 3u);
}

TEST_F(TraductorTest, VeryLongTextNeverCrashesAndLeavesTheCacheSound) {
  EXPECT_TRUE(t->translate("hello", "es"));
  std::string largo;
  // 13 characters 5000 times make 65,000, even before the spaces are encoded.
  for (int i = 0; i < 5000; ++i) largo += "hello friend ";
  auto e = t->translate(largo, "es");  // the service refuses a URL this long
  EXPECT_EQ(e, std::nullopt);
  EXPECT_TRUE(leer_cache().contains("google:es:hello"));
}

TEST_F(TraductorTest, BatchRunsAtMostEightAtOnceAndWritesTheCacheOnce) {
  // The delay keeps requests open long enough to overlap; with instant answers the highest number
  // at once would say little about the limit.
  peer->fijar_retraso_ms(40);
  std::vector<std::string> textos;
  for (int i = 0; i < 40; ++i) textos.push_back("hello " + std::to_string(i));
  auto r = t->bilingual_lote(textos);
  ASSERT_EQ(r.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(r[i], (Bilingue{"hola " + std::to_string(i), EN + " original", ES + " traducción"}))
        << i;
  }
  EXPECT_LE(peer->maximo_simultaneo(), 8);
  EXPECT_GE(peer->maximo_simultaneo(), 2) << "the batch did not run in parallel";
  // Entries saved by the batch's workers are held back and written together, so 40 new texts cost
  // one write.
  EXPECT_EQ(t->escrituras_de_cache(), 1u);
  EXPECT_EQ(leer_cache().size(), 40u);
  EXPECT_EQ(llamadas(Servicio::Google), 40u);

  // Everything cached now: a second batch writes nothing and calls nobody.
  EXPECT_EQ(t->bilingual_lote(textos), r);
  EXPECT_EQ(t->escrituras_de_cache(), 1u);
  EXPECT_EQ(llamadas(Servicio::Google), 40u);
}

TEST_F(TraductorTest, BatchWidthIsBoundedByTheRequestedWorkers) {
  peer->fijar_retraso_ms(30);
  std::vector<std::string> textos;
  for (int i = 0; i < 12; ++i) textos.push_back("thanks " + std::to_string(i));
  // The second argument lowers the limit to three requests at once.
  auto r = t->bilingual_lote(textos, 3);
  EXPECT_LE(peer->maximo_simultaneo(), 3);
  EXPECT_EQ(r[11], (Bilingue{"gracias 11", EN + " original", ES + " traducción"}));
  EXPECT_TRUE(t->bilingual_lote({}).empty());
  // Asking for 0 workers must still return one result per text.
  EXPECT_EQ(t->bilingual_lote({"hello"}, 0).size(), 1u);
}

TEST_F(TraductorTest, BatchOfHostileTextsStaysAlignedWithNullsWhereNothingTranslates) {
  // Results are matched to texts by position, so a text that gives null has to keep its place. At
  // index 4 the byte FF makes the text invalid, and the Spanish text at index 6 must still be
  // translated.
  std::vector<std::string> textos = {
      "", "hello friend", "\xF0\x9F\x99\x82", "12345", "bad \xFF utf8", "   ", "gracias amigo"};
  auto r = t->bilingual_lote(textos);
  ASSERT_EQ(r.size(), textos.size());
  EXPECT_EQ(r[0], std::nullopt);
  EXPECT_EQ(r[1], (Bilingue{"hola amigo", EN + " original", ES + " traducción"}));
  EXPECT_EQ(r[2], std::nullopt);
  EXPECT_EQ(r[3], std::nullopt);
  EXPECT_EQ(r[4], std::nullopt);
  EXPECT_EQ(r[5], std::nullopt);
  EXPECT_EQ(r[6], (Bilingue{"thanks friend", ES + " original", EN + " traducción"}));
  // Texts of both directions end up in the same single write.
  EXPECT_EQ(t->escrituras_de_cache(), 1u);
}

TEST_F(TraductorTest, BatchWithEveryServiceDownGivesNullsAndWritesNothing) {
  s.programar(Servicio::Google, sustituto::Fallo::rechazar());
  auto r = t->bilingual_lote({"hello", "thanks", "friend"});
  // Three default-constructed optionals, that is, one null per text.
  EXPECT_EQ(r, (std::vector<std::optional<Bilingue>>(3)));
  EXPECT_EQ(t->escrituras_de_cache(), 0u);
  EXPECT_FALSE(fs::exists(archivo_cache()));
}

// A save from a thread outside the batch is written at once, not deferred.
TEST_F(TraductorTest, SavesOutsideARunningBatchAreWrittenAtOnce) {
  peer->fijar_retraso_ms(300);
  std::vector<std::string> textos = {"hello 1", "hello 2"};
  std::thread lote([&] { t->bilingual_lote(textos); });
  // Gives the batch time to send its two requests, which are then held for 300 ms. The pause must
  // stay shorter than that delay, or the batch could finish before the outside save.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Lets the request for thanks be answered at once while those of the batch are still waiting.
  peer->fijar_retraso_ms(0);
  EXPECT_TRUE(t->translate("thanks", "es"));
  EXPECT_TRUE(leer_cache().contains("google:es:thanks"));
  lote.join();
  // One write for thanks, made during the batch, and one when the batch ends. The three entries
  // are thanks, hello 1 and hello 2, so the later write must keep the earlier one.
  EXPECT_EQ(t->escrituras_de_cache(), 2u);
  EXPECT_EQ(leer_cache().size(), 3u);
}

}  // namespace
}  // namespace prueba
