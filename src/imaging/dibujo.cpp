/*
 * Draws text, discs and rounded panels with cairo and returns them as libvips layers, each cropped
 * to its own box and carrying its position on the canvas. Text goes through the same steps each
 * time: take the font path, lock the fonts, find or load the face, prepare a context, then measure
 * or draw. Callers measure first, since the origin functions turn those metrics into a baseline
 * start. dibujar_sobre instead copies a whole picture into a cairo surface, lets the caller draw
 * on it and copies it back.
 */
#include "imaging/dibujo.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "imaging/geometria.h"
#include "plataforma/fuente.h"

namespace imaging {

using vips::VImage;

namespace {

// FreeType faces are not safe to use from two threads at once, and cairo sets the
// size on the face it draws with: every use of a font goes through this lock.
std::mutex mu_fuentes;
// Guards ruta_configurada only. ruta_fuente() releases it before mu_fuentes is taken, so the two
// locks are never held together here.
std::mutex mu_ruta;
fs::path ruta_configurada;

// Two faces of the same file, so that setting a size for the metrics doesn't disturb the face
// cairo draws with.
struct FuenteCargada {
  FT_Face cara_cairo = nullptr;    // owned by cairo_cara
  FT_Face cara_medidas = nullptr;  // sized freely for the metrics
  cairo_font_face_t* cairo_cara = nullptr;
};

// Created at first use and kept. If initialisation throws, the static stays unset and the next
// call tries again.
FT_Library biblioteca_ft() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) throw ErrorArchivo("No se pudo iniciar FreeType");
    return l;
  }();
  return lib;
}

// cairo identifies user data by this key's address; its contents don't matter.
const cairo_user_data_key_t clave_cara{};

// Loaded faces by path; kept for the life of the process (there is one font).
FuenteCargada& fuente(const fs::path& ruta) {
  // The map has no lock of its own: callers must hold mu_fuentes. A font that fails to load isn't
  // stored, so a later call tries it again.
  static std::map<fs::path, FuenteCargada> cargadas;
  auto it = cargadas.find(ruta);
  if (it != cargadas.end()) return it->second;
  FuenteCargada f;
  std::error_code ec;
  if (!fs::is_regular_file(ruta, ec) ||
      FT_New_Face(biblioteca_ft(), ruta.string().c_str(), 0, &f.cara_cairo) != 0)
    throw ErrorArchivo("No se encontró la fuente " + ruta.string());
  if (FT_New_Face(biblioteca_ft(), ruta.string().c_str(), 0, &f.cara_medidas) != 0) {
    // cairo doesn't own the first face yet, so it has to be released by hand here.
    FT_Done_Face(f.cara_cairo);
    throw ErrorArchivo("No se pudo leer la fuente " + ruta.string());
  }
  f.cairo_cara = cairo_ft_font_face_create_for_ft_face(f.cara_cairo, 0);
  // cairo doesn't free a face it was given; this callback releases it when the cairo font face is
  // destroyed.
  cairo_font_face_set_user_data(f.cairo_cara, &clave_cara, f.cara_cairo,
                                [](void* c) { FT_Done_Face(static_cast<FT_Face>(c)); });
  return cargadas.emplace(ruta, f).first->second;
}

