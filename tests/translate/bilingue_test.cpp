// Bilingual automatic texts and message templates.
#include "entorno_traduccion.h"

namespace prueba {
namespace {

using Resultado = std::pair<std::string, std::optional<std::string>>;

// Checks how texts are completed to an English and a Spanish block, and which warning comes back
// when that fails. One group runs with a working substitute translator, another with the service
// refusing connections, and the template tests apply the same rule to each body under a [header].
// The warnings are compared word for word, so a change of wording in the translator has to be made
// here too. The third applies when a text has no flag and its language could not be found out.
const char* const SIN_ES = "no se pudo generar la versión en español (traductor no disponible)";
const char* const SIN_EN = "no se pudo generar la versión en inglés (traductor no disponible)";
const char* const SIN_TRADUCIR = "no se pudo traducir (traductor no disponible)";

struct Caso {
  // Also becomes part of the test's name, so it may hold only ASCII letters, digits and
  // underscores, and must be unique within its group.
  const char* nombre;
  std::string texto;
  Resultado esperado;
};
// googletest finds this by argument lookup; without it, a failure would print the struct as raw
// bytes.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nombre; }

class AsegurarBilingue : public EntornoTraduccion, public ::testing::WithParamInterface<Caso> {};
TEST_P(AsegurarBilingue, Works) {
  EXPECT_EQ(t->asegurar_bilingue(GetParam().texto), GetParam().esperado);
}
// With both flags present the text comes back as it was. Otherwise the result is rebuilt with
// English first: text before a flag is dropped, and of two blocks with the same flag the last one
// wins. Invalid UTF-8 is returned untouched with a warning.
INSTANTIATE_TEST_SUITE_P(
    Casos, AsegurarBilingue,
    ::testing::Values(
        Caso{"vacio", "", {"", std::nullopt}}, Caso{"blanco", " \n\t ", {"", std::nullopt}},
        Caso{"dos_banderas", EN + " hello\n" + ES + " hola", {EN + " hello\n" + ES + " hola", {}}},
        Caso{"dos_banderas_en_una_linea", EN + " hello " + ES, {EN + " hello " + ES, {}}},
        Caso{"solo_britanica",
             "  " + EN + " hello friend\n",
             {EN + " hello friend\n" + ES + " hola amigo", {}}},
        Caso{"solo_espanola",
             ES + "   gracias amigo",
             {EN + " thanks friend\n" + ES + " gracias amigo", {}}},
        Caso{"sin_bandera_ingles",
             "hello friend",
             {EN + " hello friend\n" + ES + " hola amigo", {}}},
        Caso{"sin_bandera_espanol",
             "gracias amigo",
             {EN + " thanks friend\n" + ES + " gracias amigo", {}}},
        Caso{"texto_antes_de_la_bandera",
             "Nota: " + EN + " hello",
             {EN + " hello\n" + ES + " hola", {}}},
        Caso{"bloque_repetido",
             EN + " hello\n" + EN + " good morning",
             {EN + " good morning\n" + ES + " buenos días", {}}},
        Caso{"bloque_multilinea",
             EN + " hello\nfriend",
             {EN + " hello\nfriend\n" + ES + " hola amigo", {}}},
        Caso{"utf8_invalido",
             "hola \xFF",
             {"hola \xFF", "el texto contiene bytes que no son UTF-8 válido"}}),
    [](const auto& i) { return std::string(i.param.nombre); });

class SinTraductor : public EntornoTraduccion, public ::testing::WithParamInterface<Caso> {};
TEST_P(SinTraductor, ReturnsTheTextUnchangedWithAWarning) {
  s.programar(Servicio::Google, sustituto::Fallo::rechazar());
  EXPECT_EQ(t->asegurar_bilingue(GetParam().texto), GetParam().esperado);
}
// A flag tells which language is missing, so the warning can name it. Without a flag the text only
// loses its outer blanks, and with both flags no translator is needed and there is no warning.
INSTANTIATE_TEST_SUITE_P(
    Casos, SinTraductor,
    ::testing::Values(Caso{"solo_britanica", EN + " hello", {EN + " hello", SIN_ES}},
                      Caso{"solo_espanola", ES + " hola", {ES + " hola", SIN_EN}},
                      Caso{"sin_bandera", " hello ", {"hello", SIN_TRADUCIR}},
                      Caso{"dos_banderas", EN + " a\n" + ES + " b", {EN + " a\n" + ES + " b", {}}}),
    [](const auto& i) { return std::string(i.param.nombre); });

TEST_F(EntornoTraduccion, UnmarkedSpanishWhoseEnglishFailsWarnsAboutEnglish) {
  // The cached entry already says that "gracias" is Spanish, so only the English side needs the
  // refused service. That gives SIN_EN instead of the general warning. Seeding has to come before
  // the new translator is made.
  sembrar_cache({{"google:es:gracias", {{"text", "gracias"}, {"detected", "es"}}}});
  t = nuevo_traductor();
  s.programar(Servicio::Google, sustituto::Fallo::rechazar());
  EXPECT_EQ(t->asegurar_bilingue("gracias"), (Resultado{"gracias", SIN_EN}));
}

TEST_F(EntornoTraduccion, TemplatesKeepEverythingButTheBodiesByteForByte) {
  std::string texto =
      "Intro sin cabecera\n"
      "[Saludo]\nhello friend\n\n"
      "[Vacía]\n   \n"
      "[Hecho]\n" +
      EN + " hello\n" + ES +
      " hola\n"
      "[ Despedida ]  \n  see you later  \n";
  // Only the bodies of Saludo and Despedida change. The blanks around "see you later" stay outside
  // the new blocks: two before the English flag, two after "hasta luego". The intro, the blank
  // body and the finished one stay as they are.
  std::string esperado =
      "Intro sin cabecera\n"
      "[Saludo]\n" +
      EN + " hello friend\n" + ES +
      " hola amigo\n\n"
      "[Vacía]\n   \n"
      "[Hecho]\n" +
      EN + " hello\n" + ES +
      " hola\n"
      "[ Despedida ]  \n  " +
      EN + " see you later\n" + ES + " hasta luego  \n";
  EXPECT_EQ(t->asegurar_bilingue_plantillas(texto), (Resultado{esperado, std::nullopt}));
}

TEST_F(EntornoTraduccion, TemplatesReportEachUntranslatedBlockByName) {
  s.programar(Servicio::Google, sustituto::Fallo::rechazar());
  std::string texto =
      "[Saludo]\nhello\n[Hecho]\n" + EN + " a\n" + ES + " b\n[ Despedida ]\n" + ES + " adiós\n";
  auto [nuevo, avisos] = t->asegurar_bilingue_plantillas(texto);
  EXPECT_EQ(nuevo, texto);
  // Warnings are joined with "; " and carry the header's name without its inner blanks. Hecho has
  // both flags and so adds none.
  EXPECT_EQ(avisos, std::string("«Saludo»: ") + SIN_TRADUCIR + "; «Despedida»: " + SIN_EN);
}

TEST_F(EntornoTraduccion, TemplatesWithoutHeadersOrEmptyComeBackAsGiven) {
  // A header must stand alone on its line, so "[x] no es cabecera" does not open a block.
  for (std::string texto : {std::string(""), std::string("sin cabeceras\n"),
                            std::string("[x] no es cabecera\nhello"), std::string("bad \xFF")}) {
    auto [nuevo, aviso] = t->asegurar_bilingue_plantillas(texto);
    EXPECT_EQ(nuevo, texto);
  }
  // Without a block there is nothing to translate, so the service must not be called at all.
  EXPECT_EQ(llamadas(Servicio::Google), 0u);
}

}  // namespace
}  // namespace prueba
