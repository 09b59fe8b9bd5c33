#pragma once
// Vector drawing with Cairo and FreeType: discs, rounded panels and text with its
// outline, each rasterised only over the few pixels it covers and handed back as
// a small libvips overlay with its place on the canvas.
#include <cairo.h>

#include <functional>
#include <string>

#include "imaging/interno.h"

namespace imaging {

// Font metrics at a pixel size: the advance width of the text and the font's
// ascent and descent (both positive), as FreeType gives them for that size.
struct MetricasTexto {
  double avance = 0, ascenso = 0, descenso = 0;
};
MetricasTexto medir_texto(const std::string& texto, int tam);

// Pen origin (left end of the baseline) for a text whose right edge is at x and
// whose vertical middle (half-way between ascent and descent) is at y.
struct Origen {
  double x, y;
};
Origen origen_derecha_medio(const MetricasTexto& m, double x, double y);
Origen origen_centro_medio(const MetricasTexto& m, double x, double y);

// Coverage of the text (one band) with `relleno` spare pixels all round, for
// shadows and glows that are blurred afterwards.
Capa mascara_texto(const std::string& texto, int tam, Origen o, int relleno);
// The text in `color` with an outline `trazo` pixels wide in `contorno` (RGBA).
Capa cara_texto(const std::string& texto, int tam, Origen o, Rgb color, Rgb contorno, int trazo);

// A filled disc covering the pixel square (cx - r .. cx + r) inclusive.
Capa disco(int cx, int cy, int r, Rgb color, int opacidad = 255);
// A rounded rectangle covering columns x0..x1 and rows y0..y1 inclusive.
Capa panel_redondeado(int x0, int y0, int x1, int y1, int radio, Rgb color, int opacidad);

// Draws on an RGB image with Cairo (the mineral photo's text); the callback gets
// the cairo_t of a surface holding the image and may draw anywhere on it.
vips::VImage dibujar_sobre(const vips::VImage& rgb, const std::function<void(cairo_t*)>& f);
// Fills the text at a pen origin in the current cairo context.
void escribir(cairo_t* cr, const std::string& texto, int tam, Origen o, Rgb color);

}  // namespace imaging
