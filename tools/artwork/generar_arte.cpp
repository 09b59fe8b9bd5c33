// Draws the photo overlay artwork into static/ (or the folder given):
//   marco_uec.png      the neon "UEC Marketplace / New Babbage" frame, 1024 x 1024, laid
//                      out for the nine-slice stretch (header 233 rows, sides 100 columns,
//                      bottom 100 rows, clean bottom stretch at x 100-300, plate sprite at
//                      (520, 870)-(1010, 975))
//   warranty_seal.png  the square warranty rosette
//   logo_zelvaran.png  the brand wordmark
//   mineral_base.png   the generic rock used when the wiki has no picture
// Everything is drawn here; nothing is downloaded.
#include <vips/vips8>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>

#include "neon.h"

using namespace arte;
namespace fs = std::filesystem;

namespace {

const Rgb CIAN{0.0, 0.9, 1.0};
const Rgb MAGENTA{1.0, 0.17, 0.84};
const Rgb VIOLETA{0.55, 0.36, 1.0};
const Rgb ORO{1.0, 0.78, 0.25};

void redondeado(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// ---------------------------------------------------------------- frame
// The sides and the bottom must look the same along their stretch direction, so
// every element there runs straight through its whole slice.
constexpr double EXT = 22, INT = 42;  // outer and inner neon lines, from the edge

void fondo_marco(cairo_t* cr) {
  // Dark glass fading from the outer edge to clear at the slice's inner edge.
  // (x0, y0) is the outer edge, (x1, y1) the inner one.
  auto degradado_borde = [&](double x0, double y0, double x1, double y1) {
    cairo_pattern_t* p = cairo_pattern_create_linear(x0, y0, x1, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, 0.02, 0.03, 0.08, 0.92);
    cairo_pattern_add_color_stop_rgba(p, 0.55, 0.02, 0.03, 0.10, 0.55);
    cairo_pattern_add_color_stop_rgba(p, 1, 0.02, 0.03, 0.10, 0.0);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
  };
  for (int lado = 0; lado < 2; ++lado) {
    cairo_save(cr);
    cairo_rectangle(cr, lado == 0 ? 0 : 924, 0, 100, 1024);
    cairo_clip(cr);
    if (lado == 0)
      degradado_borde(0, 0, 100, 0);
    else
      degradado_borde(1024, 0, 924, 0);
    cairo_restore(cr);
  }
  // Bottom border, corners included.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 924, 1024, 100);
  cairo_clip(cr);
  degradado_borde(0, 1024, 0, 924);
  cairo_restore(cr);
  // Header: a glass band, darkest at the top, clear at its last rows.
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, 1024, 233);
  cairo_clip(cr);
  cairo_pattern_t* c = cairo_pattern_create_linear(0, 0, 0, 233);
  cairo_pattern_add_color_stop_rgba(c, 0, 0.01, 0.02, 0.07, 0.95);
  cairo_pattern_add_color_stop_rgba(c, 0.62, 0.02, 0.03, 0.12, 0.78);
  cairo_pattern_add_color_stop_rgba(c, 0.80, 0.03, 0.02, 0.12, 0.25);
  cairo_pattern_add_color_stop_rgba(c, 1, 0.03, 0.02, 0.12, 0.0);
  cairo_set_source(cr, c);
  cairo_paint(cr);
  cairo_pattern_destroy(c);
  // Fine scan lines across the glass.
  for (int y = 4; y < 150; y += 4) {
    cairo_rectangle(cr, 0, y, 1024, 1);
  }
  cairo_set_source_rgba(cr, 0.3, 0.8, 1.0, 0.05);
  cairo_fill(cr);
  cairo_restore(cr);
}

void marco(const fs::path& salida) {
  auto s = nueva(1024, 1024);
  auto cr = contexto(s.get());
  fondo_marco(cr.get());

  // The header's lower edge: a neon line with a central tab that frames the title.
  auto borde_cabecera = [](cairo_t* c) {
    cairo_move_to(c, EXT, 176);
    cairo_line_to(c, 262, 176);
    cairo_line_to(c, 292, 150);
    cairo_line_to(c, 732, 150);
    cairo_line_to(c, 762, 176);
    cairo_line_to(c, 1024 - EXT, 176);
  };
  // Outer tube: round the top corners, down the sides and along the bottom.
  auto tubo = [](double d, double r) {
    return [d, r](cairo_t* c) {
      cairo_new_sub_path(c);
      cairo_arc(c, 1024 - d - r, d + r, r, -M_PI / 2, 0);
      cairo_arc(c, 1024 - d - r, 1024 - d - r, r, 0, M_PI / 2);
      cairo_arc(c, d + r, 1024 - d - r, r, M_PI / 2, M_PI);
      cairo_arc(c, d + r, d + r, r, M_PI, 3 * M_PI / 2);
      cairo_close_path(c);
    };
  };
  std::vector<Neon> neones = {
      {CIAN, 5, tubo(EXT, 46)},
      {MAGENTA, 2.6, tubo(INT, 26)},
      {CIAN, 3.4, borde_cabecera},
  };
  // A corner bracket in the lower-left corner slice (the plate covers the other).
  neones.push_back({VIOLETA, 3, [](cairo_t* c) {
                      cairo_move_to(c, 62, 938);
                      cairo_line_to(c, 62, 962);
                      cairo_line_to(c, 86, 962);
                    }});
  // Title and subtitle in the header.
  neones.push_back({CIAN, 3.2,
                    [](cairo_t* c) {
                      usar_fuente(c, 66);
                      texto_centrado(c, "UEC MARKETPLACE", 512, 72, 4);
                    },
                    true});
  neones.push_back({MAGENTA, 1.6,
                    [](cairo_t* c) {
                      usar_fuente(c, 25);
                      texto_centrado(c, "NEW BABBAGE  \xC2\xB7  MICROTECH  \xC2\xB7  STANTON", 512,
                                     128, 5);
                    },
                    true});
  // Small diamonds beside the title.
  for (double x : {128.0, 896.0}) {
    neones.push_back({MAGENTA, 2.4, [x](cairo_t* c) {
                        cairo_move_to(c, x, 58);
                        cairo_line_to(c, x + 14, 72);
                        cairo_line_to(c, x, 86);
                        cairo_line_to(c, x - 14, 72);
                        cairo_close_path(c);
                      }});
  }
  pintar_neones(s.get(), neones);

  // The plate sprite fills its whole box with an opaque body: the stamping draws the
  // corner slice first and the sprite over it, so whatever of the border lies under
  // the box is hidden instead of showing twice.
  cairo_t* c = cr.get();
  auto placa = nueva(1024, 1024);
  {
    auto pc = contexto(placa.get());
    redondeado(pc.get(), 520, 870, 490, 105, 6);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 870, 0, 975);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.07, 0.05, 0.20, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.01, 0.02, 0.08, 1);
    cairo_set_source(pc.get(), g);
    cairo_fill(pc.get());
    cairo_pattern_destroy(g);
    for (int y = 874; y < 972; y += 4) cairo_rectangle(pc.get(), 524, y, 482, 1);
    cairo_set_source_rgba(pc.get(), 0.3, 0.8, 1.0, 0.05);
    cairo_fill(pc.get());
    std::vector<Neon> borde = {
        {MAGENTA, 3.2, [](cairo_t* k) { redondeado(k, 534, 883, 462, 79, 12); }},
        {CIAN, 2.4,
         [](cairo_t* k) {
           usar_fuente(k, 34);
           texto_centrado(k, "NEW BABBAGE", 765, 910, 3);
         },
         true},
        {VIOLETA, 1.2,
         [](cairo_t* k) {
           usar_fuente(k, 15);
           texto_centrado(k, "UEC MARKETPLACE  \xC2\xB7  VERIFIED SELLER", 765, 941, 3);
         },
         true},
    };
    pintar_neones(placa.get(), borde, 1.0);
  }
  // Its glow stays inside the box.
  cairo_save(c);
  redondeado(c, 520, 870, 490, 105, 6);
  cairo_clip(c);
  cairo_set_source_surface(c, placa.get(), 0, 0);
  cairo_paint(c);
  cairo_restore(c);
  guardar_png(s.get(), (salida / "marco_uec.png").string());
}

