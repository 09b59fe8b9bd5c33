// The marketplace article index: accumulation rules and the token search.
#include <algorithm>
#include <cctype>

#include "db_prueba.h"
#include "storage/articulos.h"

namespace {

// Lowercases byte by byte and is handed to upsert_articles as its normaliser, which is how
// title_normalized gets its value. The lambda takes unsigned char because std::tolower is
// undefined for negative values, and the bytes of "título" above 127 would be negative in a signed
// char.
std::string minusculas(const std::string& s) {
  std::string r = s;
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
  return r;
}

// Builds a complete item listing in which only the id, title and date vary. The slug follows from
// the id, so id 5 gives "s5", the value the first test expects to survive a second write.
Registro listado(std::int64_t id, const std::string& titulo, std::int64_t date_added) {
  return {{"id", id},
          {"type", "item"},
          {"title", titulo},
          {"id_category", 4},
          {"unit", "unit"},
          {"price", 1000},
          {"photos", "a.jpg"},
          {"slug", "s" + std::to_string(id)},
          {"user_username", "vendedor"},
          {"date_added", date_added}};
}

// Writes id 5 twice with each field changed in between. Slug, seller and date_added must stay as
// first stored, while title, price, photos and unit must follow the second listing.
TEST_F(DbPrueba, IndexarDosVecesConservaSlugYFechaDeAlta) {
  storage::upsert_articles(Registro::array({listado(5, "Casco Morozov", 100)}), minusculas);
  const Registro primero = *storage::get_article(5);
  Registro otra = listado(5, "Casco Morozov Rojo", 999);
  otra["slug"] = "otro-slug";
  otra["user_username"] = "otro";
  // A fractional price loses its fraction, so 1500.7 is read back as 1500. The photo array below
  // is joined with commas into one text.
  otra["price"] = 1500.7;
  otra["photos"] = Registro::array({"x.jpg", "y.jpg"});
  otra["unit"] = "scu";
  storage::upsert_articles(Registro::array({otra}), minusculas);
  const Registro a = *storage::get_article(5);
  EXPECT_EQ(a["slug"], "s5");
  EXPECT_EQ(a["user_username"], "vendedor");
  EXPECT_EQ(a["date_added"], 100);
  EXPECT_TRUE(a["category"].is_null());
  EXPECT_EQ(a["title"], "Casco Morozov Rojo");
  EXPECT_EQ(a["title_normalized"], "casco morozov rojo");
  EXPECT_EQ(a["price"], 1500);
  EXPECT_EQ(a["photos"], "x.jpg,y.jpg");
  EXPECT_EQ(a["unit"], "scu");
  // Only "not earlier" can be asked here, since both writes may see the same clock value.
  EXPECT_GE(a["date_seen"].get<std::int64_t>(), primero["date_seen"].get<std::int64_t>());
}

TEST_F(DbPrueba, SoloSeIndexanArticulosConTituloEId) {
  struct Caso {
    std::string nombre;
    Registro listado;
    bool indexado;
  };
  // Has no price, photos, slug or date_added, so it shows the defaults checked at the end: 0 for
  // the numbers and empty text for the rest. Its id 6 is used by no other case.
  Registro sin_campos = {{"id", 6}, {"type", "item"}, {"title", "Botas"}};
  const std::vector<Caso> casos = {
      {"item con título", listado(1, "Casco", 1), true},
      {"servicio",
       [] {
         Registro l = listado(2, "Escolta", 1);
         l["type"] = "service";
         return l;
       }(),
       false},
      {"sin tipo",
       [] {
         Registro l = listado(3, "Casco", 1);
         l.erase("type");
         return l;
       }(),
       false},
      {"título vacío", listado(4, "", 1), false},
      {"sin título",
       [] {
         Registro l = listado(5, "x", 1);
         l.erase("title");
         return l;
       }(),
       false},
      {"sin id",
       [] {
         Registro l = listado(0, "Casco", 1);
         l.erase("id");
         return l;
       }(),
       false},
      {"sin precio, fotos ni fecha", sin_campos, true},
  };
  Registro todos = Registro::array();
  for (const Caso& c : casos) todos.push_back(c.listado);
  // All seven listings go in as one batch, so a rejected one must not stop those after it. Ids 1
  // and 6 remain, which makes two rows.
  storage::upsert_articles(todos, minusculas);
  EXPECT_EQ(contar("marketplace_articles"), 2);
  for (const Caso& c : casos) {
    // The case without an id cannot be looked up, and reading a missing key of a const json is
    // undefined. The row count above covers it.
    if (!c.listado.contains("id")) continue;
    EXPECT_EQ(storage::get_article(c.listado["id"].get<std::int64_t>()).has_value(), c.indexado)
        << c.nombre;
  }
  const Registro b = *storage::get_article(6);
  EXPECT_EQ(b["price"], 0);
  EXPECT_EQ(b["photos"], "");
  EXPECT_EQ(b["slug"], "");
  EXPECT_EQ(b["date_added"], 0);
}

// Fills the index with 34 listings in one write and then runs each search against the same rows. A
// title has to contain every token, and the answer is cut at the limit after ordering by newest
// date_added.
TEST_F(DbPrueba, BuscarArticulos) {
  Registro l = Registro::array();
  // 30 distinct titles with "casco", newest date_added = highest i.
  for (int i = 0; i < 30; ++i)
    l.push_back(listado(100 + i, "Casco modelo " + std::to_string(i), i));
  // The same normalised title twice: only the newer one is answered.
  l.push_back(listado(200, "Botas Pembroke", 50));
  l.push_back(listado(201, "BOTAS pembroke", 60));
  // If % and _ acted as wildcards, the token "100%_" would also match "guantes 100 ok", and id 203
  // would come first as the newer one. Expecting only 202 proves they are compared literally.
  l.push_back(listado(202, "Guantes 100%_ok", 1));
  l.push_back(listado(203, "Guantes 100 ok", 2));
  storage::upsert_articles(l, minusculas);

  struct Caso {
    std::string nombre;
    std::vector<std::string> tokens;
    std::size_t limite;
    std::vector<std::int64_t> ids;  // expected, in order (empty = only check count)
    std::size_t cuantos;
  };
  // Tokens match as substrings. "MODELO 2" is one token and finds models 2 and 20 to 29, which is
  // 11. The separate tokens "2" and "modelo" also find model 12, which makes 12.
  const std::vector<Caso> casos = {
      {"sin tokens", {}, 20, {}, 0},
      {"30 coincidencias, límite por defecto", {"Casco"}, 20, {}, 20},
      {"mayúsculas ASCII ignoradas", {"casco", "MODELO 2"}, 20, {}, 11},
      {"dos tokens en cualquier orden", {"2", "modelo"}, 20, {}, 12},
      {"título repetido: solo el más nuevo", {"pembroke"}, 20, {201}, 1},
      {"% y _ son texto, no comodines", {"100%_"}, 20, {202}, 1},
      {"límite pequeño", {"modelo"}, 3, {129, 128, 127}, 3},
      {"ninguno", {"casco", "botas"}, 20, {}, 0},
  };
  for (const Caso& c : casos) {
    const auto r = storage::search_articles(c.tokens, c.limite);
    EXPECT_EQ(r.size(), c.cuantos) << c.nombre;
    if (!c.ids.empty()) {
      std::vector<std::int64_t> ids;
      for (const auto& a : r) ids.push_back(a["id"].get<std::int64_t>());
      EXPECT_EQ(ids, c.ids) << c.nombre;
    }
  }
  // Default limit, newest first, unique titles.
  const auto r = storage::search_articles({"casco"});
  // An assertion rather than an expectation, because front and back need a filled result.
  ASSERT_EQ(r.size(), 20u);
  EXPECT_EQ(r.front()["id"], 129);
  // The ids run from 100 to 129 with rising dates, so the newest 20 of the 30 end at 110.
  EXPECT_EQ(r.back()["id"], 110);
}

}  // namespace
