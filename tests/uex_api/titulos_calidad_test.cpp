// Normalisation, tokens, quality, SCU and per-SCU prices over seller titles.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "uex_api/titulos.h"

namespace {

using json = nlohmann::json;
using namespace uex_api;

// Runs of separators, whether blanks, punctuation or the two bytes of "ó", collapse into one
// blank, and blanks at either end are dropped. That is why "Módulo" becomes "m dulo" with a single
// gap.
TEST(NormalizeText, LowerCaseSeparatorsAndTrim) {
  struct Caso {
    std::string entrada, esperado;
  } casos[] = {
      {"  Morozov-SH Helmet  ", "morozov sh helmet"},
      {"Módulo", "m dulo"},  // accented letters are separators
      {"WTS!!! 965Q  /w Backpack", "wts 965q w backpack"},
      {"0,3 SCU", "0 3 scu"},
      {"", ""},
      {"---", ""},
      {"\xE2\x84\xAA"
       "elvin",
       "kelvin"},  // KELVIN SIGN lowers to an ASCII k
      {"a\xFF\xFE"
       "b",
       "a b"},  // broken bytes separate like blanks
      {"🚀Arclight🚀", "arclight"},
  };
  for (const auto& c : casos) EXPECT_EQ(normalize_text(c.entrada), c.esperado) << c.entrada;
  // Tokens are the blank-separated pieces of the normalised text. Order and duplicates are kept,
  // so "m" and "dulo" appear twice.
  EXPECT_EQ(text_tokens("Módulo de módulo"),
            (std::vector<std::string>{"m", "dulo", "de", "m", "dulo"}));
  // Text of separators only yields no tokens at all, not one empty token.
  EXPECT_TRUE(text_tokens(" !! ").empty());
}

TEST(TokensMatch, ContainmentNotWholeWords) {
  EXPECT_TRUE(tokens_match("gold", "Golden Helmet"));
  // A query without tokens asks for nothing, so it matches any text. The reverse does not hold: a
  // real token is not found in an empty text.
  EXPECT_TRUE(tokens_match("", "anything"));
  EXPECT_TRUE(tokens_match("!!", "anything"));
  EXPECT_TRUE(tokens_match("red alert", "Morozov-SH Helmet Red-Alert"));
  // Every query token must be present: "red" and "alert" are found here, but "blue" is not, so the
  // whole query fails.
  EXPECT_FALSE(tokens_match("red alert blue", "Morozov Red Alert"));
  EXPECT_FALSE(tokens_match("gold", ""));
}

TEST(FamilyQuery, DropsStripWordsAndShortTokens) {
  // "sh" goes for its length and "helmet" as a strip word, while three-letter "red" is long enough
  // to stay.
  EXPECT_EQ(family_query("Morozov-SH Helmet Red Alert"), "morozov red alert");
  EXPECT_EQ(family_query("Pembroke Arms w/ Backpack Core Set"), "pembroke");
  // When every word is stripped the result is "", which tokens_match would accept against any
  // title.
  EXPECT_EQ(family_query("Helmet"), "");
}

// Bands include both ends: 500 and 599 share tier 1, and 949 and 950 part tiers 5 and 6. Values
// above 1000 stay in tier 6, zero and negatives in tier 0. Fractions have cases of their own
// because 499.5 lies between two whole-number bounds.
TEST(QualityTier, RangesAndOutside) {
  struct Caso {
    double q;
    int tier;
  } casos[] = {{499, 0},  {500, 1}, {599, 1}, {600, 2},  {899, 4}, {949, 5},   {950, 6},
               {1000, 6}, {0, 0},   {-5, 0},  {1500, 6}, {1, 0},   {499.5, 6}, {0.5, 0}};
  for (const auto& c : casos) EXPECT_EQ(quality_tier_index(c.q), c.tier) << c.q;
}

// Patterns are tried in order, and a number out of range does not end the search: "1200Q q 880"
// rejects 1200 and goes on to read 880.
TEST(QualityFromTitle, MarkersInOrderAndRange) {
  struct Caso {
    std::string titulo;
    std::optional<double> calidad;
  } casos[] = {
      {"Q 870 armor", 870},
      {"965Q", 965},
      {"919 Quality", 919},
      {"quality: 870", 870},
      {"QUALITY: 870", std::nullopt},  // third needs lower-case "uality", fourth the number first
      {"44% durability 1200Q", std::nullopt},
      {"97 % 870q", 870},  // the percentage never reads as quality
      {"Helmet 1000Q", 1000},
      {"Helmet 0000Q", std::nullopt},
      {"965Qx", std::nullopt},  // no word boundary after Q
      {"965Qé", std::nullopt},  // é is a word character too
      {"q965", 965},
      {"1200Q q 880", 880},  // first pattern out of range, second one reads
      {"Helmet 650 QUALITY", 650},
      {"", std::nullopt},
      {"no numbers here", std::nullopt},
      {"12345Q", std::nullopt},  // reads 2345 (the last four digits): out of range
  };
  for (const auto& c : casos) EXPECT_EQ(_quality_from_title(c.titulo), c.calidad) << c.titulo;
}

// The quality member wins only when it holds a non-zero number, either as a number or as numeric
// text. Zero, null, empty text, words and arrays all fall through to the title.
TEST(ListingQuality, MemberFirstThenTitle) {
  struct Caso {
    json listing;
    std::optional<double> calidad;
  } casos[] = {
      {{{"quality", 870}, {"title", "900Q"}}, 870},
      {{{"quality", "915"}, {"title", "900Q"}}, 915},
      {{{"quality", 0}, {"title", "900Q"}}, 900},
      {{{"quality", "0"}, {"title", "900Q"}}, 900},
      {{{"quality", ""}, {"title", "900Q"}}, 900},
      {{{"quality", nullptr}, {"title", "900Q"}}, 900},
      {{{"quality", "alta"}, {"title", "900Q"}}, 900},
      {{{"quality", json::array()}, {"title", "900Q"}}, 900},
      {{{"title", "Q 750"}}, 750},
      {{{"title", nullptr}}, std::nullopt},
      {json::object(), std::nullopt},
      {json("not an object"), std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(listing_quality(c.listing), c.calidad) << c.listing.dump();
}

// Zero counts as no quantity, so it can never become a divisor in the per-SCU price. With several
// quantities the first is taken.
TEST(ScuQuantity, AfterPercentagesAndQualityMarkers) {
  struct Caso {
    std::string titulo;
    std::optional<double> scu;
  } casos[] = {
      {".275 scu", 0.275},       {"0,3 SCU", 0.3},
      {"2.5scu", 2.5},           {"650Q 2 SCU", 2},  // the quality marker goes first
      {"0 scu", std::nullopt},   {"Laranite 32 SCU 97%", 32},
      {"95% 4 scu", 4},          {"Quantanium", std::nullopt},
      {"10 Scu and 20 scu", 10},
  };
  for (const auto& c : casos) {
    auto v = _scu_quantity_from_title(c.titulo);
    // Presence is asserted first, so a missing value ends the test with a message and the values
    // are compared only when both exist.
    ASSERT_EQ(v.has_value(), c.scu.has_value()) << c.titulo;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.scu) << c.titulo;
    }
  }
}

TEST(NormalizedPrice, PerScuWhenKnown) {
  // The set records listings by address, so an entry means something only while that json object
  // lives at the same place.
  std::unordered_set<const json*> divididos;
  json medio = {{"price", 1000}, {"title", "Gold 0,5 SCU"}};
  // Half an SCU for 1000 makes 1000 / 0.5 = 2000 per SCU, and the listing is noted in the set as
  // divided.
  EXPECT_DOUBLE_EQ(_normalized_price(medio, "scu", &divididos), 2000);
  EXPECT_EQ(divididos.count(&medio), 1u);
  EXPECT_DOUBLE_EQ(_normalized_price(medio, "unit"), 1000);

  json sin_cantidad = {{"price", 1000}, {"title", "Gold ore"}};
  // Without a quantity the price comes back whole and the listing stays out of the set, which lets
  // a caller tell the two cases apart.
  EXPECT_DOUBLE_EQ(_normalized_price(sin_cantidad, "scu", &divididos), 1000);
  EXPECT_EQ(divididos.count(&sin_cantidad), 0u);

  json sustituida = {{"price", 900}, {"title", "Gold 0,5 SCU"}, {"_scu_qty_override", 3}};
  // The override beats the title: 900 / 3 = 300, where the title's 0.5 would have given 1800.
  EXPECT_DOUBLE_EQ(_normalized_price(sustituida, "scu"), 300);
  // The fraction is cut off, not rounded: 1234.9 gives 1234.
  EXPECT_DOUBLE_EQ(_normalized_price({{"price", 1234.9}}, "unit"), 1234);
  EXPECT_DOUBLE_EQ(_normalized_price({{"price", "700"}}, "unit"), 700);
  // A missing price counts as 0, whatever quantity the title names.
  EXPECT_DOUBLE_EQ(_normalized_price({{"title", "2 scu"}}, "scu"), 0);
  EXPECT_DOUBLE_EQ(_normalized_price(json::object(), "scu"), 0);
}

TEST(Backpack, AnyOfTheWords) {
  EXPECT_TRUE(_has_backpack("Pembroke w/ Backpack"));
  EXPECT_TRUE(_has_backpack("con MOCHILA"));
  EXPECT_FALSE(_has_backpack("Pembroke Core"));
}

}  // namespace