// ---------------------------------------------------------------- seal
void sello(const fs::path& salida) {
  const int L = 512;
  const double cx = L / 2.0, cy = L / 2.0;
  auto s = nueva(L, L);
  auto cr = contexto(s.get());
  cairo_t* c = cr.get();
  // Gold rosette with 40 scallops.
  cairo_new_path(c);
  const int puntas = 40;
  for (int i = 0; i <= puntas * 2; ++i) {
    double a = i * M_PI / puntas;
    double r = (i % 2 == 0) ? 250 : 232;
    cairo_line_to(c, cx + r * std::cos(a), cy + r * std::sin(a));
  }
  cairo_close_path(c);
  cairo_pattern_t* oro = cairo_pattern_create_radial(cx - 60, cy - 80, 20, cx, cy, 260);
  cairo_pattern_add_color_stop_rgb(oro, 0, 1.0, 0.93, 0.62);
  cairo_pattern_add_color_stop_rgb(oro, 0.6, 0.93, 0.68, 0.18);
  cairo_pattern_add_color_stop_rgb(oro, 1, 0.55, 0.35, 0.05);
  cairo_set_source(c, oro);
  cairo_fill(c);
  cairo_pattern_destroy(oro);
  // Dark centre.
  cairo_arc(c, cx, cy, 206, 0, 2 * M_PI);
  cairo_pattern_t* f = cairo_pattern_create_radial(cx, cy - 40, 10, cx, cy, 206);
  cairo_pattern_add_color_stop_rgb(f, 0, 0.10, 0.09, 0.24);
  cairo_pattern_add_color_stop_rgb(f, 1, 0.02, 0.02, 0.07);
  cairo_set_source(c, f);
  cairo_fill(c);
  cairo_pattern_destroy(f);
  // Ring lettering: one line over the top arc, one under the bottom arc, both
  // reading left to right and clear of the ribbon.
  std::vector<Neon> neones;
  neones.push_back({CIAN, 3, [=](cairo_t* k) { cairo_arc(k, cx, cy, 196, 0, 2 * M_PI); }});
  neones.push_back({CIAN, 2, [=](cairo_t* k) { cairo_arc(k, cx, cy, 142, 0, 2 * M_PI); }});
  auto arco = [=](std::string texto, bool arriba) {
    return [=](cairo_t* k) {
      usar_fuente(k, 28);
      const double radio = 169, espacio = 3;
      std::vector<std::string> letras;
      for (size_t i = 0; i < texto.size(); ++i) letras.push_back(texto.substr(i, 1));
      double total = 0;
      for (auto& l : letras) total += avance(k, l) + espacio;
      double a = arriba ? -M_PI / 2 - total / radio / 2 : M_PI / 2 + total / radio / 2;
      for (auto& l : letras) {
        double w = avance(k, l);
        double am = arriba ? a + (w / 2) / radio : a - (w / 2) / radio;
        cairo_save(k);
        cairo_translate(k, cx + radio * std::cos(am), cy + radio * std::sin(am));
        cairo_rotate(k, arriba ? am + M_PI / 2 : am - M_PI / 2);
        cairo_move_to(k, -w / 2, 10);
        cairo_text_path(k, l.c_str());
        cairo_restore(k);
        a += (arriba ? 1 : -1) * (w + espacio) / radio;
      }
    };
  };
  neones.push_back({ORO, 1.2, arco("ZELVARAN TRADING CO.", true), true});
  neones.push_back({ORO, 1.2, arco("QUALITY GUARANTEED", false), true});
  // Ribbon with WARRANTY across the middle.
  neones.push_back({MAGENTA, 3, [=](cairo_t* k) { redondeado(k, 30, cy - 44, 452, 88, 14); }});
  neones.push_back({ORO, 3,
                    [=](cairo_t* k) {
                      usar_fuente(k, 58);
                      texto_centrado(k, "WARRANTY", cx, cy, 2);
                    },
                    true});
  // Stars above and below.
  for (int i = -1; i <= 1; ++i) {
    for (int fila = 0; fila < 2; ++fila) {
      double sx = cx + i * 46, sy = fila == 0 ? cy - 92 : cy + 92;
      neones.push_back({CIAN, 2,
                        [=](cairo_t* k) {
                          for (int p = 0; p <= 10; ++p) {
                            double a = -M_PI / 2 + p * M_PI / 5;
                            double r = (p % 2 == 0) ? 15 : 6.5;
                            cairo_line_to(k, sx + r * std::cos(a), sy + r * std::sin(a));
                          }
                          cairo_close_path(k);
                        },
                        true});
    }
  }
  // Ribbon body first, so the neon sits on it.
  redondeado(c, 30, cy - 44, 452, 88, 14);
  cairo_set_source_rgba(c, 0.07, 0.02, 0.12, 0.97);
  cairo_fill(c);
  pintar_neones(s.get(), neones);
  guardar_png(s.get(), (salida / "warranty_seal.png").string());
}

