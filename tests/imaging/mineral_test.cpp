// Mineral photos against the substitute wiki over loopback: the page-images
// request, the 7-day URL map, the picture cache and every fall-back.
#include <fstream>

#include "imagen_prueba.h"
#include "peers/wiki.h"
#include "sustituto.h"

namespace {

using namespace prueba;
using hosts::Servicio;

// Adds a substitute wiki server to the picture folders. The server has to be running before its
// environment is exported, and that has to happen before the code under test makes a request.
class Mineral : public CarpetaImagenes {
 protected:
  void SetUp() override {
    CarpetaImagenes::SetUp();
    s.iniciar();
    s.exportar_entorno();
    wiki = s.peer<sustituto::WikiPeer>();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
    // pointer without checking it.
    ASSERT_NE(wiki, nullptr);
  }
  void TearDown() override {
    // The server stops first, while the folders and paths set up by the base class are still in
    // place.
    s.parar();
    CarpetaImagenes::TearDown();
  }
  fs::path cache() const { return rutas::datos() / "cache"; }

  sustituto::Servicio s;
  sustituto::WikiPeer* wiki = nullptr;
};

TEST_F(Mineral, UrlMapAsksForEveryPageOnceAndKeepsItSevenDays) {
  wiki->poner_pagina("Gold", {200, 170, 40});
  wiki->poner_pagina("Quantainium", {90, 200, 90});
  wiki->poner_pagina("Quantanium", {1, 1, 1});  // the wrong spelling is not used
  auto mapa = imaging::fetch_wiki_image_urls();
  // Minerals without a page are left out of the map. Its keys are the table's upper-case names,
  // even where the wiki title is spelled differently.
  ASSERT_EQ(mapa.size(), 2u);
  EXPECT_EQ(mapa["GOLD"], s.raiz(Servicio::Wiki) + "/images/thumb/Gold.png");
  EXPECT_EQ(mapa["QUANTANIUM"], s.raiz(Servicio::Wiki) + "/images/thumb/Quantainium.png");

  auto log = s.peticiones(Servicio::Wiki);
  // One request carries the titles of all the minerals, joined with "|".
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].ruta, "/api.php");
  EXPECT_EQ(log[0].cabecera("User-Agent"), "Mozilla/5.0");
  httplib::Params q;
  httplib::detail::parse_query_text(log[0].consulta, q);
  EXPECT_EQ(q.find("action")->second, "query");
  EXPECT_EQ(q.find("prop")->second, "pageimages");
  EXPECT_EQ(q.find("format")->second, "json");
  EXPECT_EQ(q.find("pithumbsize")->second, "1200");
  EXPECT_EQ(q.find("redirects")->second, "1");
  std::string titulos = q.find("titles")->second;
  // The 22 characters cover two whole titles and the start of the third, which pins the order and
  // the separator.
  EXPECT_EQ(titulos.substr(0, 22), "Aluminum|Copper|Corund");
  EXPECT_NE(titulos.find("|Quantainium|Savrilium|Stileron"), std::string::npos);

  // Cached: no second request while the map is fresh.
  EXPECT_TRUE(fs::exists(cache() / "wiki_images.json"));
  EXPECT_EQ(imaging::fetch_wiki_image_urls(), mapa);
  EXPECT_EQ(s.contar(Servicio::Wiki), 1u);
  // Eight days later it is asked again.
  fs::last_write_time(cache() / "wiki_images.json",
                      fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
  // Moving the file's write time back 192 hours stands in for the wait. The result is ignored,
  // since only the new request matters.
  imaging::fetch_wiki_image_urls();
  EXPECT_EQ(s.contar(Servicio::Wiki), 2u);
}

TEST_F(Mineral, UnreachableWikiGivesAnEmptyMapAndThePackagedBase) {
  s.programar(Servicio::Wiki, sustituto::Fallo::rechazar());
  EXPECT_TRUE(imaging::fetch_wiki_image_urls().empty());
  // A failure leaves no map on disk. An empty map kept for seven days would hide the wiki long
  // after it came back.
  EXPECT_FALSE(fs::exists(cache() / "wiki_images.json"));
  EXPECT_EQ(imaging::get_mineral_base("GOLD"),
            fs::path(VANTORIX_SOURCE_DIR) / "static" / "mineral_base.png");
  s.limpiar_fallos(Servicio::Wiki);
  // This time the server answers with status 200 but sends HTML, so the failure comes from reading
  // the body and not from the connection.
  auto f = sustituto::Fallo::json_status(200, "no es json");
  f.cuerpo = "<html>oops</html>";
  s.programar(Servicio::Wiki, f);
  EXPECT_TRUE(imaging::fetch_wiki_image_urls().empty());
  EXPECT_FALSE(fs::exists(cache() / "wiki_images.json"));
}

