// The layout figures and the tables, without drawing a pixel.
#include <gtest/gtest.h>

#include "imaging/dibujo.h"
#include "imaging/geometria.h"
#include "imaging/imaging.h"
#include "imaging/lienzo.h"

namespace {

using namespace imaging;

// Ties go to the even neighbour, so 0.5 gives 0 while 1.5 and 2.5 both give 2. piso_div rounds
// towards minus infinity, unlike the built-in division: -11 / 2 is -5 in C++, but the expected
// result here is -6.
TEST(Redondeo, HalvesGoToTheEvenIntegerAndFloorsGoDown) {
  EXPECT_EQ(redondeo_par(0.5), 0);
  EXPECT_EQ(redondeo_par(1.5), 2);
  EXPECT_EQ(redondeo_par(2.5), 2);
  EXPECT_EQ(redondeo_par(16.384), 16);
  EXPECT_EQ(redondeo_par(-0.5), 0);
  EXPECT_EQ(piso_div(-12, 2), -6);
  EXPECT_EQ(piso_div(-11, 2), -6);
  EXPECT_EQ(piso_div(7, 2), 3);
}

TEST(Calidad, WorkedFiguresWithTheFrameOn1024) {
  // Measured at 76 because that is the font size the layout is expected to pick. The panel width
  // depends on this advance, so another size would not fit the figures below.
  MetricasTexto m = medir_texto("Q 850", 76);
  DisposicionCalidad d = _disposicion_calidad(1024, 1024, true, true, m.avance);
  EXPECT_EQ(d.tam_fuente, 76);
  EXPECT_EQ(d.px, 16);
  EXPECT_EQ(d.py, 12);
  EXPECT_EQ(d.panel_alto, 111);
  EXPECT_EQ(d.hueco, 4);
  EXPECT_EQ(d.panel_arriba, 755);
  // The panel stands on the frame's plate: 755 + 111 = 866, and the gap of 4 leads to 870, the
  // plate's top edge on a 1024 canvas. The right edge, 1010, is also the plate's, 520 + 490.
  EXPECT_EQ(d.panel_abajo, 866);
  EXPECT_EQ(d.panel_derecha, 1010);
  // The text advance plus a padding of 16 on each side, taken from the right edge: 1010 - 32 =
  // 978. The horizontal anchor is one padding inside that edge, at 994.
  EXPECT_EQ(d.panel_izquierda, redondeo_par(978 - m.avance));
  EXPECT_EQ(d.radio, 27);
  EXPECT_EQ(d.ancla_x, 994);
  EXPECT_EQ(d.ancla_y, 810);
}

TEST(Calidad, WorkedFiguresWithoutTheFrameWithTheSealOn1024) {
  DisposicionCalidad d = _disposicion_calidad(1024, 1024, true, false, 0);
  EXPECT_EQ(d.tam_fuente, 153);
  EXPECT_EQ(d.banda_alto, 198);
  // The band starts where the seal ends: the seal sits at x 30 and is 225 wide.
  EXPECT_EQ(d.banda_desde_x, 255);
  EXPECT_EQ(d.banda_arriba, 783);
  EXPECT_EQ(d.banda_abajo, 981);
  EXPECT_EQ(d.ancla_x, 948);
  // Vertical middle of the band: 783 + 198 / 2 = 882.
  EXPECT_EQ(d.ancla_y, 882);
  // Without the seal the band starts at the margin.
  EXPECT_EQ(_disposicion_calidad(1024, 1024, false, false, 0).banda_desde_x, 30);
}

TEST(Calidad, TextMetricsAreTheFontsOwn) {
  // Liberation Sans Bold shares Arial Bold's metrics: ascent 0.905 em, descent 0.212 em,
  // "Q" 0.778 em, space 0.278 em, digits 0.556 em (FreeType rounds ascent and descent
  // to whole pixels).
  MetricasTexto m = medir_texto("Q 850", 100);
  // At size 100 an em is 100 pixels, so the widths add up to 272.4. The ascent and descent below
  // get a whole pixel of tolerance because they are rounded from 90.5 and 21.2.
  EXPECT_NEAR(m.avance, 77.8 + 27.8 + 3 * 55.6, 0.3);
  EXPECT_NEAR(m.ascenso, 91, 1.0);
  EXPECT_NEAR(m.descenso, 22, 1.0);
}

TEST(Marco, PlateAndSlicesScaleWithTheCanvasWidth) {
  // The plate ends at x 1010 and y 975, which leaves margins of 14 and 49. At 2048 both margins
  // double, and with a height of 1500 the bottom one stays 49, since 1346 + 105 = 1451.
  EXPECT_EQ(_uec_plate_rect(1024, 1024), (Rect{520, 870, 490, 105}));
  EXPECT_EQ(_uec_plate_rect(2048, 2048), (Rect{1040, 1740, 980, 210}));
  // The right margin is measured from the width, the bottom one from the height.
  EXPECT_EQ(_uec_plate_rect(1024, 1500), (Rect{520, 1346, 490, 105}));
  DisposicionMarco m = _disposicion_marco(1024, 1024);
  EXPECT_EQ(m.cabecera_alto, 233);
  EXPECT_EQ(m.lado_ancho, 100);
  EXPECT_EQ(m.pie_alto, 100);
  // The three rows of slices fill the height exactly, 233 + 691 + 100 = 1024, and the middle width
  // is 1024 less two sides of 100.
  EXPECT_EQ(m.medio_alto, 691);
  EXPECT_EQ(m.medio_ancho, 824);
  // On a 1 x 1 canvas the header still gets one row, and the middle stops at 0 instead of going
  // negative.
  DisposicionMarco diminuto = _disposicion_marco(1, 1);
  EXPECT_EQ(diminuto.cabecera_alto, 1);
  EXPECT_EQ(diminuto.medio_alto, 0);
}

TEST(Foto, SealLogoAndPhotoPlacementOn1024) {
  // The seal keeps the same margin of 30 from the left and from the bottom. Its radius is half of
  // 225, rounded down to 112, plus 15.
  DisposicionSello s = _disposicion_sello(1024, 512, 512);
  EXPECT_EQ(s.ancho, 225);
  EXPECT_EQ(s.alto, 225);
  EXPECT_EQ(s.x, 30);
  EXPECT_EQ(s.y, 1024 - 225 - 30);
  EXPECT_EQ(s.radio, 112 + 15);
  // The 4:1 shape of the logo is kept: 757 / 4 gives 189. Its band reaches 12 pixels beyond it
  // above and below, hence the extra 24 in height.
  DisposicionLogo l = _disposicion_logo(1024, 1024, 1200, 300, false);
  EXPECT_EQ(l.ancho, 757);
  EXPECT_EQ(l.alto, 189);
  EXPECT_EQ(l.y, 25);
  EXPECT_EQ(_disposicion_logo(1024, 1024, 1200, 300, true).y, 379);
  EXPECT_EQ(l.banda_arriba, 25 - 12);
  EXPECT_EQ(l.banda_alto, 189 + 24);
  // A 1600 x 900 photo goes on a square of 1600 with a border of 72. The inner width is 1600 - 144
  // = 1456, and the height follows the photo's shape, 1456 * 900 / 1600 = 819. Centring leaves
  // (1456 - 819) / 2 = 318.5, cut to 318 below the border.
  DisposicionFoto f = _disposicion_foto(1600, 900, false);
  EXPECT_EQ(f.lado, 1600);
  EXPECT_EQ(f.marco, 72);
  EXPECT_EQ(f.nuevo_ancho, 1456);
  EXPECT_EQ(f.nuevo_alto, 819);
  EXPECT_EQ(f.x, 72);
  EXPECT_EQ(f.y, 72 + 318);
  // A mineral photo under the frame starts below the header band.
  DisposicionFoto m = _disposicion_foto(1024, 1024, true);
  EXPECT_EQ(m.arriba, 233);
  EXPECT_EQ(m.alto_disp, 1024 - 233 - 46);
  // A 1 x 1 picture still lands on its 1 x 1 canvas.
  DisposicionFoto uno = _disposicion_foto(1, 1, false);
  EXPECT_EQ(uno.nuevo_ancho, 1);
  EXPECT_EQ(uno.x, 0);
  EXPECT_EQ(uno.y, 0);
}

TEST(Banda, FeatheredRowsFadeInAtBothEnds) {
  // Row k of the feather gets k / (feather + 1) of the full value, cut to an integer: 178 / 4 =
  // 44.5 becomes 44, and three quarters, 133.5, becomes 133. Rounding to even would give 134
  // there.
  EXPECT_EQ(_feathered_band_rows(10, 178, 3),
            (std::vector<int>{44, 89, 133, 178, 178, 178, 178, 133, 89, 44}));
  // The feather is clamped to half the height.
  EXPECT_EQ(_feathered_band_rows(4, 100, 9), (std::vector<int>{33, 66, 66, 33}));
  // A negative feather counts as none, so the rows keep the full value.
  EXPECT_EQ(_feathered_band_rows(3, 100, -2), (std::vector<int>{100, 100, 100}));
}

TEST(Tablas, QualityColoursAndRarities) {
  struct Caso {
    int q;
    Rgb color;
  };
  // 949 and 950 sit on either side of a step between colours, and 1001 gets the same grey as 0.
  for (const Caso& c : std::vector<Caso>{{949, {255, 200, 60}},
                                         {950, {255, 228, 120}},
                                         {0, {152, 152, 152}},
                                         {1001, {152, 152, 152}},
                                         {500, {205, 127, 80}},
                                         {899, {190, 120, 255}}})
    EXPECT_EQ(quality_color(c.q), c.color) << "q=" << c.q;
  EXPECT_EQ(rarity_color(mineral_rarity("QUANTANIUM")), (Rgb{255, 70, 82}));
  // A name that is not in the table ends up white.
  EXPECT_EQ(rarity_color(mineral_rarity("UNOBTAINIUM")), (Rgb{255, 255, 255}));
  EXPECT_EQ(MINERAL_RARITY.front().mineral, "ALUMINUM");
  EXPECT_EQ(MINERAL_RARITY.back().mineral, "STILERON");
  EXPECT_EQ(ETIQUETAS_FOTO[0].id, "marco");
  EXPECT_EQ(ETIQUETAS_FOTO[3].id, "calidad");
  // The wiki spells this one differently, so it needs its own title. The other name checked here
  // only changes its capitals.
  EXPECT_EQ(wiki_title("QUANTANIUM"), "Quantainium");
  EXPECT_EQ(wiki_title("HEPHAESTANITE"), "Hephaestanite");
}

TEST(Tablas, MineralFromTextMatchesWholeWordsInTableOrder) {
  struct Caso {
    const char* texto;
    const char* mineral;  // nullptr: none
  };
  // The order of the table decides, not the order in the text: "gold and iron" gives IRON. Letters
  // and digits next to a name spoil the match, as in "Goldfinch" and "Tin2", while a hyphen or an
  // underscore ends a word, so "oro-ICE_x" still gives ICE.
  for (const Caso& c : std::vector<Caso>{{"Gold ore 1 SCU", "GOLD"},
                                         {"Goldfinch", nullptr},
                                         {"gold and iron", "IRON"},
                                         {"Quantanium (raw)", "QUANTANIUM"},
                                         {"TIN-foil", "TIN"},
                                         {"Tin2", nullptr},
                                         {"oro-ICE_x", "ICE"},
                                         {"", nullptr}}) {
    auto m = mineral_from_text(c.texto);
    if (c.mineral == nullptr)
      EXPECT_FALSE(m.has_value()) << c.texto;
    else
      EXPECT_EQ(m.value_or("-"), c.mineral) << c.texto;
  }
}

}  // namespace
