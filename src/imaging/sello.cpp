// Stamping a source photo: fitted inside a black square, then seal, logo and neon
// frame, all stacked in one composite that libvips streams to the JPEG.
#include "imaging/geometria.h"
#include "imaging/lienzo.h"

namespace imaging {

using vips::VImage;

namespace {

// The photo's pixels replace the canvas's (no blending with the black below).
VImage foto_en_lienzo(const Foto& foto, const DisposicionFoto& d, Rgb fondo = {0, 0, 0}) {
  VImage escalada = redimensionar(foto.imagen, d.nuevo_ancho, d.nuevo_alto, foto.tenia_alfa);
  return escalada.embed(
      d.x, d.y, d.lado, d.lado,
      VImage::option()
          ->set("extend", VIPS_EXTEND_BACKGROUND)
          ->set("background",
                std::vector<double>{static_cast<double>(fondo[0]), static_cast<double>(fondo[1]),
                                    static_cast<double>(fondo[2]), 255.0}));
}

}  // namespace

fs::path apply_seal(const fs::path& src_path, const std::optional<fs::path>& dest_dir,
                    bool with_logo, bool with_seal, bool with_marco) {
  // A stamped image comes back as it is, even when dest_dir is given, so overlays are never
  // applied twice.
  if (es_estampado(src_path)) return src_path;
  fs::path carpeta = dest_dir ? *dest_dir : src_path.parent_path();
  fs::path destino = carpeta / stamped_name(src_path, with_logo, with_seal, with_marco);
  // An output at least as new as its source is reused without opening either image.
  if (vigente(destino, src_path)) return destino;

  return con_vips("No se pudo estampar " + src_path.filename().string(), [&] {
    Foto foto = abrir_rgba(src_path);
    const bool mineral = es_foto_mineral(src_path);
    // The layout gets the frame flag only for mineral photos, while capas_estampado below receives
    // with_marco unchanged, so other photos can still be framed.
    DisposicionFoto d =
        _disposicion_foto(foto.imagen.width(), foto.imagen.height(), with_marco && mineral);
    VImage lienzo = foto_en_lienzo(foto, d);
    std::vector<Capa> capas = capas_estampado(d.lado, with_logo, with_seal, with_marco, mineral);
    // libvips works lazily: most of the decoding, scaling and blending happens during this write,
    // so it has to stay inside the con_vips call.
    guardar_jpeg(componer(lienzo, capas), destino, JPEG_QUALITY_STAMPED);
    return destino;
  });
}

fs::path compose_on_canvas(const fs::path& src_path, const fs::path& dest_path, int size,
                           double margin_ratio, Rgb bg) {
  return con_vips("No se pudo componer " + src_path.filename().string(), [&] {
    if (size < 1 || size > MAX_CANVAS_SIDE) throw ErrorArchivo("Tamaño de lienzo no válido");
    Foto foto = abrir_rgba(src_path);
    // The margin is taken from both sides: size 1000 with margin_ratio 0.25 leaves a box of 500.
    const int caja = piso(size * (1 - 2 * margin_ratio));
    const int w = foto.imagen.width(), h = foto.imagen.height();
    // The smaller ratio keeps the whole photo inside the box; a 2000 x 1000 photo in a box of 500
    // gets min(0.25, 0.5) = 0.25, hence 500 x 250. Nothing caps the scale at 1, so small photos
    // are enlarged.
    double escala = std::min(static_cast<double>(caja) / w, static_cast<double>(caja) / h);
    // A very thin photo could round down to zero pixels on one side; the floor of 1 keeps the
    // resize valid.
    int nw = std::max(1, piso(w * escala)), nh = std::max(1, piso(h * escala));
    VImage escalada = redimensionar(foto.imagen, nw, nh, foto.tenia_alfa);
    std::vector<double> fondo{static_cast<double>(bg[0]), static_cast<double>(bg[1]),
                              static_cast<double>(bg[2]), 255.0};
    // Adding the colour turns the bands into floats, hence the cast back to 8 bits. The sRGB tag
    // makes the fourth band count as alpha, opaque here at 255.
    VImage lienzo = (VImage::black(size, size, VImage::option()->set("bands", 4)) + fondo)
                        .cast(VIPS_FORMAT_UCHAR)
                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    // Unlike the embed used for stamping, this blends, so transparent parts of the photo show bg.
    // The 500 x 250 example on a 1000 canvas lands at (250, 375).
    VImage r = componer(lienzo, {{escalada, piso_div(size - nw, 2), piso_div(size - nh, 2)}});
    guardar_jpeg(r, dest_path, JPEG_QUALITY_STAMPED);
    return dest_path;
  });
}

std::optional<std::pair<int, int>> image_size(const fs::path& path) {
  try {
    // The return type is spelled out because the lambda returns both nullopt and a pair, which
    // deduction would reject.
    return con_vips("", [&]() -> std::optional<std::pair<int, int>> {
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) return std::nullopt;
      // Opening reads the header; no pixels are requested, so asking for the size stays cheap even
      // for large photos.
      VImage img = VImage::new_from_file(path.string().c_str(),
                                         VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
      return std::make_pair(img.width(), img.height());
    });
  } catch (const ErrorArchivo&) {
    return std::nullopt;
  }
}

// Passes on the nullopt of image_size, so an unreadable file is never reported as a side of 0.
std::optional<int> image_min_side(const fs::path& path) {
  auto t = image_size(path);
  if (!t) return std::nullopt;
  return std::min(t->first, t->second);
}

}  // namespace imaging
