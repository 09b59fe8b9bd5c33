// The cache file: never half-written, never losing what concurrent batches add.
#include <thread>

#include "entorno_traduccion.h"

namespace prueba {
namespace {

using json = nlohmann::json;

std::vector<std::string> textos(const std::string& prefijo, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(prefijo + " " + std::to_string(i));
  return v;
}

class CacheTest : public EntornoTraduccion {};

TEST_F(CacheTest, FileIsUtf8WithTheDocumentedShape) {
  EXPECT_TRUE(t->translate("gracias amigo", "en"));
  EXPECT_TRUE(t->translate("where are you?", "es"));
  std::ifstream in(archivo_cache(), std::ios::binary);
  std::string crudo((std::istreambuf_iterator<char>(in)), {});
  // Non-ASCII characters are written as they are, not as \u escapes.
  EXPECT_NE(crudo.find("\xC2\xBF"
                       "d\xC3\xB3nde est\xC3\xA1s?"),
            std::string::npos)
      << crudo;
  EXPECT_EQ(leer_cache(),
            (json{{"google:en:gracias amigo", {{"text", "thanks friend"}, {"detected", "es"}}},
                  {"google:es:where are you?",
                   {{"text",
                     "\xC2\xBF"
                     "d\xC3\xB3nde est\xC3\xA1s?"},
                    {"detected", "en"}}}}));
}

TEST_F(CacheTest, ConcurrentBatchesOfOneTranslatorKeepEveryEntry) {
  peer->fijar_retraso_ms(5);
  std::vector<std::thread> hilos;
  for (const char* p : {"hello", "thanks", "friend", "ship"})
    hilos.emplace_back([&, p] { t->bilingual_lote(textos(p, 15)); });
  for (auto& h : hilos) h.join();
  json j = leer_cache();
  ASSERT_TRUE(j.is_object());
  EXPECT_EQ(j.size(), 60u);
  EXPECT_EQ(t->escrituras_de_cache(), 4u);
}

// Two translators on one file stand for two processes: each write merges what the
// other wrote since, instead of replacing it with its own older view.
TEST_F(CacheTest, TwoWritersOfOneFileMergeInsteadOfOverwriting) {
  auto otro = nuevo_traductor();
  EXPECT_TRUE(t->translate("hello", "es"));  // both have read the file now
  EXPECT_TRUE(otro->translate("thanks", "es"));
  std::thread a([&] { t->bilingual_lote(textos("ship", 20)); });
  std::thread b([&] { otro->bilingual_lote(textos("price", 20)); });
  a.join();
  b.join();
  json j = leer_cache();
  EXPECT_EQ(j.size(), 42u);
  EXPECT_TRUE(j.contains("google:es:hello"));
  EXPECT_TRUE(j.contains("google:es:thanks"));
  EXPECT_TRUE(j.contains("google:es:ship 19"));
  EXPECT_TRUE(j.contains("google:es:price 19"));
}

TEST_F(CacheTest, NoTemporaryFileIsLeftBehind) {
  t->bilingual_lote(textos("hello", 10));
  EXPECT_TRUE(t->translate("thanks", "es"));
  std::vector<std::string> nombres;
  for (const auto& e : fs::directory_iterator(archivo_cache().parent_path()))
    nombres.push_back(e.path().filename().string());
  EXPECT_EQ(nombres, std::vector<std::string>{"translations.json"});
}

TEST_F(CacheTest, UnwritableCacheIsIgnoredAndTranslationsStayInMemory) {
  // A plain file where the cache folder should be: nothing can be written.
  std::ofstream(carpeta / "cache") << "no soy una carpeta";
  EXPECT_EQ(t->translate("hello", "es"), (translate::Entrada{"hola", "en"}));
  EXPECT_EQ(t->translate("hello", "es"), (translate::Entrada{"hola", "en"}));
  EXPECT_EQ(llamadas(Servicio::Google), 1u);
  EXPECT_EQ(t->escrituras_de_cache(), 0u);
}

TEST_F(CacheTest, EntriesOfOtherShapesInTheFileAreIgnored) {
  sembrar_cache({{"google:es:hello", {{"text", "hola"}, {"detected", "en"}}},
                 {"google:es:thanks", "gracias"},
                 {"google:es:friend", {{"detected", "en"}}},
                 {"google:es:ship", {{"text", "nave"}}}});
  EXPECT_EQ(t->translate("hello", "es"), (translate::Entrada{"hola", "en"}));
  EXPECT_EQ(t->translate("ship", "es"), (translate::Entrada{"nave", ""}));
  EXPECT_EQ(llamadas(Servicio::Google), 0u);
  EXPECT_EQ(t->translate("thanks", "es"), (translate::Entrada{"gracias", "en"}));
  EXPECT_EQ(llamadas(Servicio::Google), 1u);
}

}  // namespace
}  // namespace prueba