TEST_F(Mineral, PlaceholderOrMissingPicturesFallBackToIronsPicture) {
  wiki->poner_pagina("Iron", {120, 120, 130});
  wiki->poner_placeholder("Gold");
  wiki->poner_sin_imagen("Beryl");
  // Three ways of having no picture: a placeholder, a page without an image, and no page at all
  // for TIN. Each one stores Iron's picture under the mineral's own file name.
  for (auto [m, archivo] : std::vector<std::pair<const char*, const char*>>{
           {"GOLD", "wiki_gold.png"}, {"BERYL", "wiki_beryl.png"}, {"TIN", "wiki_tin.png"}})
    EXPECT_EQ(imaging::get_mineral_base(m), cache() / archivo) << m;
  // One download for each mineral, because the copies are cached by mineral and not by address.
  // The placeholder is recognised without being fetched.
  EXPECT_EQ(s.contar(Servicio::Wiki, "/images/thumb/Iron.png"), 3u);
  EXPECT_EQ(s.contar(Servicio::Wiki, "/images/thumb/Placeholder"), 0u);
  // The downloaded picture is kept: asking again downloads nothing.
  imaging::get_mineral_base("GOLD");
  EXPECT_EQ(s.contar(Servicio::Wiki, "/images/"), 3u);
}

TEST_F(Mineral, BrokenPictureUsesThePackagedBaseAndCachesNothing) {
  wiki->poner_pagina("Gold", {200, 170, 40});
  // The page still lists an address for the picture, so the failure comes at the download step and
  // not in the map.
  wiki->romper_imagen("Gold");
  EXPECT_EQ(imaging::get_mineral_base("GOLD"),
            fs::path(VANTORIX_SOURCE_DIR) / "static" / "mineral_base.png");
  // Neither the final file nor a partial one may remain, or a later call could take it for a good
  // picture.
  EXPECT_FALSE(fs::exists(cache() / "wiki_gold.png"));
  for (const auto& e : fs::directory_iterator(cache()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

TEST_F(Mineral, PhotoHasTheNameBandInTheRarityColour) {
  wiki->poner_pagina("Quantainium", {40, 160, 60});
  fs::path dest = carpeta / "minerales";
  // With an empty cache, this one call goes through the whole chain: URL map, picture download,
  // then drawing.
  fs::path out = imaging::generate_mineral_photo("QUANTANIUM", dest);
  EXPECT_EQ(out, dest / "mineral_quantanium.jpg");
  EXPECT_EQ(s.contar(Servicio::Wiki, "/images/thumb/Quantainium.png"), 1u);
  // A 320 x 240 picture: cropped to 240, enlarged to 900; band rows 135..297.
  EXPECT_EQ(imaging::image_size(out), std::make_pair(900, 900));
  const std::array<int, 3> rojo{255, 70, 82};
  EXPECT_TRUE(ColorCerca(pixel(out, 20, 138), rojo, 30));       // top line
  EXPECT_TRUE(ColorCerca(pixel(out, 20, 295), rojo, 30));       // bottom line
  EXPECT_TRUE(ColorCerca(pixel(out, 10, 216), {0, 0, 0}, 12));  // band, left of the text
  // The rows 160 to 280 leave out the coloured lines near 138 and 295, so the pixels counted here
  // come from the lettering.
  EXPECT_GT(contar_color(out, 60, 160, 840, 280, rojo, 30), 5000);
  // Rebuilt only when the base picture is newer.
  auto t = fs::last_write_time(out);
  // The lower-case name leads to the same file, and the unchanged write time shows that it was not
  // drawn again.
  EXPECT_EQ(imaging::generate_mineral_photo("quantanium", dest), out);
  EXPECT_EQ(fs::last_write_time(out), t);
  // Later stamped with the frame, the photo starts below the header band.
  fs::path sellada = imaging::apply_seal(out, std::nullopt, false, false, true);
  EXPECT_EQ(imaging::image_size(sellada), std::make_pair(900, 900));
}

TEST_F(Mineral, WithoutWikiAndWithoutThePackagedBaseTheFailureReachesTheCaller) {
  s.programar(Servicio::Wiki, sustituto::Fallo::rechazar());
  // Takes away mineral_base.png, the last resort once the wiki refuses connections. With no
  // picture left to start from, the error must come out of the call instead of a blank photo.
  recursos_con({});
  EXPECT_THROW(imaging::generate_mineral_photo("GOLD", carpeta / "m"), imaging::ErrorArchivo);
}

}  // namespace
