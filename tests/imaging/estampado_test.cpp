// Stamping and badges on real files: where the photo lands, the overlays' pixels,
// the variant names and their reuse, and hostile input.
#include <unistd.h>

#include <fstream>
#include <thread>

#include "imagen_prueba.h"
#include "imaging/geometria.h"

namespace {

using namespace prueba;
using imaging::ErrorArchivo;

// Comparisons with these colours allow a tolerance, since the stamped files are JPEGs and lossy
// coding shifts values slightly.
const std::array<int, 3> NEGRO{0, 0, 0};
const std::array<int, 3> ROJO{200, 30, 30};
const std::array<int, 3> BLANCO{255, 255, 255};

using Estampado = CarpetaImagenes;

// The canvas side is the photo's longer side, 1600. The photo is scaled to 0.91 of its size: 1600
// x 900 becomes 1456 x 819, which leaves 72 columns on each side and about 390 rows above and
// below.
TEST_F(Estampado, LandscapePhotoIsCentredVerticallyOnABlackSquare) {
  fs::path src = foto("paisaje.png", 1600, 900, ROJO);
  fs::path out = imaging::apply_seal(src, std::nullopt, false, false, false);
  EXPECT_EQ(out.filename(), "stamped_paisaje_nologo_nosello_nomarco.jpg");
  auto t = imaging::image_size(out);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, std::make_pair(1600, 1600));
  // The photo fills columns 72..1527 and rows 390..1208; black elsewhere.
  EXPECT_TRUE(ColorCerca(pixel(out, 800, 800), ROJO, 6));
  // This point and the next lie a few pixels inside opposite corners, so a shift or a wrong scale
  // shows up.
  EXPECT_TRUE(ColorCerca(pixel(out, 80, 395), ROJO, 8));
  EXPECT_TRUE(ColorCerca(pixel(out, 1520, 1203), ROJO, 8));
  // Points above, below, left and right of the photo; rows 380 and 1220 are close to its edges.
  for (auto [x, y] : std::vector<std::pair<int, int>>{
           {800, 200}, {800, 380}, {800, 1220}, {800, 1590}, {30, 800}, {1580, 800}})
    EXPECT_TRUE(ColorCerca(pixel(out, x, y), NEGRO, 6)) << x << "," << y;
}

// The landscape case turned round: 900 x 1600 becomes 819 x 1456, so columns 200 and 1400 fall in
// the side margins and row 40 in the top one.
TEST_F(Estampado, PortraitPhotoIsCentredHorizontally) {
  fs::path src = foto("retrato.jpg", 900, 1600, ROJO);
  fs::path out = imaging::apply_seal(src, std::nullopt, false, false, false);
  EXPECT_TRUE(ColorCerca(pixel(out, 800, 800), ROJO, 6));
  EXPECT_TRUE(ColorCerca(pixel(out, 200, 800), NEGRO, 6));
  EXPECT_TRUE(ColorCerca(pixel(out, 1400, 800), NEGRO, 6));
  EXPECT_TRUE(ColorCerca(pixel(out, 800, 40), NEGRO, 6));
}

// The photo is white so that the black disc stands out. Logo and frame are off, which leaves the
// seal as the one overlay.
TEST_F(Estampado, SealSitsOnABlackDiscThatBulgesTheFrame) {
  fs::path src = foto("blanca.png", 1024, 1024, BLANCO);
  fs::path out = imaging::apply_seal(src, std::nullopt, false, true, false);
  EXPECT_EQ(out.filename(), "stamped_blanca_nologo_nomarco.jpg");
  // Seal at (30, 769), 225 px; disc centre (142, 881), radius 127. The rosette's
  // points reach about 110 px, so the ring from 115 to 125 px is the disc alone.
  const int cx = 142, cy = 881;
  // Image rows grow downwards, so negative angles point up. Towards the left and bottom the disc
  // runs into the black margin, where it could not be told apart.
  for (double ang : {-0.3, -0.8, -1.2, -1.5}) {  // up and right, over the photo
    // For -0.3 the offsets 114.6 and -35.5 are truncated to 114 and -35, giving the point (256,
    // 846).
    int x = cx + static_cast<int>(120 * std::cos(ang)),
        y = cy + static_cast<int>(120 * std::sin(ang));
    EXPECT_TRUE(ColorCerca(pixel(out, x, y), NEGRO, 12)) << x << "," << y;
    // 140 px is 13 beyond the disc's radius, so the white photo must show again.
    x = cx + static_cast<int>(140 * std::cos(ang));
    y = cy + static_cast<int>(140 * std::sin(ang));
    EXPECT_TRUE(ColorCerca(pixel(out, x, y), BLANCO, 12)) << x << "," << y;
  }
  // The seal itself is drawn on the disc (not black at its centre).
  EXPECT_FALSE(cerca(pixel(out, cx, cy - 60), NEGRO, 30));
}

