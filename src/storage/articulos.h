#pragma once
// The index of marketplace listings seen (table `marketplace_articles`).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/registro.h"

namespace storage {

using NormalizadorTitulo = std::function<std::string(const std::string&)>;

// Adds a JSON array of UEX listings to the index in one transaction. Only listings
// of type `item` with a title and an id are kept. A listing seen again gets its new
// title, normalised title, category, unit, price, photos and date_seen; its slug,
// seller and date_added keep their first values.
void upsert_articles(const Registro& listings, const NormalizadorTitulo& normalizer);

// Articles whose normalised title contains every token (ASCII case ignored), newest
// date_added first, one per normalised title, at most `limit`.
std::vector<Registro> search_articles(const std::vector<std::string>& query_tokens,
                                      std::size_t limit = 20);

std::optional<Registro> get_article(std::int64_t article_id);

}  // namespace storage
