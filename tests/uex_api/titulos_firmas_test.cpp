// Cleaning steps, digit and title signatures, and the fuzzy title match.
#include <gtest/gtest.h>

#include "uex_api/titulos.h"

namespace {

using namespace uex_api;
using V = std::vector<std::string>;

TEST(Cleaning, EachStepReplacesByOneBlank) {
  // The blanks around a removed piece stay, so one blank in its place makes three between A and B.
  // It also keeps neighbouring words from joining up.
  EXPECT_EQ(_strip_percentages("A 44% B 97 %"), "A   B  ");
  // Four markers leave four blanks, with three more between them and one before the x: eight in
  // all.
  EXPECT_EQ(_strip_quality_markers("965Q Q 870 quality: 800 919 Quality x"), "        x");
  EXPECT_EQ(_strip_version_markers("patch 4.9.x and 3.24"), "patch   and  ");
  // Only numbers from 500 to 1000 are taken as qualities, both ends included. 1200 and 499 stay,
  // while 0500 reads as 500 and goes.
  EXPECT_EQ(_strip_bare_quality_numbers("896 Aluminum 1200 499 1000 0500"),
            "  Aluminum 1200 499    ");
  EXPECT_EQ(_strip_scu_quantities("Gold .275 scu, 2 SCU"), "Gold  ,  ");
  // SCU quantities go before the bare numbers: ".275 scu" leaves no "275".
  EXPECT_EQ(normalize_text(_cleaned_for_signature("Gold .275 scu 896", true)), "gold");
  // Without the flag both the quantity and the bare number survive, and the point in ".275" merely
  // becomes a separator.
  EXPECT_EQ(normalize_text(_cleaned_for_signature("Gold .275 scu 896", false)), "gold 275 scu 896");
}

// Runs are compared as text, so "05" keeps its zero and differs from "5". Quality markers and
// percentages go in both modes, while SCU quantities and bare quality numbers go only when quality
// is ignored: "2 SCU" leaves its "2" in one row and nothing in the next.
TEST(DigitSignature, RunsInOrder) {
  struct Caso {
    std::string titulo;
    bool ignorar;
    V firma;
  } casos[] = {
      {"DCHS-05", false, {"05"}},
      {"DCHS-05", true, {"05"}},  // two digits are no quality
      {"MK4 rifle", false, {"4"}},
      {"896 Aluminum", false, {"896"}},
      {"896 Aluminum", true, {}},
      {"P4-AR 965Q 44% 2 SCU", false, {"4", "2"}},
      {"P4-AR 965Q 44% 2 SCU", true, {"4"}},
      {"Patch 4.9.x item 12a34", true, {"12", "34"}},
      {"a1b22c333", false, {"1", "22", "333"}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(digit_signature(c.titulo, c.ignorar), c.firma) << c.titulo << " " << c.ignorar;
}

TEST(TitleSignature, TierOnlyAbove500) {
  // 500 itself gives no tier here, although quality_tier_index(500) is 1. The signature starts at
  // 501.
  EXPECT_EQ(title_signature("Helmet 500Q").tier, std::nullopt);
  EXPECT_EQ(title_signature("Helmet 501Q").tier, 1);
  // 650 and 620 both fall in tier 2, and the markers leave no digits behind, so the signatures are
  // equal. 720 is a tier higher.
  EXPECT_EQ(title_signature("Helmet 650Q"), title_signature("Helmet 620Q"));
  EXPECT_NE(title_signature("Helmet 650Q"), title_signature("Helmet 720Q"));
  EXPECT_EQ(title_signature("Helmet 960Q", true).tier, std::nullopt);
  // With quality ignored the tier is left empty, so 960 and 720 no longer tell the titles apart.
  EXPECT_EQ(title_signature("Helmet 960Q", true), title_signature("Helmet 720Q", true));
}

// Digits and tier must agree before wording counts, which is why DCHS-05 and DCHS-06 fail though
// one character differs. After that, either one title's words are all in the other, or the texts
// are at least 0.8 similar and the leftover words are fillers. "Gun wts" and "Gun wtb" share 6 of
// 7 characters, so 12 / 14 = 0.86 passes; "Gun xyz" shares only 4, giving 8 / 14 = 0.57. A title
// without tokens matches nothing, not even itself.
TEST(FuzzyTitleMatch, Table) {
  struct Caso {
    std::string a, b;
    bool ignorar;
    bool esperado;
  } casos[] = {
      {"Arclight Pistol", "WTS Arclight Pistol cheap", false, true},  // subset
      {"Arclight Pistol Red", "Arclight Pistol Blue", false, false},
      {"DCHS-05 Armor", "DCHS-06 Armor", false, false},
      {"Helmet 650Q", "Helmet 620Q", false, true},
      {"Helmet 650Q", "Helmet 750Q", false, false},
      {"Helmet 450Q", "Helmet 650Q", false, false},  // one tier, the other none
      {"Helmet 400Q", "Helmet 300Q", false, true},   // qualities of 500 or less add nothing
      {"Aluminum 896", "Aluminum 970 plus", true, true},
      {"Aluminum 896", "Aluminum 970 plus", false, false},
      {"Morozov Helmet 🔥🔥", "Morozov Helmet", false, true},
      {"Morozov-SH Helmet Red Alert", "Morozov SH Helmet Red Alert NEW", false, true},
      // Over 0.8 similar and every extra word is a filler word (no subset).
      {"Morozov Helmet Red Alert sale", "Morozov Helmet Red Alert deal", false, true},
      // Similar but "alerts" is no filler word.
      {"Morozov Helmet Red Alert", "Morozov Helmet Red Alerts", false, false},
      // Too different as text (ratio below 0.8), whatever the extra words are.
      {"Pyro Gun", "Pyro cheap fast delivery best offer now", false, false},
      // Similar, and the words on one side only are both filler words.
      {"Gun wts", "Gun wtb", false, true},
      {"Gun wts", "Gun xyz", false, false},
      {"", "", false, false},
      {"!!!", "Arclight", false, false},
      {"P4-AR Rifle", "P4 AR rifle", false, true},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(fuzzy_title_match(c.a, c.b, c.ignorar), c.esperado)
        << "'" << c.a << "' ~ '" << c.b << "' ignorar=" << c.ignorar;
  }
}

TEST(HostileTitles, NeverCrashAndStayConsistent) {
  std::string largo(10000, 'x');
  // A blank at every seventh place cuts the text into over 1400 words of up to six letters, a load
  // for the token comparison.
  for (int i = 0; i < 10000; i += 7) largo[static_cast<size_t>(i)] = ' ';
  // The bytes cover an overlong form, an encoded surrogate, a value beyond the Unicode range and a
  // sequence cut short at the end of the text.
  std::string roto = "Helmet \xC0\xAF 965Q \xED\xA0\x80 \xF5\x80\x80\x80 \xE2\x82";
  std::string emoji;
  for (int i = 0; i < 2000; ++i) emoji += "🔥";
  std::string digitos(10000, '9');
  for (const std::string* t : {&largo, &roto, &emoji, &digitos}) {
    // Each title must match itself unless it has no tokens, as with the text made only of emoji. A
    // throw is reported as a failure and the loop goes on to the next title.
    EXPECT_NO_THROW({
      normalize_text(*t);
      _quality_from_title(*t);
      _scu_quantity_from_title(*t);
      title_signature(*t, true);
      EXPECT_TRUE(fuzzy_title_match(*t, *t) || text_tokens(*t).empty());
      fuzzy_title_match(*t, "Helmet 965Q", true);
    });
  }
  // Broken bytes act as separators, so the marker between them is still read and the ones at the
  // end leave no trailing blank.
  EXPECT_EQ(_quality_from_title(roto), 965);
  EXPECT_EQ(normalize_text(roto), "helmet 965q");
}

}  // namespace