// Mid-grey differs from black and from white, so a drawn overlay can be told from the bare photo
// at each probe.
TEST_F(Estampado, AllOverlaysCoverFrameLogoAndSeal) {
  fs::path src = foto("gris.png", 1024, 1024, {128, 128, 128});
  fs::path out = imaging::apply_seal(src);
  EXPECT_EQ(out.filename(), "stamped_gris.jpg");
  // The middle of the photo is untouched; the header band, the plate and the seal are not.
  EXPECT_TRUE(ColorCerca(pixel(out, 512, 600), {128, 128, 128}, 6));
  // Three probes: the header band, the plate and the centre of the seal, in that order.
  EXPECT_FALSE(cerca(pixel(out, 512, 72), {128, 128, 128}, 20));
  EXPECT_FALSE(cerca(pixel(out, 765, 910), {128, 128, 128}, 20));
  EXPECT_FALSE(cerca(pixel(out, 142, 881), {128, 128, 128}, 20));
}

TEST_F(Estampado, BadgeTextIsInTheTierColourOnItsBand) {
  fs::path src = foto("foo.png", 1024, 1024, BLANCO);
  fs::path sellada = imaging::apply_seal(src, std::nullopt, false, true, false);
  // The last two arguments repeat the seal and frame flags given to apply_seal. This case and the
  // next show that the badge is laid out differently for each pair.
  fs::path out = imaging::add_quality(sellada, 850, true, false);
  EXPECT_EQ(out.filename(), "stamped_foo_nologo_nomarco_q850.jpg");
  const std::array<int, 3> violeta{190, 120, 255};
  // The band: black from column 255 over rows 783..981, text right-aligned at 948.
  EXPECT_TRUE(ColorCerca(pixel(out, 300, 800), NEGRO, 10));
  EXPECT_TRUE(ColorCerca(pixel(out, 1015, 790), NEGRO, 10));
  EXPECT_TRUE(ColorCerca(pixel(out, 512, 770), BLANCO, 10));  // above the band
  // Counting pixels avoids depending on exact glyph shapes; a missing text or one in another
  // colour would fall short of 2000.
  EXPECT_GT(contar_color(out, 500, 800, 948, 960, violeta, 20), 2000);
  // No text colour at the left end of the band, which confirms the right alignment.
  EXPECT_EQ(contar_color(out, 260, 790, 400, 975, violeta, 20), 0);
}

// Here 975 must appear in gold, where 850 was violet, so the colour follows the quality value.
TEST_F(Estampado, BadgeWithTheFrameSitsOnAHalfTransparentPanelAboveThePlate) {
  fs::path src = foto("foo.png", 1024, 1024, BLANCO);
  fs::path out = imaging::add_quality(imaging::apply_seal(src, std::nullopt, false, false, true),
                                      975, false, true);
  const std::array<int, 3> dorado{255, 228, 120};
  // Panel rows 755..866 from about column 771 to 1010: white turns to half grey (a
  // little of the glow shows through near the text).
  EXPECT_TRUE(ColorCerca(pixel(out, 805, 757), {127, 127, 127}, 20));
  EXPECT_TRUE(ColorCerca(pixel(out, 760, 757), BLANCO, 8));  // left of the panel
  EXPECT_TRUE(ColorCerca(pixel(out, 805, 752), BLANCO, 8));  // above it
  EXPECT_GT(contar_color(out, 700, 770, 994, 850, dorado, 24), 800);
  EXPECT_TRUE(ColorCerca(pixel(out, 600, 700), BLANCO, 8));
}

