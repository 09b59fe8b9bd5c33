#pragma once
// Local ad drafts and their published state (table `ads`).
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "storage/registro.h"

namespace storage {

// The fields that forms and imports set, in column order of the form.
inline constexpr std::array<std::string_view, 23> AD_FIELDS = {
    "title",     "description", "price",      "currency",     "operation",      "type",
    "unit",      "id_category", "id_item",    "item_name",    "id_star_system", "id_terminal",
    "in_stock",  "durability",  "source",     "availability", "location",       "hours_expiration",
    "video_url", "language",    "image_path", "use_template", "quality"};

// Every ad, most recently changed first.
std::vector<Registro> list_ads();
std::optional<Registro> get_ad(std::int64_t ad_id);
// The ad holding this UEX listing id (the first one if several do).
std::optional<Registro> find_ad_by_listing(std::int64_t id_listing);
// Ads published with a listing id, in storage order.
std::vector<Registro> get_published_ads();

// Inserts a draft from the AD_FIELDS of `data` (missing ones are null) and answers
// its id. New ads get frame on, logo and seal off. A null in a NOT NULL column fails
// with the database's constraint error.
std::int64_t create_ad(const Registro& data);
// Writes the AD_FIELDS present in `data` (null writes null) and `auto_republish`
// by truth when present; other keys are ignored. Always sets date_updated.
void update_ad(std::int64_t ad_id, const Registro& data);

// Stores each flag given as 1/0 and touches date_updated; with no flag, nothing.
void set_foto_flags(std::int64_t ad_id, std::optional<bool> foto_logo,
                    std::optional<bool> foto_sello, std::optional<bool> foto_marco);
// Marks a manual thumbnail retouch at `cuando` (now when absent; 0 clears it).
void set_retocada(std::int64_t ad_id, std::optional<std::int64_t> cuando = std::nullopt);
std::set<std::int64_t> ids_retocadas();

void set_publish_result(std::int64_t ad_id, std::int64_t id_listing,
                        const std::optional<std::string>& listing_url,
                        std::optional<std::int64_t> date_expiration);
// Adds `added_views` to views_anteriores and stores the reason (null allowed).
void record_republish(std::int64_t ad_id, std::int64_t added_views,
                      const std::optional<std::string>& motivo);
void set_publish_error(std::int64_t ad_id, const std::string& error);
// Published ads whose expiry has passed become `expired` (date_updated untouched).
void mark_expired_ads();
std::vector<Registro> get_auto_republish_expired();
void delete_ad(std::int64_t ad_id);

}  // namespace storage
