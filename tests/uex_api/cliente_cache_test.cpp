// The disk cache (age boundary, corrupt files, no stale copy on failure) and
// the reference lists built on it.
#include <fstream>
#include <sstream>

#include "cliente_fixture.h"

namespace prueba_uex {
namespace {

// Gives the tests direct access to the cache files, one <name>.json per list under cache_dir(), so
// they can plant content of a chosen age and read back what the client wrote.
class CacheUexTest : public ClienteUexTest {
 protected:
  fs::path archivo(const std::string& nombre) { return uex_api::cache_dir() / (nombre + ".json"); }
  // Writes a cache file whose modification time is exactly `mtime` (Unix seconds).
  void sembrar(const std::string& nombre, const std::string& contenido, double mtime) {
    // An output stream does not create folders, and the data folder starts empty for each test.
    fs::create_directories(uex_api::cache_dir());
    // The file must be closed before its time is set below, or the later flush would replace that
    // time. The temporary stream closes at the end of this statement.
    std::ofstream(archivo(nombre), std::ios::binary) << contenido;
    // Seconds held as a double do not convert implicitly to the clock's integer ticks, hence the
    // explicit cast.
    auto sys = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(mtime)));
    // The file clock may count from another epoch than the system clock, so the time point has to
    // be converted.
    fs::last_write_time(archivo(nombre), std::chrono::file_clock::from_sys(sys));
  }
  // Returns the raw bytes, or an empty string if the file cannot be opened.
  std::string leer(const std::string& nombre) {
    std::ifstream in(archivo(nombre), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_F(CacheUexTest, EdadLimiteUnDia) {
  peer_->fijar_categorias(json::array({{{"id", 9}, {"name", "Fresca"}, {"type", "item"}}}));
  const double t0 = 1700000000.0;
  sembrar("categories", R"([{"id":1,"name":"Vieja"}])", t0);
  auto c = cliente();

  // One second short of a day: the planted copy is still used and nothing is sent.
  reloj_->fijar(t0 + 86399);
  EXPECT_EQ(c.get_categories()[0]["name"], "Vieja");
  EXPECT_TRUE(anotador_->intentos().empty());

  // An age of exactly 86400 s already counts as expired, so the list is fetched once and the file
  // replaced.
  reloj_->fijar(t0 + 86400);
  EXPECT_EQ(c.get_categories()[0]["name"], "Fresca");
  EXPECT_EQ(anotador_->intentos().size(), 1u);
  EXPECT_EQ(json::parse(leer("categories"))[0]["name"], "Fresca");
}

TEST_F(CacheUexTest, ArchivoCorruptoSeVuelveAPedirYSeSobrescribe) {
  peer_->fijar_terminales(json::array({{{"id", 2}, {"name", "TDD - Área 18"}}}));
  reloj_->fijar(1700000000.0);
  // Only ten seconds old, so age cannot cause the new request; the unreadable JSON must.
  sembrar("terminals", "{no es json", 1700000000.0 - 10);
  auto c = cliente();
  EXPECT_EQ(c.get_terminals()[0]["name"], "TDD - Área 18");
  EXPECT_EQ(anotador_->intentos().size(), 1u);
  // Written as UTF-8 with the accent itself, and read from disk next time.
  EXPECT_NE(leer("terminals").find("Área"), std::string::npos) << leer("terminals");
  EXPECT_EQ(c.get_terminals()[0]["id"], 2);
  // Still one attempt in total, so the second read came from the rewritten file.
  EXPECT_EQ(anotador_->intentos().size(), 1u);
}

TEST_F(CacheUexTest, FalloConCacheCaducadaNoDevuelveLaCopiaVieja) {
  const double t0 = 1700000000.0;
  sembrar("categories", R"(["vieja"])", t0);
  // 90000 s is past the one-day limit, so the client has to ask the network, which fails.
  reloj_->fijar(t0 + 90000);
  todas_caidas();
  EXPECT_THROW(cliente().get_categories(), uex_api::TransporteError);
  // The failed fetch must leave the old file as it was, neither deleted nor overwritten.
  EXPECT_EQ(leer("categories"), R"(["vieja"])");
}

TEST_F(CacheUexTest, SistemasSoloDisponibles) {
  peer_->fijar_sistemas(json::array({{{"id", 1}, {"name", "Stanton"}, {"is_available", 1}},
                                     {{"id", 2}, {"name", "Nyx"}, {"is_available", 0}},
                                     {{"id", 3}, {"name", "Pyro"}, {"is_available", true}},
                                     {{"id", 4}, {"name", "Castra"}},
                                     {{"id", 5}, {"name", "Odin"}, {"is_available", false}}}));
  json r = cliente().get_star_systems();
  std::vector<std::string> nombres;
  for (const auto& s : r) nombres.push_back(s["name"]);
  // Only 0 and false remove a system. Castra has no is_available member and is kept.
  EXPECT_EQ(nombres, (std::vector<std::string>{"Stanton", "Pyro", "Castra"}));
  // The filtered list is what is cached.
  EXPECT_EQ(json::parse(leer("star_systems")).size(), 3u);
}

TEST_F(CacheUexTest, CatalogoSaltaLaCategoriaQueFalla) {
  // Category 5 is a service and must be left out, while category 6 is an item category without a
  // name and must still be read.
  peer_->fijar_categorias(json::array({{{"id", 1}, {"name", "Armor"}, {"type", "item"}},
                                       {{"id", 2}, {"name", "Weapons"}, {"type", "item"}},
                                       {{"id", 5}, {"name", "Escort"}, {"type", "service"}},
                                       {{"id", 6}, {"type", "item"}}}));
  peer_->fijar_items(1, json::array({{{"id", 101}, {"name", "ORC"}, {"slug", "orc"}}}));
  peer_->fijar_items(2, json::array({{{"id", 201}, {"name", "Karna"}, {"screenshot", "s.jpg"}},
                                     {{"id", 202}, {"screenshot", ""}}}));
  peer_->fijar_items(5, json::array({{{"id", 501}, {"name", "No es un artículo"}}}));
  peer_->fijar_items(6, json::array({{{"id", 601}, {"name", "Sin nombre de categoría"}}}));
  // The first items call (category 1) fails.
  Fallo f = Fallo::json_status(404, {{"status", "category_not_found"}});
  // Limits the fault to the items route, so the category list loads normally. With veces at 1 only
  // the first items call fails.
  f.ruta = "/2.0/items";
  f.veces = 1;
  servicio_.programar(H::UexApi1, f);

  json catalogo = cliente().get_all_items();
  // Items 201 and 202 come from category 2 and 601 from category 6. Item 101 is lost with its
  // failed category.
  ASSERT_EQ(catalogo.size(), 3u) << catalogo.dump();
  // Each entry gets its category's id and name, and a text member missing from the source becomes
  // an empty string.
  EXPECT_EQ(catalogo[0], json({{"id", 201},
                               {"name", "Karna"},
                               {"id_category", 2},
                               {"category", "Weapons"},
                               {"screenshot", "s.jpg"},
                               {"slug", ""}}));
  EXPECT_EQ(catalogo[1], json({{"id", 202},
                               {"name", ""},
                               {"id_category", 2},
                               {"category", "Weapons"},
                               {"screenshot", ""},
                               {"slug", ""}}));
  EXPECT_EQ(catalogo[2]["category"], "");
  // The service category was never asked for, and the catalogue is cached.
  for (const auto& p : servicio_.peticiones(H::UexApi1)) EXPECT_NE(p.consulta, "id_category=5");
  EXPECT_TRUE(fs::exists(archivo("items_all")));
  // The failed category leaves no file, so its error is not kept as if it were an empty list.
  EXPECT_FALSE(fs::exists(archivo("items_1")));
  EXPECT_TRUE(fs::exists(archivo("items_2")));
}

TEST_F(CacheUexTest, CatalogoConTodasLasCategoriasFallandoNoSeGuarda) {
  // A fresh category list on disk lets the catalogue get past its first step without the network,
  // so the failures come from the items calls.
  sembrar("categories", R"([{"id":1,"name":"Armor","type":"item"}])", 1700000000.0);
  reloj_->fijar(1700000000.0 + 5);
  todas_caidas();
  auto c = cliente();
  // One failed category is skipped, but when none succeeds the error must surface instead of an
  // empty catalogue being stored for later calls.
  EXPECT_THROW(c.get_all_items(), uex_api::ErrorUex);
  EXPECT_FALSE(fs::exists(archivo("items_all")));
  // A failure of the category list itself propagates as well.
  fs::remove(archivo("categories"));
  // Moves past the 45 s breaker that the failures above opened, so this call tries the bases
  // again.
  reloj_->avanzar(60);
  EXPECT_THROW(c.get_all_items(), uex_api::ErrorUex);
  EXPECT_FALSE(fs::exists(archivo("items_all")));
}

TEST_F(CacheUexTest, ListaVaciaSeGuardaYElFeedRecienteDuraDiezMinutos) {
  auto c = cliente();
  EXPECT_EQ(c.get_terminals(), json::array());
  // An empty answer is a valid result and is stored like any other.
  EXPECT_EQ(leer("terminals"), "[]");
  peer_->agregar_listing({{"title", "Uno"}});
  // Pin the clock to the file's own time so the ages below are exact.
  const double t0 = std::chrono::duration<double>(
                        std::chrono::file_clock::to_sys(fs::last_write_time(archivo("terminals")))
                            .time_since_epoch())
                        .count();
  reloj_->fijar(t0);
  EXPECT_EQ(c.get_recent_listings().size(), 1u);
  // Ages are measured from this file's own modification time, so it is read back after the client
  // has written it.
  const double t1 =
      std::chrono::duration<double>(
          std::chrono::file_clock::to_sys(fs::last_write_time(archivo("recent_listings")))
              .time_since_epoch())
          .count();
  peer_->agregar_listing({{"title", "Dos"}});
  reloj_->fijar(t1 + 599);
  // The second listing already exists in the substitute, but at 599 s the stored copy still
  // answers with one.
  EXPECT_EQ(c.get_recent_listings().size(), 1u);
  reloj_->fijar(t1 + 600);
  // At exactly 600 s the copy has expired and the new fetch sees both listings.
  EXPECT_EQ(c.get_recent_listings().size(), 2u);
}

}  // namespace
}  // namespace prueba_uex

namespace prueba_uex {
namespace {

TEST_F(ClienteUexTest, DemoSembradaSeLeeEntera) {
  peer_->sembrar_demo();
  auto c = cliente();
  EXPECT_GE(c.get_all_items().size(), 10u);
  EXPECT_EQ(c.get_star_systems().size(), 3u);  // Nyx is not available
  EXPECT_GE(c.get_recent_listings().size(), 10u);
  json negs = c.get_negotiations();
  ASSERT_EQ(negs.size(), 3u);
  // Follows each id from the list into the messages call, so every seeded negotiation must have at
  // least one message.
  for (const auto& n : negs) EXPECT_FALSE(c.get_negotiation_messages(n["id"]).empty());
  // Photos and links name the loopback CDN and website, never the real hosts.
  json l = c.get_item_listings(101);
  ASSERT_EQ(l.size(), 2u);
  // rfind with position 0 is a starts-with test, so the photo address must begin with the
  // substitute CDN's root.
  EXPECT_EQ(l[0]["photos"].get<std::string>().rfind(servicio_.raiz(H::UexCdn), 0), 0u);
  EXPECT_EQ(c.get_terminals()[0]["name"], "Admin - Port Tressler");
}

}  // namespace
}  // namespace prueba_uex