TEST_F(Estampado, VariantsAreReusedUntilTheSourceChanges) {
  fs::path src = foto("foo.png", 300, 200, ROJO);
  fs::path out = imaging::apply_seal(src);
  auto antes = fs::last_write_time(out);
  EXPECT_EQ(imaging::apply_seal(src), out);
  // An unchanged modification time shows that the second call returned the file without writing it
  // again.
  EXPECT_EQ(fs::last_write_time(out), antes);
  // A stamped file is never a source.
  EXPECT_EQ(imaging::apply_seal(out), out);
  // A newer source regenerates the variant.
  foto("foo.png", 300, 200, BLANCO);
  // The time is set by hand, five seconds after the variant's, so the result doesn't depend on the
  // clock's resolution.
  fs::last_write_time(src, antes + std::chrono::seconds(5));
  EXPECT_EQ(imaging::apply_seal(src), out);
  // White at the centre proves that the pixels were made anew and not just the file touched.
  EXPECT_TRUE(ColorCerca(pixel(out, 150, 150), BLANCO, 8));
}

// The flags are logo, seal and frame, and a false one adds its suffix in that order. The photo is
// written further down, so the first names come from the path alone.
TEST_F(Estampado, FileNamesOfEveryFlagCombination) {
  fs::path src = fotos / "foo.png";
  EXPECT_EQ(imaging::stamped_name(src, false, false, true), "stamped_foo_nologo_nosello.jpg");
  EXPECT_EQ(imaging::stamped_name(src, false, false, false),
            "stamped_foo_nologo_nosello_nomarco.jpg");
  EXPECT_EQ(imaging::stamped_name(src, true, true, true), "stamped_foo.jpg");
  EXPECT_EQ(imaging::stamped_name(src, true, false, false), "stamped_foo_nosello_nomarco.jpg");
  // The quality goes after the other suffixes.
  EXPECT_EQ(imaging::quality_name(fotos / "stamped_foo.jpg", 850), "stamped_foo_q850.jpg");
  foto("foo.png", 64, 64, ROJO);
  fs::path otra = carpeta / "otra";
  // The test doesn't create this folder itself before asking for output in it.
  fs::path out = imaging::apply_seal(src, otra, false, false, true);
  EXPECT_EQ(out, otra / "stamped_foo_nologo_nosello.jpg");
  EXPECT_TRUE(fs::exists(out));
}

TEST_F(Estampado, FindOriginalUndoesEveryCombination) {
  foto("foo.png", 16, 16, ROJO);
  std::vector<std::string> variantes;
  // Each bit turns one suffix on: 5 gives stamped_foo_nologo_nomarco. Eight combinations with
  // three endings make 24 names.
  for (int bits = 0; bits < 8; ++bits) {
    std::string stem = std::string("stamped_foo") + ((bits & 1) ? "_nologo" : "") +
                       ((bits & 2) ? "_nosello" : "") + ((bits & 4) ? "_nomarco" : "");
    variantes.push_back(stem + ".jpg");
    variantes.push_back(stem + "_q850.jpg");
    variantes.push_back(stem + "_q1.jpg");
  }
  for (const auto& v : variantes) {
    // The content is no image, so the search has to work from file names.
    std::ofstream(fotos / v) << "x";
    auto o = imaging::find_original(fotos / v);
    ASSERT_TRUE(o) << v;
    EXPECT_EQ(o->filename(), "foo.png") << v;
  }
  // A source is its own original; a missing one has none.
  EXPECT_EQ(imaging::find_original(fotos / "foo.png"), fotos / "foo.png");
  EXPECT_FALSE(imaging::find_original(fotos / "nada.png"));
  // Other photos whose name merely starts the same are not the source.
  std::ofstream(fotos / "foo_bar.png") << "x";
  // foo.png is present too, yet "_bar" is not a known suffix and must be kept as part of the name.
  EXPECT_EQ(imaging::find_original(fotos / "stamped_foo_bar_q2.jpg")->filename(), "foo_bar.png");
  // Only stamped files remain: no source.
  fs::remove(fotos / "foo.png");
  // foo_bar.png is still in the folder and must not be taken as the source of foo.
  EXPECT_FALSE(imaging::find_original(fotos / "stamped_foo_nologo_nosello_q850.jpg"));
}

