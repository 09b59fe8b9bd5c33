#pragma once
// Text functions over marketplace listing titles: normalisation and tokens,
// containment matching, the armour-family query, quality tiers and markers, SCU
// quantities and per-SCU prices, title signatures, the fuzzy match that tells
// seller variations of one article apart from different articles, and the
// de-duplication of result lists.
//
// Every function accepts any bytes (invalid UTF-8 is read as U+FFFD) and never
// throws for a title's content. They keep no state and may run in any thread.
#include <array>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace uex_api {

// Words dropped from a name to get its armour family.
inline constexpr std::array<std::string_view, 14> FAMILY_STRIP_WORDS = {
    "w",    "kit",   "set",   "arms",   "core",    "full",     "legs",
    "with", "armor", "torso", "helmet", "mochila", "backpack", "undersuit"};

// Words sellers add to a title without changing the article.
inline constexpr std::array<std::string_view, 31> FILLER_WORDS = {
    "new",   "wts",     "wtb",    "cheap",    "sale",     "fast",      "delivery",  "stock",
    "price", "best",    "offer",  "offers",   "cheapest", "limited",   "instant",   "fresh",
    "hot",   "deal",    "deals",  "discount", "promo",    "promotion", "available", "now",
    "today", "selling", "buying", "vendo",    "compro",   "trade",     "trading"};

struct RangoCalidad {
  int bajo;
  int alto;
};
// The seven closed quality ranges, indexed 0 to 6.
inline constexpr std::array<RangoCalidad, 7> QUALITY_TIERS = {
    {{1, 499}, {500, 599}, {600, 699}, {700, 799}, {800, 899}, {900, 949}, {950, 1000}}};

// Lower case; every run of characters other than a-z and 0-9 becomes one blank;
// trimmed. Accented letters are separators ("Módulo" gives "m dulo").
std::string normalize_text(std::string_view text);
// The blank-separated tokens of normalize_text(text), in order, duplicates kept.
std::vector<std::string> text_tokens(std::string_view text);
// Every token of the query is a substring of the normalised target ("gold" is
// found in "golden"). A query without tokens matches everything.
bool tokens_match(std::string_view query, std::string_view target);
// The tokens of the name not in FAMILY_STRIP_WORDS and longer than two
// characters, joined by one blank.
std::string family_query(std::string_view name);

// Index of the first range holding q; outside every range: 0 below 1, else 6.
int quality_tier_index(double q);

// The listing's `quality` member when usable, else the quality in its `title`.
std::optional<double> listing_quality(const nlohmann::json& listing);
// A quality written in a title ("965Q", "Q 870", "quality: 870", "919 Quality").
std::optional<double> _quality_from_title(std::string_view title);
// The SCU quantity in a title (".275 scu", "0,3 SCU"); 0 gives none.
std::optional<double> _scu_quantity_from_title(std::string_view title);
// The listing's price; per SCU when `unit_lower` is "scu" and a quantity is known
// (then the listing's address is added to `normalized_ids` when given).
double _normalized_price(const nlohmann::json& listing, std::string_view unit_lower,
                         std::unordered_set<const nlohmann::json*>* normalized_ids = nullptr);
// True when the title mentions a backpack ("backpack", "mochila", "w/ backpack").
bool _has_backpack(std::string_view title);

// The text with each found part replaced by one blank.
std::string _strip_percentages(std::string_view text);
std::string _strip_quality_markers(std::string_view text);
std::string _strip_version_markers(std::string_view text);
std::string _strip_bare_quality_numbers(std::string_view text);  // only values 500..1000
std::string _strip_scu_quantities(std::string_view text);

// Common cleaned text of the signatures and the fuzzy match.
std::string _cleaned_for_signature(std::string_view text, bool ignorar_calidad = false);
// Every run of digits of every token of the cleaned text, in order ("05" != "5").
std::vector<std::string> digit_signature(std::string_view text, bool ignorar_calidad = false);

struct FirmaTitulo {
  std::vector<std::string> digitos;
  std::optional<int> tier;  // only for a quality above 500, never with ignorar_calidad
  bool operator==(const FirmaTitulo&) const = default;
};
FirmaTitulo title_signature(std::string_view text, bool ignorar_calidad = false);

// True when the two titles are seller variations of the same article.
bool fuzzy_title_match(std::string_view a, std::string_view b, bool ignorar_calidad = false);

// The entries (an array of objects with `kind` and a title under `name_key`) with
// fuzzy duplicates folded: the anchors (kind == anchor_kind) unchanged, then one
// entry per group of matching others, in the order of each group's first member.
// Anything that is not an array gives an empty array.
nlohmann::json dedupe_fuzzy_listings(const nlohmann::json& entries,
                                     std::string_view name_key = "name",
                                     bool ignorar_calidad = false,
                                     std::string_view anchor_kind = "item");

// Ratcliff/Obershelp similarity 2*M/T of two texts, compared byte by byte; with a
// second text of 200 or more elements, its elements occurring more than
// len/100 + 1 times start no matching block (they only extend one). Two empty
// texts give 1.
double sequence_ratio(std::string_view a, std::string_view b);
// The same over Unicode code points of two UTF-8 texts.
double sequence_ratio_utf8(std::string_view a, std::string_view b);

// One item of the packaged encyclopedia, in the file's order.
struct ItemEnciclopedia {
  std::string id;
  std::string nombre;
  std::string foto_url;
};
// The encyclopedia's items (static/loot/data/enciclopedia.json under the
// resources folder), read once per process; a missing or broken file gives none.
const std::vector<ItemEnciclopedia>& _enciclopedia_items();
// The `foto_url` of the best-matching encyclopedia item with a photo, or none.
std::optional<std::string> _buscar_foto_enciclopedia(std::string_view nombre);

// The pieces above, usable on any file or list (tests, tools).
std::vector<ItemEnciclopedia> _leer_enciclopedia(const std::string& ruta);
std::optional<std::string> _buscar_foto_en(const std::vector<ItemEnciclopedia>& items,
                                           std::string_view nombre);

}  // namespace uex_api
