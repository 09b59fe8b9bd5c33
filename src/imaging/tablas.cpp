// The overlay catalogue, the mineral rarity table and the colour tables.
#include <cctype>
#include <vector>

#include "imaging/imaging.h"

namespace imaging {

// Constant tables describe the photo overlays and map minerals and quality values to colours, with
// linear lookups over them. For minerals the path is a chain: mineral_from_text finds a table name
// in free text, mineral_rarity turns that name into a rarity, and rarity_color turns the rarity
// into a colour. Quality takes a separate, single step through quality_color. The lookups change
// no shared state, and unknown input yields a fallback or an empty result instead of an error.
const std::array<EtiquetaFoto, 4> ETIQUETAS_FOTO = {{
    {"marco", "Marco UEC Marketplace",
     "Marco de neón \"UEC Marketplace / New Babbage\" con banda de cabecera y placa inferior, "
     "cubriendo todo el borde de la foto. Branding por defecto."},
    {"logo", "Logo Zelvaran",
     "Logo de marca en la parte superior de la foto, con franja de fondo para leerse sobre "
     "cualquier imagen."},
    {"sello", "Sello de garantía",
     "Sello WARRANTY en la esquina inferior izquierda, con extensión circular del marco."},
    {"calidad", "Insignia de calidad",
     "Número \"Q <n>\" en el color de su tramo (junto a la placa del marco si está activo; si "
     "no, esquina inferior derecha). Usa el valor de Calidad del anuncio; sin valor no se "
     "estampa."},
}};

// Names must stay in upper case and be a single run of letters or digits, or mineral_from_text can
// never match them. Row order also matters there: the earliest row wins.
const std::array<RarezaMineral, 26> MINERAL_RARITY = {{
    {"ALUMINUM", "common"},     {"COPPER", "common"},
    {"CORUNDUM", "common"},     {"HEPHAESTANITE", "common"},
    {"ICE", "common"},          {"IRON", "common"},
    {"QUARTZ", "common"},       {"SILICON", "common"},
    {"TIN", "common"},          {"AGRICIUM", "uncommon"},
    {"ASLARITE", "uncommon"},   {"LARANITE", "uncommon"},
    {"TITANIUM", "uncommon"},   {"TORITE", "uncommon"},
    {"TUNGSTEN", "uncommon"},   {"BERYL", "rare"},
    {"BEXALITE", "rare"},       {"BORASE", "rare"},
    {"GOLD", "rare"},           {"TARANITE", "rare"},
    {"LINDINIUM", "epic"},      {"OURATITE", "epic"},
    {"RICCITE", "epic"},        {"QUANTANIUM", "legendary"},
    {"SAVRILIUM", "legendary"}, {"STILERON", "legendary"},
}};

// The keys must be spelled exactly like the rarities in MINERAL_RARITY; a mismatch silently gives
// white.
const std::array<ColorRareza, 5> RARITY_COLORS = {{
    {"common", {232, 232, 232}},
    {"uncommon", {76, 217, 123}},
    {"rare", {79, 216, 208}},
    {"epic", {186, 128, 255}},
    {"legendary", {255, 70, 82}},
}};

// Both ends of a range are inclusive and the rows leave no gaps from 1 to 1000: 599 takes the
// second colour, 600 the third.
const std::array<TramoCalidad, 7> QUALITY_SEGMENT_COLORS = {{
    {1, 499, {152, 152, 152}},
    {500, 599, {205, 127, 80}},
    {600, 699, {95, 220, 120}},
    {700, 799, {80, 190, 255}},
    {800, 899, {190, 120, 255}},
    {900, 949, {255, 200, 60}},
    {950, 1000, {255, 228, 120}},
}};

Rgb quality_color(int q) {
  for (const auto& t : QUALITY_SEGMENT_COLORS)
    if (q >= t.desde && q <= t.hasta) return t.color;
  // Values outside the table, such as 0 or 1001, get the colour of the lowest range.
  return QUALITY_SEGMENT_COLORS[0].color;
}

// The comparison is exact and case-sensitive: "GOLD" gives "rare", "gold" gives an empty view.
std::string_view mineral_rarity(std::string_view mineral) {
  for (const auto& m : MINERAL_RARITY)
    if (m.mineral == mineral) return m.rareza;
  return {};
}

Rgb rarity_color(std::string_view rareza) {
  for (const auto& c : RARITY_COLORS)
    if (c.rareza == rareza) return c.color;
  return {255, 255, 255};
}

std::optional<std::string> mineral_from_text(std::string_view texto) {
  // Words are the runs of A-Z and 0-9 once the text is upper-cased; anything else
  // (accents included) separates them.
  std::vector<std::string> palabras;
  std::string actual;
  for (char c : texto) {
    // toupper is undefined for negative values, which plain char can hold for the bytes of
    // accented letters, so the cast comes first.
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool de_palabra = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    if (de_palabra) {
      actual.push_back(u);
    } else if (!actual.empty()) {
      palabras.push_back(std::move(actual));
      // A moved-from string has unspecified contents; clearing it makes the next word start empty.
      actual.clear();
    }
  }
  // Text that ends in a word has no separator after it to store that word.
  if (!actual.empty()) palabras.push_back(std::move(actual));
  // Table order decides, not text order: "gold and tin" returns "TIN", whose row comes first.
  // Whole words are compared, so "tinted" does not match.
  for (const auto& m : MINERAL_RARITY)
    for (const auto& p : palabras)
      if (p == m.mineral) return std::string(m.mineral);
  return std::nullopt;
}

}  // namespace imaging