TEST_F(Estampado, QualityIsRestampedFromTheUnbadgedSibling) {
  // Green for the plain file and blue for the badged one, so the colour of the result tells which
  // of them it was made from.
  fs::path base = foto("stamped_foo.jpg", 512, 512, {30, 200, 30});
  fs::path vieja = foto("stamped_foo_q850.jpg", 512, 512, {30, 30, 200});
  fs::path out = imaging::add_quality(vieja, 900);
  EXPECT_EQ(out, fotos / "stamped_foo_q900.jpg");
  EXPECT_TRUE(ColorCerca(pixel(out, 100, 100), {30, 200, 30}, 10));  // made from stamped_foo.jpg
  // Asking again for the same quality answers the file itself.
  EXPECT_EQ(imaging::add_quality(out, 900), out);
  // The blue file already carries 850 in its name, so it comes back as it is, although the sibling
  // exists.
  EXPECT_EQ(imaging::add_quality(vieja, 850), vieja);
  // Without the sibling, the badge goes on the badged file itself.
  fs::remove(base);
  // The old suffix stays and the new one is added after it.
  EXPECT_EQ(imaging::add_quality(vieja, 700), fotos / "stamped_foo_q850_q700.jpg");
}

TEST_F(Estampado, MissingArtworkSkipsLogoAndFrameButTheSealIsAFileError) {
  // An empty list leaves no artwork available.
  recursos_con({});
  fs::path src = foto("foo.png", 200, 200, ROJO);
  fs::path out = imaging::apply_seal(src, std::nullopt, true, false, true);
  // On a 200 px canvas the photo begins near row 9, so this point is on the photo, at the height
  // where the header band would be.
  EXPECT_TRUE(ColorCerca(pixel(out, 100, 40), ROJO, 8));  // no header band drawn
  EXPECT_THROW(imaging::apply_seal(src, std::nullopt, true, true, true), ErrorArchivo);
  // The earlier call wrote a name ending in _nosello, so this file could come just from the call
  // that failed.
  EXPECT_FALSE(fs::exists(fotos / "stamped_foo.jpg"));
}

TEST_F(Estampado, MissingFontIsAFileErrorAndWritesNothing) {
  fs::path src = foto("stamped_foo.jpg", 200, 200, ROJO);
  imaging::fijar_ruta_fuente(carpeta / "no-existe.ttf");
  EXPECT_THROW(imaging::add_quality(src, 800), ErrorArchivo);
  // The font path outlives this test's files, so it is reset for whatever runs next in the
  // process. EXPECT_THROW doesn't leave the function on failure, so this line is reached either
  // way.
  imaging::fijar_ruta_fuente({});
  EXPECT_FALSE(fs::exists(fotos / "stamped_foo_q800.jpg"));
}

