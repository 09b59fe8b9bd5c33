/*
 * Turns canvas and artwork sizes into pixel positions for the photo, seal, logo, neon frame and
 * quality badge. The functions hold no state, so equal sizes give equal layouts. Sizes are ratios
 * of the canvas, rounded and often raised to a minimum so that small canvases stay drawable. The
 * badge reuses the plate calculation, so its panel follows the frame.
 */
#include "imaging/geometria.h"

#include "imaging/imaging.h"

namespace imaging {

DisposicionFoto _disposicion_foto(int ancho, int alto, bool mineral_con_marco) {
  DisposicionFoto d{};
  d.lado = std::max(ancho, alto);
  d.marco = marco_negro(d.lado);
  d.ancho_disp = d.lado - 2 * d.marco;
  if (mineral_con_marco) {
    // The mineral's own name band must sit below the frame's header band.
    d.arriba = std::max(d.marco, redondeo_par(d.lado * 233.0 / 1024.0));
    d.alto_disp = d.lado - d.arriba - d.marco;
  } else {
    d.arriba = d.marco;
    d.alto_disp = d.ancho_disp;
  }
  // The smaller ratio keeps both sides inside the free area. A 1024x768 photo without the header
  // band scales by 932/1024 to 932x699 and lands at (46, 162).
  double escala =
      std::min(static_cast<double>(d.ancho_disp) / ancho, static_cast<double>(d.alto_disp) / alto);
  d.nuevo_ancho = std::max(1, piso(ancho * escala));
  d.nuevo_alto = std::max(1, piso(alto * escala));
  d.x = piso_div(d.lado - d.nuevo_ancho, 2);
  d.y = d.arriba + piso_div(d.alto_disp - d.nuevo_alto, 2);
  return d;
}

// The disc radius comes from the width alone plus a third of the black frame: side 1024 with a
// square seal gives width 225, centre (142, 881) and radius 127. sello_ancho divides, so it must
// not be zero.
DisposicionSello _disposicion_sello(int lado, int sello_ancho, int sello_alto) {
  DisposicionSello d{};
  d.ancho = std::max(48, piso(lado * SEAL_RATIO));
  d.alto = piso(static_cast<double>(d.ancho) * sello_alto / sello_ancho);
  int margen = piso(lado * MARGIN_RATIO);
  d.x = margen;
  d.y = lado - d.alto - margen;
  d.centro_x = d.x + piso_div(d.ancho, 2);
  d.centro_y = d.y + piso_div(d.alto, 2);
  d.radio = piso_div(d.ancho, 2) + std::max(3, piso_div(marco_negro(lado), 3));
  return d;
}

DisposicionLogo _disposicion_logo(int lienzo_ancho, int lienzo_alto, int logo_ancho, int logo_alto,
                                  bool mineral) {
  DisposicionLogo d{};
  const int lado = lienzo_ancho;
  d.ancho = std::max(1, piso(lienzo_ancho * LOGO_WIDTH_RATIO));
  d.alto = std::max(1, piso(static_cast<double>(d.ancho) * logo_alto / logo_ancho));
  d.x = piso_div(lienzo_ancho - d.ancho, 2);
  if (mineral) {
    // The name band's end is a fraction of the photo, taken here as filling the canvas inside the
    // black frame, hence 1 - 2 * FRAME_RATIO. Side 1024 gives y = 379.
    d.y = piso(lado * (FRAME_RATIO +
                       (MINERAL_BAND_Y_RATIO + MINERAL_BAND_H_RATIO) * (1 - 2 * FRAME_RATIO) +
                       LOGO_TOP_MARGIN_RATIO));
  } else {
    d.y = std::max(0, piso(lado * LOGO_TOP_MARGIN_RATIO));
  }
  int m = std::max(3, piso(lado * LOGO_BAND_MARGIN_RATIO));
  d.banda_arriba = std::max(0, d.y - m);
  // Clipping the bottom before taking the height ends the band at the canvas edge.
  int abajo = std::min(lienzo_alto, d.y + d.alto + m);
  d.banda_alto = abajo - d.banda_arriba;
  d.banda_pluma = std::max(3, piso_div(std::max(0, d.banda_alto), 5));
  d.sombra_desplazamiento = std::max(3, piso_div(lado, 150));
  d.sombra_radio = std::max(4, piso_div(lado, 90));
  return d;
}

DisposicionMarco _disposicion_marco(int cw, int ch) {
  DisposicionMarco d{};
  double escala = cw / 1024.0;
  d.cabecera_alto = std::max(1, redondeo_par(UEC_HEADER_H * escala));
  d.lado_ancho = std::max(1, redondeo_par(UEC_SIDE_W * escala));
  d.pie_alto = std::max(1, redondeo_par(UEC_BOTTOM_H * escala));
  // The middle slices absorb the rounding of the outer ones: a width of 900 gives sides of 88 and
  // a middle of 724.
  d.medio_alto = std::max(0, ch - d.cabecera_alto - d.pie_alto);
  d.medio_ancho = std::max(0, cw - 2 * d.lado_ancho);
  return d;
}

Rect _uec_plate_rect(int cw, int ch) {
  double escala = cw / 1024.0;
  Rect r{};
  r.ancho = std::max(1, redondeo_par(490 * escala));
  r.alto = std::max(1, redondeo_par(105 * escala));
  // Measured from the right and bottom edges; 1024x1024 gives (520, 870), the corner of
  // UEC_PLATE_BOX.
  r.x = cw - redondeo_par(14 * escala) - r.ancho;
  r.y = ch - redondeo_par(49 * escala) - r.alto;
  return r;
}

DisposicionCalidad _disposicion_calidad(int ancho, int alto, bool with_seal, bool with_marco,
                                        double ancho_texto) {
  DisposicionCalidad d{};
  d.lado = std::min(ancho, alto);
  d.marco = marco_negro(d.lado);
  d.margen = piso(d.lado * MARGIN_RATIO);
  if (with_marco) {
    Rect placa = _uec_plate_rect(ancho, alto);
    d.tam_fuente = std::max(20, piso(d.lado * 0.075));
    d.px = std::max(8, redondeo_par(d.lado * 0.016));
    d.py = std::max(6, redondeo_par(d.lado * 0.012));
    d.panel_alto = piso(d.tam_fuente * 1.15) + 2 * d.py;
    d.hueco = std::max(2, piso_div(d.lado, 250));
    d.panel_abajo = placa.y - d.hueco;
    d.panel_arriba = d.panel_abajo - d.panel_alto;
    d.panel_derecha = placa.x + placa.ancho;
    // The only use of ancho_texto, so a first call with 0 already returns the final tam_fuente.
    d.panel_izquierda = std::max(0, redondeo_par(d.panel_derecha - ancho_texto - 2 * d.px));
    d.radio = std::max(4, piso_div(d.panel_alto, 4));
    d.ancla_x = d.panel_derecha - d.px;
    d.ancla_y = piso_div(d.panel_arriba + d.panel_abajo, 2);
  } else {
    // Repeats the seal's width formula so that the band lines up with a square seal's middle and
    // starts at its right edge.
    int sw = std::max(48, piso(d.lado * SEAL_RATIO));
    int cy = alto - d.margen - piso_div(sw, 2);
    d.banda_desde_x = with_seal ? d.margen + sw : d.margen;
    d.tam_fuente = std::max(24, piso(d.lado * 0.15));
    d.banda_alto = piso(d.tam_fuente * 1.3);
    d.banda_arriba = cy - piso_div(d.banda_alto, 2);
    d.banda_abajo = cy + piso_div(d.banda_alto, 2);
    d.ancla_x = ancho - d.margen - d.marco;
    d.ancla_y = cy;
  }
  d.sombra_desplazamiento = std::max(2, piso_div(d.lado, 220));
  d.sombra_radio = std::max(1, piso_div(d.lado, 400));
  d.brillo_radio = std::max(3, piso_div(d.lado, 90));
  d.trazo = std::max(1, piso_div(d.lado, 500));
  return d;
}

}  // namespace imaging