// ---------------------------------------------------------------- logo
void logo(const fs::path& salida) {
  const int W = 1200, H = 300;
  auto s = nueva(W, H);
  auto cr = contexto(s.get());
  cairo_t* c = cr.get();
  // Hexagon emblem with a Z.
  auto hexagono = [](cairo_t* k) {
    for (int i = 0; i < 6; ++i) {
      double a = M_PI / 6 + i * M_PI / 3;
      cairo_line_to(k, 150 + 112 * std::cos(a), 150 + 112 * std::sin(a));
    }
    cairo_close_path(k);
  };
  hexagono(c);
  cairo_set_source_rgba(c, 0.03, 0.03, 0.10, 0.92);
  cairo_fill(c);
  std::vector<Neon> neones = {
      {CIAN, 5, hexagono},
      {MAGENTA, 7,
       [](cairo_t* k) {
         cairo_move_to(k, 104, 102);
         cairo_line_to(k, 196, 102);
         cairo_line_to(k, 104, 198);
         cairo_line_to(k, 196, 198);
       }},
  };
  pintar_neones(s.get(), neones);
  // The wordmark: a cyan-to-magenta gradient face with a dark outline.
  usar_fuente(c, 150);
  cairo_text_extents_t e;
  cairo_text_extents(c, "ZELVARAN", &e);
  double x = 300, base = 188;
  auto glow = nueva(W, H);
  {
    auto g = contexto(glow.get());
    usar_fuente(g.get(), 150);
    cairo_move_to(g.get(), x, base);
    cairo_text_path(g.get(), "ZELVARAN");
    cairo_set_source_rgba(g.get(), 0.0, 0.8, 1.0, 0.9);
    cairo_set_line_width(g.get(), 10);
    cairo_stroke(g.get());
    desenfocar(glow.get(), 12);
  }
  cairo_set_source_surface(c, glow.get(), 0, 0);
  cairo_paint(c);
  cairo_move_to(c, x, base);
  cairo_text_path(c, "ZELVARAN");
  cairo_set_source_rgba(c, 0.02, 0.02, 0.08, 1);
  cairo_set_line_width(c, 9);
  cairo_set_line_join(c, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke_preserve(c);
  cairo_pattern_t* p = cairo_pattern_create_linear(x, 0, x + e.x_advance, 0);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.45, 0.97, 1.0);
  cairo_pattern_add_color_stop_rgb(p, 0.55, 0.85, 0.9, 1.0);
  cairo_pattern_add_color_stop_rgb(p, 1, 1.0, 0.35, 0.86);
  cairo_set_source(c, p);
  cairo_fill(c);
  cairo_pattern_destroy(p);
  // Tagline.
  usar_fuente(c, 38);
  cairo_set_source_rgba(c, 1.0, 0.78, 0.3, 1);
  texto_centrado(c, "TRADING CO.  \xE2\x80\xA2  STANTON", x + e.x_advance / 2, 246, 8);
  cairo_fill(c);
  guardar_png(s.get(), (salida / "logo_zelvaran.png").string());
}

