#pragma once
// What only this machine knows about each conversation (table `msg_state`):
// seen, archived, automatic replies sent. Archiving is never sent to UEX.
#include <cstdint>
#include <map>
#include <set>

#include "storage/registro.h"

namespace storage {

// Every row, by negotiation id.
std::map<std::int64_t, Registro> get_msg_states();

// Ensures the row exists (with its defaults), then writes the fields of `campos`
// that are among last_seen, welcome_sent, away_replied, last_author, archived_at
// and archived_dm; other names are ignored. Booleans are stored as 1/0.
void upsert_msg_state(std::int64_t id_negotiation, const Registro& campos = Registro::object());

// away_replied back to 0 everywhere (a new away period starts).
void reset_away_replies();

// Negotiations the user archived (archived_at above 0).
std::set<std::int64_t> ids_archivadas();

}  // namespace storage
