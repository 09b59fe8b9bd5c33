#pragma once
// Constants of the UEX client shared by the API client and the website readers.
// Addresses and folders are functions: they depend on the environment
// (QUORBEL_URL_*, QUORBEL_DATA_DIR) read when called.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace uex_api {

// A base other than the first stays preferred this long after it answered.
inline constexpr int BASE_FAILOVER_S = 600;
// The outage breaker stays open this long once no base accepted a connection.
inline constexpr int API_CAIDA_S = 45;
// Default lifetime of a disk-cache file.
inline constexpr int CACHE_TTL = 86400;
// Years between the game calendar shown on the website and the real one.
inline constexpr int GAME_YEAR_OFFSET = 930;
// Smallest acceptable shorter side of an ad photo, in pixels.
inline constexpr int FOTO_MIN_SIDE = 600;
// Finished operations kept in the registry's "recent" list.
inline constexpr std::size_t OPS_RECIENTES_MAX = 5;

// Time-outs of an API call, in seconds.
inline constexpr double TIMEOUT_CONEXION_S = 5;
inline constexpr double TIMEOUT_LECTURA_S = 60;
inline constexpr double TIMEOUT_PUBLICAR_S = 180;

// Largest image that advertise uploads (10 MiB).
inline constexpr std::size_t IMAGEN_MAX_BYTES = 10485760;

// The three API 2.0 bases, in their fixed order; each ends in /2.0.
std::vector<std::string> base_urls();
// The first (primary) base.
std::string base_url();
// The website root, no trailing slash (WEB_BASE).
std::string web_base();
// `cache` inside the data folder (CACHE_DIR). Not created here.
std::filesystem::path cache_dir();
// `item_photos` inside the data folder (ITEM_PHOTOS_DIR). Not created here.
std::filesystem::path item_photos_dir();
// "VANTORIX/<version>", sent on every API call.
std::string user_agent();

}  // namespace uex_api