// Advance widths unrounded (hint metrics off), as the usual imaging libraries
// measure them; greyscale antialiasing.
void preparar(cairo_t* cr, const FuenteCargada& f, int tam) {
  // Measuring and drawing share this set-up; with different options the box from caja_tinta might
  // not fit the ink drawn later.
  cairo_set_font_face(cr, f.cairo_cara);
  cairo_set_font_size(cr, tam);
  cairo_font_options_t* op = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(op, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(op, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(op, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, op);
  cairo_font_options_destroy(op);
}

using Superficie = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Contexto = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

Superficie superficie(cairo_format_t formato, int w, int h) {
  // Sizes below 1 are raised to 1. cairo reports failure through the surface's status and not with
  // a null pointer, hence the check.
  Superficie s(cairo_image_surface_create(formato, std::max(1, w), std::max(1, h)),
               cairo_surface_destroy);
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS)
    throw ErrorArchivo("Sin memoria para dibujar");
  return s;
}

// One-band coverage from an A8 surface.
VImage desde_a8(cairo_surface_t* s) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  // cairo pads rows to a multiple of four bytes (an A8 row 5 wide takes 8), while libvips expects
  // them packed, so rows are copied one by one.
  int paso = cairo_image_surface_get_stride(s);
  const unsigned char* datos = cairo_image_surface_get_data(s);
  std::vector<unsigned char> buf(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    std::copy_n(datos + static_cast<size_t>(y) * paso, w, buf.data() + static_cast<size_t>(y) * w);
  VipsImage* v =
      vips_image_new_from_memory_copy(buf.data(), buf.size(), w, h, 1, VIPS_FORMAT_UCHAR);
  if (v == nullptr) throw vips::VError();
  return VImage(v);
}

// Straight RGBA from Cairo's premultiplied ARGB32 (B, G, R, A bytes on
// little-endian machines; read as one 32-bit word to stay endian-neutral).
VImage desde_argb32(cairo_surface_t* s) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int paso = cairo_image_surface_get_stride(s);
  const unsigned char* datos = cairo_image_surface_get_data(s);
  std::vector<unsigned char> buf(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const auto* fila = reinterpret_cast<const uint32_t*>(datos + static_cast<size_t>(y) * paso);
    unsigned char* o = buf.data() + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, o += 4) {
      uint32_t p = fila[x];
      unsigned a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
      // A fully transparent pixel has no colour to recover, and dividing by its alpha would be a
      // division by zero.
      if (a == 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      // Undoes the premultiplication, rounding to nearest: alpha 128 with red 64 gives (16320 +
      // 64) / 128 = 128.
      o[0] = static_cast<unsigned char>(std::min(255u, (r * 255 + a / 2) / a));
      o[1] = static_cast<unsigned char>(std::min(255u, (g * 255 + a / 2) / a));
      o[2] = static_cast<unsigned char>(std::min(255u, (b * 255 + a / 2) / a));
      o[3] = static_cast<unsigned char>(a);
    }
  }
  VipsImage* v =
      vips_image_new_from_memory_copy(buf.data(), buf.size(), w, h, 4, VIPS_FORMAT_UCHAR);
  if (v == nullptr) throw vips::VError();
  VImage img(v);
  return img.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Adds the glyphs as a path, so that the same shape can be stroked and then filled. The origin is
// the left end of the baseline.
void trazar_texto(cairo_t* cr, const std::string& texto, Origen o) {
  cairo_move_to(cr, o.x, o.y);
  cairo_text_path(cr, texto.c_str());
}

// The pixel box that holds the text's ink with `extra` pixels all round, in canvas
// coordinates.
Rect caja_tinta(cairo_t* cr, const std::string& texto, Origen o, int extra) {
  // Rounds outwards and adds one more pixel for soft edges. With o.x 10.4, x_bearing 0.8, width
  // 20.5 and extra 3, the right edge is ceil(31.7) + 3 + 1 = 36, which is exclusive.
  cairo_text_extents_t e;
  cairo_text_extents(cr, texto.c_str(), &e);
  int x0 = piso(o.x + e.x_bearing) - extra - 1;
  int y0 = piso(o.y + e.y_bearing) - extra - 1;
  int x1 = static_cast<int>(std::ceil(o.x + e.x_bearing + e.width)) + extra + 1;
  int y1 = static_cast<int>(std::ceil(o.y + e.y_bearing + e.height)) + extra + 1;
  return {x0, y0, x1 - x0, y1 - y0};
}

void color_cairo(cairo_t* cr, Rgb c, double alfa = 1.0) {
  cairo_set_source_rgba(cr, c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, alfa);
}

}  // namespace

fs::path ruta_fuente() {
  std::lock_guard<std::mutex> l(mu_ruta);
  // An empty path means the platform's default bold font, so fijar_ruta_fuente with an empty path
  // restores it.
  return ruta_configurada.empty() ? plataforma::fuente_negrita_predeterminada() : ruta_configurada;
}

void fijar_ruta_fuente(const fs::path& ruta) {
  std::lock_guard<std::mutex> l(mu_ruta);
  ruta_configurada = ruta;
}

