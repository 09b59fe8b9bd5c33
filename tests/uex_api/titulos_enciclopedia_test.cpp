// Photo look-up in the item encyclopedia: the file reader and the three match
// levels, and the process-wide copy shared by threads.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "uex_api/titulos.h"

namespace {

using namespace uex_api;

const std::string kMini = VANTORIX_SOURCE_DIR "/tests/uex_api/fixtures/enciclopedia_mini.json";

TEST(Enciclopedia, ReadsItemsInFileOrder) {
  auto items = _leer_enciclopedia(kMini);
  ASSERT_EQ(items.size(), 6u);  // the entry that is not a record is left out
  EXPECT_EQ(items[0].id, "0b6c3f1e-0000-4000-8000-000000000001");
  EXPECT_EQ(items[1].nombre, "Morozov-SH Helmet Red Alert");
  EXPECT_EQ(items[1].foto_url, "https://img.example/morozov-red.jpg");
}

TEST(Enciclopedia, MissingOrBrokenFileGivesNothing) {
  EXPECT_TRUE(_leer_enciclopedia("/nonexistent/enciclopedia.json").empty());
  std::string roto = testing::TempDir() + "enciclopedia_rota.json";
  std::ofstream(roto) << R"({"items": {"a": {"nombre": "x", "foto_url": "y"}, )";
  EXPECT_TRUE(_leer_enciclopedia(roto).empty());
}

TEST(Enciclopedia, ExactThenContainmentThenFuzzy) {
  auto items = _leer_enciclopedia(kMini);
  struct Caso {
    std::string nombre;
    std::optional<std::string> foto;
  } casos[] = {
      // Exact normalised name; the first item has no photo and is no candidate.
      {"morozov sh helmet red-alert", "https://img.example/morozov-red.jpg"},
      // Exact beats containment: "Arclight Pistol" is also inside the golden one.
      {"ARCLIGHT PISTOL", "https://img.example/arclight.jpg"},
      // Containment, first in file order.
      {"gold arclight", "https://img.example/arclight-gold.jpg"},
      {"pembroke desert", "https://img.example/pembroke.jpg"},
      // Fuzzy: a filler word the item name lacks.
      {"WTS DCHS-05 Armor cheap", "https://img.example/dchs05.jpg"},
      {"DCHS-06 Armor", std::nullopt},  // another model number
      {"", std::nullopt},
      {"Nothing Like It", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(_buscar_foto_en(items, c.nombre), c.foto) << c.nombre;
  EXPECT_EQ(_buscar_foto_en({}, "Arclight"), std::nullopt);
}

TEST(Enciclopedia, ProcessCopyIsLoadedOnceAcrossThreads) {
  std::vector<std::thread> hilos;
  std::vector<const std::vector<ItemEnciclopedia>*> vistos(8);
  for (size_t i = 0; i < vistos.size(); ++i)
    hilos.emplace_back([&, i] {
      vistos[i] = &_enciclopedia_items();
      _buscar_foto_enciclopedia("Arclight Pistol");
    });
  for (auto& h : hilos) h.join();
  for (auto* v : vistos) EXPECT_EQ(v, vistos[0]);
}

}  // namespace
