#pragma once
// The overlays as canvas operations (libvips images, RGBA), and the overlay layers
// the stamping steps stack in one composite.
#include <functional>
#include <string>
#include <vector>

#include "imaging/interno.h"

namespace imaging {

// Draws the brand logo (with its band and shadow) on the canvas; the canvas is
// returned untouched when the logo artwork is missing.
vips::VImage add_brand_logo(const vips::VImage& canvas, const fs::path& src_path);
// Stretches the neon frame over the whole canvas (nine-slice), plate included;
// untouched canvas when the frame artwork is missing.
vips::VImage add_uec_frame(const vips::VImage& canvas);
// A black band whose rows fade in over `feather` rows at the top and bottom.
vips::VImage _feathered_band(int width, int height, int alpha, int feather);
// The opacity of each row of that band.
std::vector<int> _feathered_band_rows(int height, int alpha, int feather);

// The same overlays as layers to composite later, so a stamping pass can stack
// everything in one go. The scaled artwork is kept per canvas size.
// `guardar` false builds them without keeping them.
std::vector<Capa> capas_sello(int lado, bool guardar = true);  // ErrorArchivo without the artwork
std::vector<Capa> capas_logo(int cw, int ch, bool fuente_mineral, bool guardar = true);
std::vector<Capa> capas_marco(int cw, int ch, bool guardar = true);
// Every overlay of a stamping, in order (seal, logo, frame), merged into a few
// pieces that do not overlap. ErrorArchivo when the seal is on and its artwork missing.
std::vector<Capa> capas_estampado(int lado, bool with_logo, bool with_seal, bool with_marco,
                                  bool fuente_mineral);
// The quality badge's panel or band and its three text layers.
std::vector<Capa> capas_calidad(int ancho, int alto, int quality, bool with_seal, bool with_marco);

// Where the artwork lives (RECURSOS/static).
fs::path ruta_arte(std::string_view nombre);
// True for a mineral photo source (its stem, lower-cased, starts with "mineral_").
bool es_foto_mineral(const fs::path& src_path);

// The layers under `clave` from the cache of prepared overlays, built (and kept,
// materialised in memory) on first use.
std::vector<Capa> capas_en_cache(const std::string& clave,
                                 const std::function<std::vector<Capa>()>& construir);

// Empties the cache of scaled artwork (tests that swap artwork files).
void olvidar_arte();

}  // namespace imaging
