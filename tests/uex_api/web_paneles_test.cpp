// The panel parser over marketplace pages (pure: no network).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "uex_api/web_paginas.h"

namespace {

using json = nlohmann::json;

const std::string kCdn = "https://assets.uexcorp.space";

std::string leer(const std::string& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ParseWebPanels, FixturePage) {
  json r = uex_api::_parse_web_panels(
      leer(VANTORIX_SOURCE_DIR "/tests/uex_api/fixtures/marketplace_pagina.html"), kCdn);
  ASSERT_EQ(r.size(), 3u) << r.dump(1);

  // Price tag, SCU unit, WTB and Sold Out; the title keeps its character reference.
  EXPECT_EQ(r[0], (json{{"id", 48211},
                        {"type", "item"},
                        {"title", "Laranite 970 Quality &amp; more"},
                        {"id_category", 23},
                        {"unit", "SCU"},
                        {"price", 1250000},
                        {"photos", "https://assets.uexcorp.space/data/listings/48211/photo_1.jpg"},
                        {"slug", "laranite-970-2scu"},
                        {"user_username", ""},
                        {"date_added", 0},
                        {"operation", "buy"},
                        {"is_sold_out", 1}}));

  // Blank link text is passed over for the next link's; WTS wins over WTB; "un".
  EXPECT_EQ(r[1]["title"], "Morozov-SH Helmet Red Alert");
  EXPECT_EQ(r[1]["operation"], "sell");
  EXPECT_EQ(r[1]["unit"], "unit");
  EXPECT_EQ(r[1]["price"], 45000);
  EXPECT_EQ(r[1]["id_category"], nullptr);
  EXPECT_EQ(r[1]["is_sold_out"], 0);

  // Any other unit word is a unit; no price tag is 0; no WTS/WTB is a sale.
  EXPECT_EQ(r[2]["slug"], "ore-kg");
  EXPECT_EQ(r[2]["unit"], "unit");
  EXPECT_EQ(r[2]["price"], 0);
  EXPECT_EQ(r[2]["operation"], "sell");
  // Skipped: photo on another host, no listing link, a link with no text.
}

TEST(ParseWebPanels, ChangedOrHostileLayoutsGiveNothing) {
  std::string grande(2'000'000, 'x');
  const std::string casos[] = {
      "",
      "<html><body><div class='panel x'>single quotes: not the layout</div></body></html>",
      "<div class=\"panel \"><a href=\"marketplace/item/info/a/\">t</a></div>",
      "<div class=\"panel \">" + grande,
      "<div class=\"panel \"><a href=\"marketplace/item/info/s/\"><img src=\"" + kCdn +
          "/listings/99999999999999999999999/x.jpg\"></a><a href=\"marketplace/item/info/s/\">"
          "T</a></div>",  // an id that does not fit an integer
      "<div class=\"panel \">\xFF\xFE<a href=\"marketplace/item/info/\xC0/\">",
  };
  for (const auto& html : casos) {
    EXPECT_NO_THROW(EXPECT_TRUE(uex_api::_parse_web_panels(html, kCdn).empty()))
        << html.substr(0, 80);
  }
}

TEST(ParseWebPanels, UnitMarkVariants) {
  auto con_unidad = [](const std::string& sup) {
    std::string html =
        "<div class=\"panel a\"><a href=\"/marketplace/item/info/s/\"><img src=\"" + kCdn +
        "/listings/5/p.jpg\"></a><a href=\"/marketplace/item/info/s/\">T</a>" + sup + "</div>";
    json r = uex_api::_parse_web_panels(html, kCdn);
    return r.size() == 1 ? r[0]["unit"].get<std::string>() : "?";
  };
  EXPECT_EQ(con_unidad("<sup>/ SCU</sup>"), "SCU");
  EXPECT_EQ(con_unidad("<sup>/scu</sup>"), "SCU");
  EXPECT_EQ(con_unidad("<sup>/ un</sup>"), "unit");
  EXPECT_EQ(con_unidad("<sup>/ kg</sup>"), "unit");
  EXPECT_EQ(con_unidad(""), "unit");
}

TEST(DiasDesdeFechaDeJuego, GameCalendar) {
  // 2026-01-12 12:00 local time.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 12;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  double ahora = static_cast<double>(std::mktime(&t));
  struct Caso {
    std::string fecha;
    std::optional<long> dias;
  } casos[] = {
      {"Jan 02, 2956", 10},  // 2 January 2026
      {"jan 12, 2956", 0},
      {"JAN 2, 2956", 10},
      {"Dec 31, 2955", 12},
      {"Feb 20, 2956", 0},             // in the future: at least 0
      {"Feb 29, 2955", std::nullopt},  // 2025 has no 29 February
      {"Feb 29, 2954", 683},           // 2024 does
      {"Foo 02, 2956", std::nullopt},
      {"Jan 32, 2956", std::nullopt},
      {"Jan 02 2956", std::nullopt},
      {"Jan 02, 56", std::nullopt},
      {"Jan 02, 0900", std::nullopt},  // before year 1 of the real calendar
      {"", std::nullopt},
  };
  for (const auto& c : casos)
    EXPECT_EQ(uex_api::_dias_desde_fecha_de_juego(c.fecha, ahora), c.dias) << c.fecha;
}

}  // namespace
