#pragma once
// Ad photo composition: every photo that goes to UEX is a square JPEG built from a
// source photo, with up to four overlays (warranty seal, brand logo, neon frame,
// quality badge). Stamped variants live next to their source under predictable
// names, so they are reused and can be traced back. The module also draws the
// standard photo of a mined mineral and knows the mineral rarity table.
//
// This header needs no image library: the canvas-level functions are in
// "imaging/lienzo.h".
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace imaging {

namespace fs = std::filesystem;

// A photo, overlay, font or folder that cannot be read or written. Callers catch
// it and fall back to the unstamped photo.
class ErrorArchivo : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Rgb = std::array<int, 3>;

inline constexpr std::string_view STAMPED_PREFIX = "stamped_";
inline constexpr double SEAL_RATIO = 0.22;
inline constexpr double MARGIN_RATIO = 0.03;
inline constexpr double FRAME_RATIO = 0.045;
inline constexpr double LOGO_WIDTH_RATIO = 0.74;
inline constexpr double LOGO_TOP_MARGIN_RATIO = 0.025;
inline constexpr double MINERAL_BAND_Y_RATIO = 0.15;
inline constexpr double MINERAL_BAND_H_RATIO = 0.18;
inline constexpr double LOGO_BAND_ALPHA = 0.7;
inline constexpr double LOGO_BAND_MARGIN_RATIO = 0.012;
inline constexpr int UEC_FRAME_SRC = 1024;
inline constexpr int UEC_HEADER_H = 233;
inline constexpr int UEC_SIDE_W = 100;
inline constexpr int UEC_BOTTOM_H = 100;
struct Caja {  // left, top, right, bottom; right and bottom exclusive
  int izquierda, arriba, derecha, abajo;
  int ancho() const { return derecha - izquierda; }
  int alto() const { return abajo - arriba; }
};
inline constexpr Caja UEC_BOTTOM_CLEAN_BOX{100, 924, 300, 1024};
inline constexpr Caja UEC_PLATE_BOX{520, 870, 1010, 975};
inline constexpr Rgb ENCYCLOPEDIA_CANVAS_BG{18, 18, 20};
inline constexpr double ENCYCLOPEDIA_CANVAS_MARGIN_RATIO = 0.08;
inline constexpr int JPEG_QUALITY_STAMPED = 90;
inline constexpr int JPEG_QUALITY_BADGE = 92;
// Beyond this side a canvas is refused: the JPEG could never go under UEX's
// 10 MB upload limit and the canvas alone would take gigabytes.
inline constexpr int MAX_CANVAS_SIDE = 16384;

// The overlay catalogue the ad forms show, in order.
struct EtiquetaFoto {
  std::string_view id;
  std::string_view nombre;
  std::string_view descripcion;
};
extern const std::array<EtiquetaFoto, 4> ETIQUETAS_FOTO;

// Upper-case mineral name and its rarity, in table order (the order decides which
// mineral wins when a text names several).
struct RarezaMineral {
  std::string_view mineral;
  std::string_view rareza;
};
extern const std::array<RarezaMineral, 26> MINERAL_RARITY;

struct ColorRareza {
  std::string_view rareza;
  Rgb color;
};
extern const std::array<ColorRareza, 5> RARITY_COLORS;

struct TramoCalidad {  // inclusive range
  int desde, hasta;
  Rgb color;
};
extern const std::array<TramoCalidad, 7> QUALITY_SEGMENT_COLORS;

// Colour of the first range holding q; the 1-499 grey for values outside every range.
Rgb quality_color(int q);
// Rarity of an upper-case mineral name, empty when it has none.
std::string_view mineral_rarity(std::string_view mineral);
// Colour of a rarity; white for an unknown one.
Rgb rarity_color(std::string_view rareza);
// First mineral of the table that occurs as a whole word in the text.
std::optional<std::string> mineral_from_text(std::string_view texto);

// The font the badges and mineral names are drawn with. Defaults to the
// platform's bold sans-serif; the program may point it at another file.
fs::path ruta_fuente();
void fijar_ruta_fuente(const fs::path& ruta);

// Stamps a source photo; returns the stamped variant's path (reused when it is not
// older than the source). A source already named stamped_* is returned as is.
fs::path apply_seal(const fs::path& src_path,
                    const std::optional<fs::path>& dest_dir = std::nullopt, bool with_logo = true,
                    bool with_seal = true, bool with_marco = true);

// Adds the "Q <n>" badge to a stamped photo; with_seal and with_marco must be the
// flags it was stamped with, since they decide where the badge goes.
fs::path add_quality(const fs::path& src_path, int quality, bool with_seal = true,
                     bool with_marco = true);

// The unstamped source of any variant (or of itself), or nothing when it is gone.
std::optional<fs::path> find_original(const fs::path& path);

// File names of the variants.
std::string stamped_name(const fs::path& src_path, bool with_logo, bool with_seal, bool with_marco);
std::string quality_name(const fs::path& src_path, int quality);

std::optional<std::pair<int, int>> image_size(const fs::path& path);
std::optional<int> image_min_side(const fs::path& path);

// An encyclopedia picture fitted and centred on an opaque square.
fs::path compose_on_canvas(const fs::path& src_path, const fs::path& dest_path, int size = 1024,
                           double margin_ratio = ENCYCLOPEDIA_CANVAS_MARGIN_RATIO,
                           Rgb bg = ENCYCLOPEDIA_CANVAS_BG);

// Mineral photos and their wiki base pictures (cached in DATOS/cache).
std::map<std::string, std::string> fetch_wiki_image_urls();
fs::path get_mineral_base(std::string_view mineral);
fs::path generate_mineral_photo(std::string_view mineral, const fs::path& dest_dir);
// The wiki page title of a mineral ("Gold", and "Quantainium" for QUANTANIUM).
std::string wiki_title(std::string_view mineral);

}  // namespace imaging
