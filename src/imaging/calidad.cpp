// The quality badge "Q <n>": beside the frame's plate on a half-transparent panel,
// or on an opaque band in the lower-right corner when there is no frame. The text
// comes in three layers (shadow, glow, outlined face), each rasterised and blurred
// only over the box it covers.
#include <cmath>

#include "imaging/dibujo.h"
#include "imaging/geometria.h"
#include "imaging/lienzo.h"

namespace imaging {

using vips::VImage;

namespace {

Rgb mas_30(Rgb c) {
  for (int& v : c) v = std::min(255, v + 30);
  return c;
}

Rgb tercio(Rgb c) {
  for (int& v : c) v = v / 3;
  return c;
}

// The blurred copy of a text mask, with room for the blur to spread.
Capa borrosa(const std::string& texto, int tam, Origen o, int radio) {
  int alcance = static_cast<int>(std::ceil(3.5 * radio)) + 1;
  Capa m = mascara_texto(texto, tam, o, alcance);
  m.imagen = desenfocar(m.imagen, radio);
  return m;
}

}  // namespace

std::vector<Capa> capas_calidad(int ancho, int alto, int quality, bool with_seal, bool with_marco) {
  const std::string texto = "Q " + std::to_string(quality);
  const Rgb color = quality_color(quality);
  DisposicionCalidad d = _disposicion_calidad(ancho, alto, with_seal, with_marco, 0);
  MetricasTexto m = medir_texto(texto, d.tam_fuente);
  std::vector<Capa> capas;
  if (with_marco) {
    d = _disposicion_calidad(ancho, alto, with_seal, with_marco, m.avance);
    capas.push_back(panel_redondeado(d.panel_izquierda, d.panel_arriba, d.panel_derecha,
                                     d.panel_abajo, d.radio, {0, 0, 0}, 128));
  } else if (d.banda_desde_x < ancho) {
    int w = ancho - d.banda_desde_x, h = d.banda_abajo - d.banda_arriba + 1;
    VImage negro =
        (VImage::black(w, h, VImage::option()->set("bands", 4)) + std::vector<double>{0, 0, 0, 255})
            .cast(VIPS_FORMAT_UCHAR)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    capas.push_back({negro, d.banda_desde_x, d.banda_arriba});
  }
  Origen o = origen_derecha_medio(m, d.ancla_x, d.ancla_y);

  Capa sombra = borrosa(texto, d.tam_fuente, o, d.sombra_radio);
  sombra.imagen = colorear(sombra.imagen, {0, 0, 0}, 230);
  sombra.x += d.sombra_desplazamiento;
  sombra.y += d.sombra_desplazamiento;
  capas.push_back(sombra);

  // The glow goes on twice; two "over"s of one colour at opacity a equal one at
  // a' = 2a - a^2, so it is composited once at that opacity.
  Capa brillo = borrosa(texto, d.tam_fuente, o, d.brillo_radio);
  VImage a = brillo.imagen.cast(VIPS_FORMAT_FLOAT) / 255.0;
  brillo.imagen = colorear(((a * 2 - a * a) * 255.0 + 0.5).cast(VIPS_FORMAT_UCHAR), mas_30(color));
  capas.push_back(brillo);

  capas.push_back(cara_texto(texto, d.tam_fuente, o, color, tercio(color), d.trazo));
  return capas;
}

fs::path add_quality(const fs::path& src_path, int quality, bool with_seal, bool with_marco) {
  const std::string sufijo = "_q" + std::to_string(quality);
  fs::path entrada = src_path;
  std::string stem = entrada.stem().string();
  if (stem.ends_with(sufijo)) return src_path;
  size_t inicio = 0;
  if (_sufijo_calidad(stem, &inicio)) {
    // Badges never pile up: an earlier badge is replaced from its unbadged sibling.
    fs::path hermano = entrada.parent_path() / (stem.substr(0, inicio) + ".jpg");
    std::error_code ec;
    if (fs::is_regular_file(hermano, ec)) entrada = hermano;
  }
  fs::path destino = entrada.parent_path() / quality_name(entrada, quality);
  if (vigente(destino, entrada)) return destino;

  return con_vips("No se pudo poner la calidad a " + entrada.filename().string(), [&] {
    Foto foto = abrir_rgba(entrada);
    const int w = foto.imagen.width(), h = foto.imagen.height();
    // The badge does not depend on the photo: one set of layers per size and quality.
    std::string clave = "calidad|" + ruta_fuente().string() + "|" + std::to_string(quality) + "|" +
                        std::to_string(w) + "x" + std::to_string(h) + (with_seal ? "|s" : "") +
                        (with_marco ? "|m" : "");
    std::vector<Capa> capas =
        capas_en_cache(clave, [&] { return capas_calidad(w, h, quality, with_seal, with_marco); });
    guardar_jpeg(componer(foto.imagen, capas), destino, JPEG_QUALITY_BADGE);
    return destino;
  });
}

}  // namespace imaging
