/*
 * Draws neon shapes on Cairo image surfaces and saves the result as PNG. pintar_neones draws the
 * elements once per pass on a new transparent layer, blurs that layer through libvips when the
 * pass has a sigma, and paints it on the destination, so later passes lie over earlier ones.
 * texto_centrado measures with whatever font the context holds, so usar_fuente has to come first.
 * Pixels stay premultiplied until guardar_png divides the colours by alpha.
 */
#include "neon.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <vips/vips8>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "plataforma/fuente.h"

namespace arte {

Superficie nueva(int w, int h) {
  return Superficie(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), cairo_surface_destroy);
}

Contexto contexto(cairo_surface_t* s) { return Contexto(cairo_create(s), cairo_destroy); }

void desenfocar(cairo_surface_t* s, double sigma) {
  // Finishes pending Cairo drawing before the pixels are read directly.
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int paso = cairo_image_surface_get_stride(s);
  unsigned char* d = cairo_image_surface_get_data(s);
  // Cairo may pad its rows, while libvips expects them packed, so rows are copied one by one.
  // libvips does not copy this buffer, so it must live until write_to_memory has run.
  std::vector<unsigned char> buf(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    std::memcpy(&buf[static_cast<size_t>(y) * w * 4], d + y * paso, w * 4);
  // Premultiplied pixels blur correctly band by band.
  vips::VImage img =
      vips::VImage::new_from_memory(buf.data(), buf.size(), w, h, 4, VIPS_FORMAT_UCHAR);
  // A lower min_ampl gives a wider mask, so the halo fades further out before it is cut off.
  vips::VImage b =
      img.gaussblur(sigma, vips::VImage::option()->set("min_ampl", 0.003)).cast(VIPS_FORMAT_UCHAR);
  size_t n = 0;
  // The lazy pipeline is computed here; the returned block belongs to the caller, hence g_free.
  void* out = b.write_to_memory(&n);
  for (int y = 0; y < h; ++y)
    std::memcpy(d + y * paso, static_cast<unsigned char*>(out) + static_cast<size_t>(y) * w * 4,
                w * 4);
  g_free(out);
  // Tells Cairo that the pixels changed behind its back.
  cairo_surface_mark_dirty(s);
}

cairo_font_face_t* fuente_negrita() {
  // Loaded on the first call and then shared. The Cairo face keeps using the FT_Face, so neither
  // it nor the library is released here. If loading throws, the next call tries again.
  static cairo_font_face_t* cara = [] {
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) != 0 ||
        FT_New_Face(lib, plataforma::fuente_negrita_predeterminada().string().c_str(), 0, &face) !=
            0)
      throw std::runtime_error("no se encontró la fuente negrita");
    return cairo_ft_font_face_create_for_ft_face(face, 0);
  }();
  return cara;
}

void usar_fuente(cairo_t* cr, double tam) {
  cairo_set_font_face(cr, fuente_negrita());
  cairo_set_font_size(cr, tam);
}

double avance(cairo_t* cr, const std::string& t) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, t.c_str(), &e);
  return e.x_advance;
}

void texto_centrado(cairo_t* cr, const std::string& t, double x, double y, double espaciado) {
  // Cap height of the font: the height of "H".
  cairo_text_extents_t h;
  cairo_text_extents(cr, "H", &h);
  double total = 0;
  std::vector<std::string> letras;
  // The lead byte gives the length of a UTF-8 character: "ñ" starts with 0xC3, so two bytes are
  // taken together.
  for (size_t i = 0; i < t.size();) {
    size_t n = 1;
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c >= 0xF0)
      n = 4;
    else if (c >= 0xE0)
      n = 3;
    else if (c >= 0xC0)
      n = 2;
    letras.push_back(t.substr(i, n));
    i += n;
  }
  for (const auto& l : letras) total += avance(cr, l) + espaciado;
  // No gap follows the last letter: three advances of 10 with espaciado 2 make 34, so drawing
  // starts at x - 17.
  total -= espaciado;
  double px = x - total / 2, base = y + h.height / 2;
  for (const auto& l : letras) {
    cairo_move_to(cr, px, base);
    cairo_text_path(cr, l.c_str());
    px += avance(cr, l) + espaciado;
  }
}

