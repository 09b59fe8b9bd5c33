#pragma once
// Local archive of negotiation messages (table `messages`).
#include <cstdint>
#include <vector>

#include "storage/registro.h"

namespace storage {

// Stores a JSON array of UEX messages by id in one transaction; a message stored
// already is replaced, so repeating a call stores nothing twice. A message without
// an id raises std::invalid_argument and nothing of the batch is stored.
void upsert_messages(std::int64_t id_negotiation, const Registro& msgs);

// The negotiation's messages as stored, oldest first.
std::vector<Registro> get_messages_local(std::int64_t id_negotiation);
std::int64_t count_messages_local(std::int64_t id_negotiation);

}  // namespace storage