MetricasTexto medir_texto(const std::string& texto, int tam) {
  fs::path ruta = ruta_fuente();
  // This mutex isn't recursive: the functions that take it must not call one another while holding
  // it.
  std::lock_guard<std::mutex> l(mu_fuentes);
  FuenteCargada& f = fuente(ruta);
  MetricasTexto m;
  if (FT_Set_Pixel_Sizes(f.cara_medidas, 0, static_cast<FT_UInt>(std::max(1, tam))) != 0)
    throw ErrorArchivo("Tamaño de fuente no válido");
  // FreeType gives these in 1/64 pixel: 1216 is 19 pixels. The descender is negative below the
  // baseline, so -320 becomes a descent of 5.
  m.ascenso = f.cara_medidas->size->metrics.ascender / 64.0;
  m.descenso = -f.cara_medidas->size->metrics.descender / 64.0;
  // A context is needed to measure text, but nothing is drawn, so one pixel is enough.
  Superficie s = superficie(CAIRO_FORMAT_A8, 1, 1);
  Contexto cr(cairo_create(s.get()), cairo_destroy);
  preparar(cr.get(), f, tam);
  cairo_text_extents_t e;
  cairo_text_extents(cr.get(), texto.c_str(), &e);
  m.avance = e.x_advance;
  return m;
}

Origen origen_derecha_medio(const MetricasTexto& m, double x, double y) {
  // With advance 40, ascent 19 and descent 5, the anchor (100, 50) gives the origin (60, 57): the
  // text ends at x 100 and spans 38 to 62, centred on 50.
  return {x - m.avance, y + (m.ascenso - m.descenso) / 2.0};
}

Origen origen_centro_medio(const MetricasTexto& m, double x, double y) {
  return {x - m.avance / 2.0, y + (m.ascenso - m.descenso) / 2.0};
}

// Measures on a throwaway surface first, then draws on one of exactly that box. `relleno` widens
// the box on each side, for instance for a later blur.
Capa mascara_texto(const std::string& texto, int tam, Origen o, int relleno) {
  fs::path ruta = ruta_fuente();
  std::lock_guard<std::mutex> l(mu_fuentes);
  FuenteCargada& f = fuente(ruta);
  Rect caja{};
  {
    Superficie s = superficie(CAIRO_FORMAT_A8, 1, 1);
    Contexto cr(cairo_create(s.get()), cairo_destroy);
    preparar(cr.get(), f, tam);
    caja = caja_tinta(cr.get(), texto, o, relleno);
  }
  Superficie s = superficie(CAIRO_FORMAT_A8, caja.ancho, caja.alto);
  Contexto cr(cairo_create(s.get()), cairo_destroy);
  preparar(cr.get(), f, tam);
  // Moves the box's corner to the surface's (0, 0), so the drawing code keeps using canvas
  // coordinates; the layer returns that corner for placing it.
  cairo_translate(cr.get(), -caja.x, -caja.y);
  cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
  trazar_texto(cr.get(), texto, o);
  cairo_fill(cr.get());
  return {desde_a8(s.get()), caja.x, caja.y};
}

Capa cara_texto(const std::string& texto, int tam, Origen o, Rgb color, Rgb contorno, int trazo) {
  fs::path ruta = ruta_fuente();
  std::lock_guard<std::mutex> l(mu_fuentes);
  FuenteCargada& f = fuente(ruta);
  Rect caja{};
  {
    Superficie s = superficie(CAIRO_FORMAT_A8, 1, 1);
    Contexto cr(cairo_create(s.get()), cairo_destroy);
    preparar(cr.get(), f, tam);
    // Room for the outline's reach outside the glyph plus one pixel.
    caja = caja_tinta(cr.get(), texto, o, trazo + 1);
  }
  Superficie s = superficie(CAIRO_FORMAT_ARGB32, caja.ancho, caja.alto);
  Contexto cr(cairo_create(s.get()), cairo_destroy);
  preparar(cr.get(), f, tam);
  cairo_translate(cr.get(), -caja.x, -caja.y);
  trazar_texto(cr.get(), texto, o);
  if (trazo > 0) {
    // The outline reaches `trazo` pixels outside the glyph; the face covers its inner half.
    color_cairo(cr.get(), contorno);
    // A stroke is centred on the path, so 6 pixels wide puts 3 outside when `trazo` is 3.
    cairo_set_line_width(cr.get(), 2.0 * trazo);
    // Round joins keep sharp corners within that reach; mitred ones could spike out of the box.
    cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
    // Keeps the path, which the fill below still needs.
    cairo_stroke_preserve(cr.get());
  }
  color_cairo(cr.get(), color);
  cairo_fill(cr.get());
  return {desde_argb32(s.get()), caja.x, caja.y};
}