// Hostile or odd input: a correct square JPEG or a clear file error, never a
// crash, and never a partial file at the destination.
TEST_F(Estampado, OddAndBrokenInputGivesAPhotoOrAFileError) {
  struct Caso {
    std::string nombre;
    // Receives the full path at which the input must be created.
    std::function<void(const fs::path&)> escribir;
    bool valido;
    int lado;  // expected canvas side when valid
  };
  // A flat image of value 90. Adding a constant makes libvips produce floats, hence the cast back
  // to bytes.
  auto plano = [](int w, int h, int bandas) {
    return (VImage::black(w, h, VImage::option()->set("bands", bandas)) + 90)
        .cast(VIPS_FORMAT_UCHAR);
  };
  std::vector<Caso> casos = {
      {"texto.jpg", [](const fs::path& p) { std::ofstream(p) << "esto no es una imagen"; }, false,
       0},
      {"vacio.png", [](const fs::path& p) { std::ofstream{p}; }, false, 0},
      {"cortada.jpg",
       [&](const fs::path& p) {
         // Written whole under another name, copied and then cut to half its bytes. The helper
         // file has to go, because its name contains ".tmp" and the check at the end would report
         // it.
         fs::path entera = p.parent_path() / "entera.tmp.jpg";
         // Noise compresses badly, so half the file means that much of the picture is really
         // missing.
         VImage img = VImage::gaussnoise(800, 600).cast(VIPS_FORMAT_UCHAR);
         img.bandjoin({img, img}).jpegsave(entera.c_str());
         auto tam = fs::file_size(entera);
         fs::copy_file(entera, p);
         fs::resize_file(p, tam / 2);
         fs::remove(entera);
       },
       false, 0},
      {"uno.png", [&](const fs::path& p) { plano(1, 1, 3).pngsave(p.c_str()); }, true, 1},
      {"tira.png", [&](const fs::path& p) { plano(20000, 20, 3).pngsave(p.c_str()); }, false, 0},
      {"tira_baja.png", [&](const fs::path& p) { plano(4000, 3, 3).pngsave(p.c_str()); }, true,
       4000},
      {"gris.jpg",
       [&](const fs::path& p) {
         // One band marked as greyscale, so stamping has to cope with a photo that has no colour
         // bands.
         plano(300, 200, 1)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
             .jpegsave(p.c_str());
       },
       true, 300},
      {"cmyk.jpg",
       [&](const fs::path& p) {
         // Tagged as sRGB first, because the colour transform needs to know what it starts from.
         plano(300, 200, 3)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
             .icc_transform("cmyk")
             .jpegsave(p.c_str());
       },
       true, 300},
      {"paleta.png",
       [&](const fs::path& p) {
         VImage::gaussnoise(240, 160)
             .cast(VIPS_FORMAT_UCHAR)
             .bandjoin({plano(240, 160, 1), plano(240, 160, 1)})
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
             .pngsave(p.c_str(), VImage::option()->set("palette", true));
       },
       true, 240},
      {"gris_alfa.png",
       [&](const fs::path& p) {
         // Two bands marked as greyscale: grey plus alpha.
         plano(100, 50, 2)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
             .pngsave(p.c_str());
       },
       true, 100},
      {"dieciseis.png",
       [&](const fs::path& p) {
         (plano(64, 32, 3).cast(VIPS_FORMAT_USHORT) * 256)
             .cast(VIPS_FORMAT_USHORT)
             .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
             .pngsave(p.c_str());
       },
       true, 64},
  };
  for (const Caso& c : casos) {
    // Adds the case's file name to failure messages, since all cases share the same checks.
    SCOPED_TRACE(c.nombre);
    fs::path src = fotos / c.nombre;
    c.escribir(src);
    if (c.valido) {
      fs::path out = imaging::apply_seal(src);
      auto t = imaging::image_size(out);
      // Stops the test here because the next line dereferences the size.
      ASSERT_TRUE(t);
      EXPECT_EQ(*t, std::make_pair(c.lado, c.lado));
      // The badge is put on the fresh output too and must not change its dimensions.
      fs::path q = imaging::add_quality(out, 777);
      EXPECT_EQ(imaging::image_size(q), t);
    } else {
      EXPECT_THROW(imaging::apply_seal(src), ErrorArchivo);
      // apply_seal was called with its defaults, so the name is asked for with the three flags on:
      // texto.jpg would give stamped_texto.jpg.
      EXPECT_FALSE(fs::exists(fotos / imaging::stamped_name(src, true, true, true)));
    }
  }
  // No temporary file is left behind by the failures.
  for (const auto& e : fs::directory_iterator(fotos))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  EXPECT_FALSE(imaging::image_size(fotos / "texto.jpg"));
  EXPECT_FALSE(imaging::image_min_side(fotos / "nada.jpg"));
  // The source is 300 x 200, so the smaller side is 200.
  EXPECT_EQ(imaging::image_min_side(fotos / "gris.jpg"), 200);
}

// The six threads ask for the same stamped file at once, then for two badge variants of it.
TEST_F(Estampado, ConcurrentStampingOfOneSourceWritesOneWholeFile) {
  fs::path src = foto("foo.jpg", 1200, 800, ROJO);
  std::vector<std::thread> hilos;
  // Sized beforehand: each thread writes its own slot, so the vectors need no lock and never
  // reallocate meanwhile.
  std::vector<fs::path> salidas(6);
  std::vector<std::string> errores(6);
  for (int i = 0; i < 6; ++i)
    hilos.emplace_back([&, i] {
      // An exception that left a thread function would end the whole process, so its text is kept
      // and checked after the joins.
      try {
        // Alternates between 600 and 601, so three threads compete for each badged file.
        salidas[i] = imaging::add_quality(imaging::apply_seal(src), 600 + i % 2);
      } catch (const std::exception& e) {
        errores[i] = e.what();
      }
    });
  for (auto& h : hilos) h.join();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(errores[i], "");
    // The size has to be readable and the canvas side is the longer one, 1200.
    EXPECT_EQ(imaging::image_size(salidas[i]), std::make_pair(1200, 1200));
  }
}

