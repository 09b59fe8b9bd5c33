// The similarity ratio against pairs whose ratio an independent implementation
// computed (tools/similitud/generar_pares.py writes the fixture).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "uex_api/titulos.h"

namespace {

using json = nlohmann::json;

json fixture() {
  std::ifstream in(VANTORIX_SOURCE_DIR "/tests/uex_api/fixtures/similitud_pares.json");
  return json::parse(in);
}

TEST(SequenceRatio, AgreesWithReferenceOnEveryFixturePair) {
  json f = fixture();
  const auto& pares = f["pares"];
  ASSERT_GE(pares.size(), 2000u);
  size_t largos = 0, fallos = 0;
  for (const auto& p : pares) {
    std::string a = p[0], b = p[1];
    double esperado = p[2];
    if (b.size() >= 200) ++largos;
    double r = uex_api::sequence_ratio(a, b);
    if (std::fabs(r - esperado) > 1e-9 && ++fallos <= 10)
      ADD_FAILURE() << "'" << a << "' / '" << b << "': " << r << " != " << esperado;
  }
  EXPECT_EQ(fallos, 0u);
  EXPECT_GE(largos, 300u);  // the popular-character rule is really exercised
}

TEST(SequenceRatio, CodePointsAgreeOnUnicodeFixturePairs) {
  json f = fixture();
  size_t fallos = 0;
  for (const auto& p : f["pares_unicode"]) {
    std::string a = p[0], b = p[1];
    double r = uex_api::sequence_ratio_utf8(a, b);
    if (std::fabs(r - p[2].get<double>()) > 1e-9 && ++fallos <= 10)
      ADD_FAILURE() << "'" << a << "' / '" << b << "': " << r << " != " << p[2];
  }
  EXPECT_EQ(fallos, 0u);
}

TEST(SequenceRatio, ClassicCases) {
  EXPECT_DOUBLE_EQ(uex_api::sequence_ratio("", ""), 1.0);
  EXPECT_DOUBLE_EQ(uex_api::sequence_ratio("abc", ""), 0.0);
  // Longest block first, earliest in the first text, then in the second.
  EXPECT_DOUBLE_EQ(uex_api::sequence_ratio(" abcd", "abcd abcd"), 10.0 / 14.0);
  EXPECT_DOUBLE_EQ(uex_api::sequence_ratio("abxcd", "abcd"), 8.0 / 9.0);
  // 249 a's in a second text of 250: 'a' is popular and starts no block, so only
  // the 'b' matches and the a's to its left have nothing left to pair with.
  EXPECT_DOUBLE_EQ(uex_api::sequence_ratio("aaab", "b" + std::string(249, 'a')), 2.0 / 254.0);
  // A block of other characters still grows over popular neighbours.
  std::string b = std::string(150, 'a') + "xy" + std::string(100, 'a');
  EXPECT_DOUBLE_EQ(uex_api::sequence_ratio("xyaaa", b), 10.0 / 257.0);
  // Below 200 characters nothing is popular.
  EXPECT_DOUBLE_EQ(uex_api::sequence_ratio("aaab", "b" + std::string(190, 'a')), 6.0 / 195.0);
}

}  // namespace