Capa disco(int cx, int cy, int r, Rgb color, int opacidad) {
  // An odd side gives the disc a centre pixel: r 10 makes 21 pixels, from cx - 10 to cx + 10, with
  // the circle touching the edges.
  int lado = 2 * r + 1;
  Superficie s = superficie(CAIRO_FORMAT_ARGB32, lado, lado);
  Contexto cr(cairo_create(s.get()), cairo_destroy);
  color_cairo(cr.get(), color, opacidad / 255.0);
  cairo_arc(cr.get(), r + 0.5, r + 0.5, r + 0.5, 0, 2 * M_PI);
  cairo_fill(cr.get());
  return {desde_argb32(s.get()), cx - r, cy - r};
}

Capa panel_redondeado(int x0, int y0, int x1, int y1, int radio, Rgb color, int opacidad) {
  // Both corners are inclusive: x0 10 and x1 19 make a panel 10 wide.
  int w = x1 - x0 + 1, h = y1 - y0 + 1;
  Superficie s = superficie(CAIRO_FORMAT_ARGB32, w, h);
  Contexto cr(cairo_create(s.get()), cairo_destroy);
  // Limits the radius to half the shorter side, so opposite corners don't overlap: a 40 by 12
  // panel with radius 10 gets 6.
  double r = std::min<double>(radio, std::min(w, h) / 2.0);
  cairo_t* c = cr.get();
  // The arcs run clockwise from the top right; cairo joins each to the next with a straight edge,
  // and closing the path draws the top one.
  cairo_new_sub_path(c);
  cairo_arc(c, w - r, r, r, -M_PI / 2, 0);
  cairo_arc(c, w - r, h - r, r, 0, M_PI / 2);
  cairo_arc(c, r, h - r, r, M_PI / 2, M_PI);
  cairo_arc(c, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(c);
  color_cairo(c, color, opacidad / 255.0);
  cairo_fill(c);
  return {desde_argb32(s.get()), x0, y0};
}

// Bands past the third are dropped, and the result has three. The loop reads three bytes per
// pixel, so the input must be 8-bit with at least three bands. No font lock is held here, which
// lets `dibujar` call escribir.
VImage dibujar_sobre(const VImage& rgb_entrada, const std::function<void(cairo_t*)>& dibujar) {
  VImage rgb = rgb_entrada.bands() > 3 ? rgb_entrada.extract_band(0, VImage::option()->set("n", 3))
                                       : rgb_entrada;
  int w = rgb.width(), h = rgb.height();
  size_t tam = 0;
  std::unique_ptr<unsigned char, decltype(&g_free)> px(
      static_cast<unsigned char*>(rgb.write_to_memory(&tam)), g_free);
  // RGB24 still uses 32-bit words but has no alpha, so no premultiplication is needed either way.
  Superficie s = superficie(CAIRO_FORMAT_RGB24, w, h);
  unsigned char* datos = cairo_image_surface_get_data(s.get());
  int paso = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < h; ++y) {
    auto* fila = reinterpret_cast<uint32_t*>(datos + static_cast<size_t>(y) * paso);
    const unsigned char* i = px.get() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x, i += 3)
      fila[x] = 0xff000000u | (uint32_t{i[0]} << 16) | (uint32_t{i[1]} << 8) | i[2];
  }
  // The pixels were written behind cairo's back; this makes it drop anything it had cached about
  // them.
  cairo_surface_mark_dirty(s.get());
  {
    Contexto cr(cairo_create(s.get()), cairo_destroy);
    dibujar(cr.get());
  }
  // Finishes pending drawing before the pixels are read directly.
  cairo_surface_flush(s.get());
  std::vector<unsigned char> salida(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    const auto* fila = reinterpret_cast<const uint32_t*>(datos + static_cast<size_t>(y) * paso);
    unsigned char* o = salida.data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x, o += 3) {
      o[0] = (fila[x] >> 16) & 255;
      o[1] = (fila[x] >> 8) & 255;
      o[2] = fila[x] & 255;
    }
  }
  VipsImage* v =
      vips_image_new_from_memory_copy(salida.data(), salida.size(), w, h, 3, VIPS_FORMAT_UCHAR);
  if (v == nullptr) throw vips::VError();
  return VImage(v).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Draws on the caller's context and leaves its font, options and source colour changed.
void escribir(cairo_t* cr, const std::string& texto, int tam, Origen o, Rgb color) {
  fs::path ruta = ruta_fuente();
  std::lock_guard<std::mutex> l(mu_fuentes);
  FuenteCargada& f = fuente(ruta);
  preparar(cr, f, tam);
  color_cairo(cr, color);
  trazar_texto(cr, texto, o);
  cairo_fill(cr);
}

}  // namespace imaging
