#pragma once
// Readers of the public UEX website pages: the marketplace search, the category
// pages and the page of one listing. They fill what the API does not give (more
// than the latest 500 listings, a seller's last activity). Every fetch is a GET
// on the website root with "User-Agent: Mozilla/5.0" and 30 s to connect and to
// read, counted by the activity marker; the API's outage breaker does not apply.
//
// Nothing here throws for network or page trouble: a page whose layout no longer
// matches simply yields nothing.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "uex_api/actividad.h"
#include "uex_api/cliente.h"

namespace uex_api {

// Lifetimes of the website caches, in seconds.
inline constexpr double WEB_SEARCH_TTL = 600;
inline constexpr double WEB_CATEGORY_TTL = 3600;
inline constexpr double SELLER_ACTIVITY_TTL = 21600;
inline constexpr double LISTING_TEXT_TTL = 21600;
inline constexpr int WEB_CATEGORY_MAX_PAGES = 15;
inline constexpr const char* SELLER_ACTIVITY_FILE = "seller_activity.json";

// The listing records of one marketplace page, in page order, shaped like API
// listings: id, type, title (as the page writes it), id_category, unit, price,
// photos, slug, user_username, date_added, operation, is_sold_out. Only photos
// on `cdn_root` (the photo CDN) count; without it, the configured CDN.
nlohmann::json _parse_web_panels(std::string_view html);
nlohmann::json _parse_web_panels(std::string_view html, std::string_view cdn_root);

// The website search for `query` (as typed); cached ten minutes per normalised
// query, empty results included. Never throws.
nlohmann::json web_search_listings(const UexClient& cliente, std::string_view query);

// Every listing of a category, page after page (at most `max_pages`), without
// repeated ids; cached on disk for an hour as web_category_<id>. Throws only when
// the disk cache itself fails.
nlohmann::json web_category_listings(const UexClient& cliente, long id_category,
                                     int max_pages = WEB_CATEGORY_MAX_PAGES);

// Days since the seller of listing `slug` last showed activity, or none when the
// page does not say; `username` is the key of the six-hour cache in
// cache/seller_activity.json. Never throws.
std::optional<long> get_seller_days_inactive(const UexClient& cliente, std::string_view slug,
                                             std::string_view username);

// The HTML of a listing page, or "" (failures too); cached six hours per slug.
// Never throws.
std::string _get_listing_text(const UexClient& cliente, std::string_view slug);

// Keeps the listings whose seller was active within `max_inactive_days` (or whose
// activity is unknown), examining listings in order until `target` are kept or
// `max_checked` examined. Returns (kept, number discarded); `op` advances once
// per examined listing.
std::pair<nlohmann::json, int> _filter_active_sellers(const UexClient& cliente,
                                                      const nlohmann::json& listings, int target,
                                                      int max_checked, int max_inactive_days = 20,
                                                      Operacion* op = nullptr);

// A game-calendar date of the website ("Aug 15, 2956") as real days before
// today's local date (at least 0), or none when it cannot be read or moved back
// GAME_YEAR_OFFSET years. `ahora` is Unix time.
std::optional<long> _dias_desde_fecha_de_juego(std::string_view fecha, double ahora);

// Tests only: forget the memory caches (searches and listing pages).
void _reiniciar_caches_web_para_pruebas();

}  // namespace uex_api