// Unlike stamping, this enlarges a small picture: 100 x 50 is scaled by 8.6 to 860 x 430 on a
// fixed 1024 px square. The margins are (1024 - 860) / 2 = 82 columns and (1024 - 430) / 2 = 297
// rows.
TEST_F(Estampado, EncyclopediaPictureIsFittedOnItsBackground) {
  fs::path src = foto("item.png", 100, 50, ROJO);
  fs::path dest = carpeta / "enciclopedia" / "item.jpg";
  EXPECT_EQ(imaging::compose_on_canvas(src, dest), dest);
  EXPECT_EQ(imaging::image_size(dest), std::make_pair(1024, 1024));
  // 860 x 430 centred: columns 82..941, rows 297..726.
  EXPECT_TRUE(ColorCerca(pixel(dest, 512, 512), ROJO, 8));
  // Row 250 is above the picture and column 60 to its left, so both show the background, which is
  // a near-black and not pure black.
  EXPECT_TRUE(ColorCerca(pixel(dest, 512, 250), {18, 18, 20}, 6));
  EXPECT_TRUE(ColorCerca(pixel(dest, 60, 512), {18, 18, 20}, 6));
  EXPECT_TRUE(ColorCerca(pixel(dest, 90, 512), ROJO, 10));
}

}  // namespace

namespace {

using namespace prueba;
using Lienzo = CarpetaImagenes;

// An opaque black canvas: three colour bands at 0 and alpha at 255. The addition yields floats, so
// it is cast back to bytes and tagged as sRGB.
VImage lienzo_negro(int w, int h) {
  return (VImage::black(w, h, VImage::option()->set("bands", 4)) +
          std::vector<double>{0, 0, 0, 255})
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// getpoint returns one double per band; alpha is left out.
std::array<int, 3> punto(const VImage& img, int x, int y) {
  auto v = img.getpoint(x, y);
  return {int(v[0]), int(v[1]), int(v[2])};
}

TEST_F(Lienzo, NineSliceFrameFitsATallCanvasAndLeavesTheMiddleAlone) {
  // copy_memory() renders the result once, so the probes below read finished pixels instead of
  // running the pipeline again.
  VImage r = imaging::add_uec_frame(lienzo_negro(800, 1200)).copy_memory();
  EXPECT_EQ(r.width(), 800);
  EXPECT_EQ(r.height(), 1200);
  // The outer tube runs 22/1024 of the width in from each side, top to bottom.
  const int x_tubo = 17;
  for (int y : {300, 600, 900}) {
    // Index 2 is blue, which is 0 on the bare canvas.
    EXPECT_GT(punto(r, x_tubo, y)[2], 150) << y;
    EXPECT_GT(punto(r, 800 - 1 - x_tubo, y)[2], 150) << y;
  }
  EXPECT_TRUE(ColorCerca(punto(r, 400, 600), {0, 0, 0}, 2));
  // The plate sits bottom-right at its own rectangle, taller canvas or not.
  imaging::Rect placa = imaging::_uec_plate_rect(800, 1200);
  // Half way across the plate and a third of the way down, where green must be bright.
  EXPECT_GT(punto(r, placa.x + placa.ancho / 2, placa.y + placa.alto / 3)[1], 100);
}

TEST_F(Lienzo, MissingLogoLeavesTheCanvasUntouched) {
  // Just the frame is available, so the logo is the missing piece.
  recursos_con({"marco_uec.png"});
  VImage base = lienzo_negro(300, 300);
  VImage r = imaging::add_brand_logo(base, fotos / "foo.png").copy_memory();
  // The average covers all bands: (0, 0, 0, 255) gives 63.75. On a black opaque canvas a drawn
  // logo raises it, so an equal value means that nothing was drawn.
  EXPECT_EQ(r.avg(), base.avg());
  recursos_con({"logo_zelvaran.png"});
  VImage con_logo = imaging::add_brand_logo(base, fotos / "foo.png").copy_memory();
  EXPECT_GT(con_logo.avg(), base.avg());
}

}  // namespace
