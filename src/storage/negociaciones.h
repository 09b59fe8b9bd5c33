#pragma once
// Local archive of the UEX negotiations (table `negotiations`), so conversation
// pages render without waiting for the network.
#include <cstdint>
#include <optional>
#include <vector>

#include "storage/registro.h"

namespace storage {

// A negotiation without change for more than this many days counts as finished.
inline constexpr std::int64_t NEG_INACTIVE_DAYS = 7;

// Stores a negotiation as UEX sent it (whole map kept in raw_json) unless the stored
// copy has a later date_modified; an equal time overwrites. Read and write happen in
// one write transaction, so concurrent syncs end with the newest copy.
// A negotiation without an id raises std::invalid_argument.
void upsert_negotiation(const Registro& neg);

// The stored row with every field of its raw_json; the columns win where both have
// a field. Never fails: a corrupt raw_json gives the columns alone.
Registro _enriquecer_con_raw(const Registro& row);

std::optional<Registro> get_negotiation_local(std::int64_t id_negotiation);
// Every stored negotiation, enriched, newest date_modified first.
std::vector<Registro> get_negotiations_local();

// Closed by either side, or unchanged for more than NEG_INACTIVE_DAYS (from the
// later of date_modified and date_added).
bool _neg_terminada_local(const Registro& neg);
bool _neg_terminada_local(const Registro& neg, std::int64_t ahora);

// Finished negotiations of the user's own listings with no sale row or a sale still
// `pendiente`: the plain stored rows, in storage order.
std::vector<Registro> negociaciones_pendientes_confirmar();

}  // namespace storage