// ---------------------------------------------------------------- mineral base
void mineral_base(const fs::path& salida) {
  const int L = 1024;
  auto s = nueva(L, L);
  auto cr = contexto(s.get());
  cairo_t* c = cr.get();
  cairo_pattern_t* f = cairo_pattern_create_radial(512, 560, 40, 512, 560, 720);
  cairo_pattern_add_color_stop_rgb(f, 0, 0.16, 0.15, 0.17);
  cairo_pattern_add_color_stop_rgb(f, 1, 0.04, 0.035, 0.04);
  cairo_set_source(c, f);
  cairo_paint(c);
  cairo_pattern_destroy(f);
  // A faceted rock: a fan of triangles around an irregular outline.
  std::mt19937 azar(20240611);
  std::uniform_real_distribution<double> u(0, 1);
  const int n = 15;
  std::vector<std::pair<double, double>> borde;
  for (int i = 0; i < n; ++i) {
    double a = i * 2 * M_PI / n + u(azar) * 0.25;
    double r = 250 + u(azar) * 120;
    borde.emplace_back(512 + r * std::cos(a) * 1.12, 600 + r * std::sin(a) * 0.78);
  }
  const double px = 470, py = 520;
  for (int i = 0; i < n; ++i) {
    auto [x1, y1] = borde[i];
    auto [x2, y2] = borde[(i + 1) % n];
    cairo_move_to(c, px, py);
    cairo_line_to(c, x1, y1);
    cairo_line_to(c, x2, y2);
    cairo_close_path(c);
    double luz =
        0.25 +
        0.5 * (0.5 + 0.5 * std::cos(std::atan2((y1 + y2) / 2 - py, (x1 + x2) / 2 - px) + 2.2));
    luz += (u(azar) - 0.5) * 0.1;
    cairo_set_source_rgb(c, 0.42 * luz + 0.05, 0.44 * luz + 0.05, 0.50 * luz + 0.06);
    cairo_fill_preserve(c);
    cairo_set_source_rgba(c, 0.85, 0.9, 1.0, 0.18);
    cairo_set_line_width(c, 2);
    cairo_stroke(c);
  }
  // Glints of ore in the rock.
  std::vector<Neon> brillos;
  for (int i = 0; i < 18; ++i) {
    double x = 330 + u(azar) * 380, y = 450 + u(azar) * 260;
    brillos.push_back({{0.9, 0.92, 1.0}, 2, [x, y](cairo_t* k) {
                         cairo_move_to(k, x - 7, y);
                         cairo_line_to(k, x + 7, y);
                         cairo_move_to(k, x, y - 7);
                         cairo_line_to(k, x, y + 7);
                       }});
  }
  pintar_neones(s.get(), brillos, 0.8);
  guardar_png(s.get(), (salida / "mineral_base.png").string());
}

}  // namespace

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0]) != 0) return 1;
  fs::path salida = argc > 1 ? fs::path(argv[1]) : fs::path(VANTORIX_SOURCE_DIR) / "static";
  fs::create_directories(salida);
  try {
    marco(salida);
    sello(salida);
    logo(salida);
    mineral_base(salida);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "generar_arte: %s\n", e.what());
    return 1;
  }
  std::printf("artwork written to %s\n", salida.string().c_str());
  return 0;
}
