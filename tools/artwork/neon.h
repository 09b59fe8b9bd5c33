#pragma once
// Small drawing kit for the overlay artwork: ARGB32 Cairo surfaces, Gaussian glow
// through libvips, a FreeType-loaded bold font and neon strokes built from
// blurred passes.
#include <cairo-ft.h>
#include <cairo.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace arte {

using Rgb = std::array<double, 3>;  // 0..1

using Superficie = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Contexto = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

Superficie nueva(int w, int h);
Contexto contexto(cairo_surface_t* s);

// Gaussian blur of a premultiplied ARGB32 surface, in place.
void desenfocar(cairo_surface_t* s, double sigma);

// The bold font every text of the artwork uses.
cairo_font_face_t* fuente_negrita();
void usar_fuente(cairo_t* cr, double tam);
// Advance width of a text at the current font.
double avance(cairo_t* cr, const std::string& t);
// Text path centred on x with its cap height centred on y.
void texto_centrado(cairo_t* cr, const std::string& t, double x, double y, double espaciado = 0);

// A neon element: `trazar(cr)` builds the path (called once per pass). Four passes:
// a wide soft halo, a tighter glow, the coloured tube and its hot white core.
struct Neon {
  Rgb color;
  double ancho;  // tube width in px
  std::function<void(cairo_t*)> trazar;
  bool relleno = false;  // fill instead of stroke (text)
};
void pintar_neones(cairo_surface_t* destino, const std::vector<Neon>& neones,
                   double intensidad = 1.0);

// Writes a surface as PNG (straight alpha) via libvips.
void guardar_png(cairo_surface_t* s, const std::string& ruta);

}  // namespace arte
