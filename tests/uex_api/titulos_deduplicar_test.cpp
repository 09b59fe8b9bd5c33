// De-duplication of result lists: anchors, the union-find groups and the entry
// each group keeps.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "uex_api/titulos.h"

namespace {

using json = nlohmann::json;
using namespace uex_api;

json entrada(const std::string& kind, const std::string& nombre, int id) {
  return {{"kind", kind}, {"name", nombre}, {"id", id}};
}

std::vector<int> ids(const json& lista) {
  std::vector<int> r;
  for (const auto& e : lista) r.push_back(e["id"].get<int>());
  return r;
}

TEST(DedupeFuzzyListings, Table) {
  struct Caso {
    std::string descripcion;
    json entradas;
    std::vector<int> esperado;
    std::string anchor_kind = "item";
  } casos[] = {
      {"two anchors with identical titles both stay",
       {entrada("item", "Arclight Pistol", 1), entrada("item", "Arclight Pistol", 2)},
       {1, 2}},
      {"a listing that matches an anchor is dropped",
       {entrada("listing", "WTS Arclight Pistol cheap", 1), entrada("item", "Arclight Pistol", 2),
        entrada("listing", "Morozov Helmet", 3)},
       {2, 3}},
      // A~B (subset), B~C (subset), A and C do not match each other; the
      // shortest title ("Pyro Gun Kit") is kept where A stood.
      {"a transitive group keeps its shortest title at its first place",
       {entrada("listing", "Pyro Gun Kit Red", 1), entrada("listing", "Unrelated Helmet", 2),
        entrada("listing", "Pyro Gun Kit Red Blue", 3), entrada("listing", "Pyro Gun Kit", 4)},
       {4, 2}},
      {"equal lengths: the title that sorts first",
       {entrada("listing", "Pyro Gun wts", 1), entrada("listing", "Pyro Gun wtb", 2)},
       {2}},
      {"different model numbers never fold",
       {entrada("listing", "DCHS-05 Armor", 1), entrada("listing", "DCHS-06 Armor", 2)},
       {1, 2}},
      {"sets as anchors",
       {entrada("item", "Pembroke Helmet", 1), entrada("set", "Pembroke Set", 2),
        entrada("listing", "Pembroke Set NEW", 3)},
       {2, 1},
       "set"},
      {"entries without a title or kind",
       {json{{"id", 1}}, json{{"id", 2}, {"name", nullptr}}, entrada("listing", "Gun", 3)},
       {1, 2, 3}},  // titles without tokens match nothing, not even each other
      {"empty list", json::array(), {}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(ids(dedupe_fuzzy_listings(c.entradas, "name", false, c.anchor_kind)), c.esperado)
        << c.descripcion;
  }
}

TEST(DedupeFuzzyListings, TransitiveChainEvenWhenEndsDoNotMatch) {
  // A ~ B and B ~ C, while A and C differ: one group.
  std::string a = "Pyro Gun Kit Red", b = "Pyro Gun Kit Red Blue", c = "Pyro Gun Kit Blue";
  ASSERT_TRUE(fuzzy_title_match(a, b));
  ASSERT_TRUE(fuzzy_title_match(b, c));
  ASSERT_FALSE(fuzzy_title_match(a, c));
  json lista = {entrada("listing", b, 1), entrada("listing", a, 2), entrada("listing", c, 3)};
  auto r = dedupe_fuzzy_listings(lista);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["name"], "Pyro Gun Kit Red");  // shortest; ties sort first ("Blue" < "Red")
  EXPECT_EQ(r[0]["id"], 2);
}

TEST(DedupeFuzzyListings, IgnoringQualityFoldsQualityVariants) {
  json lista = {entrada("listing", "Aluminum 896", 1), entrada("listing", "Aluminum 970 plus", 2)};
  EXPECT_EQ(ids(dedupe_fuzzy_listings(lista, "name", false)), (std::vector<int>{1, 2}));
  EXPECT_EQ(ids(dedupe_fuzzy_listings(lista, "name", true)), (std::vector<int>{1}));
}

TEST(DedupeFuzzyListings, OtherKeyAndNonArrays) {
  json lista = {{{"kind", "listing"}, {"title", "Gun"}, {"id", 1}},
                {{"kind", "listing"}, {"title", "Gun NEW"}, {"id", 2}}};
  EXPECT_EQ(ids(dedupe_fuzzy_listings(lista, "title")), (std::vector<int>{1}));
  EXPECT_TRUE(dedupe_fuzzy_listings(json::object()).empty());
  EXPECT_TRUE(dedupe_fuzzy_listings(json(3)).empty());
  // Entries that are not objects are kept as groups of their own.
  EXPECT_EQ(dedupe_fuzzy_listings(json::array({1, 2})).size(), 2u);
}

}  // namespace
