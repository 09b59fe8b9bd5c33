#pragma once
// Every figure of the photo layouts, apart from the pixels: floors, nearest-even
// rounding and the placement of each overlay. Kept free of any image library so
// the figures can be checked on their own.
#include <algorithm>
#include <cmath>

namespace imaging {

// Floor to an integer, also for negative values.
inline int piso(double v) { return static_cast<int>(std::floor(v)); }
// Integer division rounding down (as the layouts mean it, also below zero).
inline int piso_div(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
// Nearest integer, exact halves to the even integer.
inline int redondeo_par(double v) {
  double f = std::floor(v);
  double d = v - f;
  if (d > 0.5) return static_cast<int>(f) + 1;
  if (d < 0.5) return static_cast<int>(f);
  int fi = static_cast<int>(f);
  return (fi % 2 == 0) ? fi : fi + 1;
}

struct Rect {
  int x, y, ancho, alto;
  bool operator==(const Rect&) const = default;
};

// Black frame around the photo on a canvas of side `lado`.
inline int marco_negro(int lado) { return std::max(6, piso(lado * 0.045)); }

// Where the photo goes on the stamping canvas.
struct DisposicionFoto {
  int lado, marco, arriba, ancho_disp, alto_disp;
  int nuevo_ancho, nuevo_alto, x, y;
};
DisposicionFoto _disposicion_foto(int ancho, int alto, bool mineral_con_marco);

// The seal and the black disc behind it.
struct DisposicionSello {
  int ancho, alto, x, y;
  int centro_x, centro_y, radio;
};
DisposicionSello _disposicion_sello(int lado, int sello_ancho, int sello_alto);

// The brand logo with its band and shadow.
struct DisposicionLogo {
  int ancho, alto, x, y;
  int banda_arriba, banda_alto, banda_pluma;
  int sombra_desplazamiento, sombra_radio;
};
DisposicionLogo _disposicion_logo(int lienzo_ancho, int lienzo_alto, int logo_ancho, int logo_alto,
                                  bool mineral);

// The nine slices of the neon frame on a cw x ch canvas.
struct DisposicionMarco {
  int cabecera_alto, lado_ancho, pie_alto, medio_alto, medio_ancho;
};
DisposicionMarco _disposicion_marco(int cw, int ch);

// Plate rectangle (x, y, width, height) of the neon frame.
Rect _uec_plate_rect(int cw, int ch);

// The quality badge. `ancho_texto` is the font's advance width of "Q <n>" at
// `tam_fuente` (call with 0 first to learn the size).
struct DisposicionCalidad {
  int lado, marco, margen, tam_fuente;
  // With the frame: the half-transparent rounded panel, rows and columns inclusive.
  int px, py, panel_alto, hueco, panel_arriba, panel_abajo, panel_izquierda, panel_derecha, radio;
  // Without the frame: the opaque band, rows and columns inclusive.
  int banda_desde_x, banda_alto, banda_arriba, banda_abajo;
  int ancla_x, ancla_y;
  int sombra_desplazamiento, sombra_radio, brillo_radio, trazo;
};
DisposicionCalidad _disposicion_calidad(int ancho, int alto, bool with_seal, bool with_marco,
                                        double ancho_texto);

}  // namespace imaging