void pintar_neones(cairo_surface_t* destino, const std::vector<Neon>& neones, double intensidad) {
  int w = cairo_image_surface_get_width(destino), h = cairo_image_surface_get_height(destino);
  struct Pasada {
    double ancho, sigma, alfa, blanco;
  };
  const Pasada pasadas[] = {
      {3.2, 16.0, 0.85, 0.0},   // wide halo
      {1.8, 5.0, 0.9, 0.1},     // glow
      {1.0, 0.0, 1.0, 0.25},    // tube
      {0.35, 0.0, 0.95, 0.85},  // hot core
  };
  auto cd = contexto(destino);
  for (const auto& p : pasadas) {
    // A layer per pass keeps the blur away from what is already on the destination.
    auto capa = nueva(w, h);
    {
      auto cr = contexto(capa.get());
      cairo_set_line_cap(cr.get(), CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr.get(), CAIRO_LINE_JOIN_ROUND);
      for (const auto& n : neones) {
        Rgb c = n.color;
        // Moves the channel towards white: 0.2 with blanco 0.25 becomes 0.4.
        for (double& v : c) v = v + (1 - v) * p.blanco;
        cairo_set_source_rgba(cr.get(), c[0], c[1], c[2], p.alfa);
        cairo_new_path(cr.get());
        n.trazar(cr.get());
        if (n.relleno) {
          if (p.ancho > 1.0) {
            // Half of a stroke falls outside the outline: with n.ancho 4 and p.ancho 3.2 the line
            // is 8.8 wide and the text grows by 4.4.
            cairo_set_line_width(cr.get(), n.ancho * (p.ancho - 1.0));
            cairo_stroke_preserve(cr.get());
          }
          if (p.ancho < 1.0) {
            // The core of a filled text: shrink it by stroking in the clear colour.
            cairo_fill_preserve(cr.get());
            // DEST_OUT at 0.7 removes 70% of what lies under the stroke, including earlier
            // elements of this layer.
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_DEST_OUT);
            cairo_set_source_rgba(cr.get(), 0, 0, 0, 0.7);
            cairo_set_line_width(cr.get(), n.ancho * 1.3);
            cairo_stroke(cr.get());
            // The next element shares this context, so the normal operator must be restored.
            cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
          } else {
            cairo_fill(cr.get());
          }
        } else {
          cairo_set_line_width(cr.get(), n.ancho * p.ancho);
          cairo_stroke(cr.get());
        }
      }
    }
    if (p.sigma > 0) desenfocar(capa.get(), p.sigma);
    cairo_set_source_surface(cd.get(), capa.get(), 0, 0);
    cairo_paint_with_alpha(cd.get(), std::min(1.0, intensidad));
  }
}

void guardar_png(cairo_surface_t* s, const std::string& ruta) {
  cairo_surface_flush(s);
  int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  int paso = cairo_image_surface_get_stride(s);
  const unsigned char* d = cairo_image_surface_get_data(s);
  std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    // ARGB32 pixels are native-endian 32-bit words, so channels are taken by shifting, not by byte
    // position.
    const auto* fila = reinterpret_cast<const uint32_t*>(d + y * paso);
    for (int x = 0; x < w; ++x) {
      uint32_t p = fila[x];
      unsigned a = p >> 24;
      unsigned char* o = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      // Avoids dividing by zero.
      if (a == 0) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      // Undoes the premultiplication, with a / 2 for rounding: red 64 at alpha 128 gives 128. The
      // cap covers a colour larger than its alpha.
      o[0] = static_cast<unsigned char>(std::min(255u, (((p >> 16) & 255) * 255 + a / 2) / a));
      o[1] = static_cast<unsigned char>(std::min(255u, (((p >> 8) & 255) * 255 + a / 2) / a));
      o[2] = static_cast<unsigned char>(std::min(255u, ((p & 255) * 255 + a / 2) / a));
      o[3] = static_cast<unsigned char>(a);
    }
  }
  vips::VImage img =
      vips::VImage::new_from_memory(rgba.data(), rgba.size(), w, h, 4, VIPS_FORMAT_UCHAR)
          .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  img.pngsave(ruta.c_str(), vips::VImage::option()->set("compression", 9)->set("strip", true));
}

}  // namespace arte
