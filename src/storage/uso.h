#pragma once
// Anonymous usage buckets waiting for the organisation server (table `uso_pendiente`):
// visits and seconds per section and hour, never what was looked at inside it.
#include <cstdint>
#include <vector>

#include "storage/registro.h"

namespace storage {

// No hour holds more than this many seconds.
inline constexpr std::int64_t MAX_SEGUNDOS_HORA = 3600;

// Adds the valid buckets of a JSON array to the pending ones, in one transaction.
// A bucket needs a non-empty `seccion`, a `dia` shaped YYYY-MM-DD, `hora` 0-23 and
// whole, non-negative `visitas` and `segundos`; others are skipped without error.
void registrar_uso_local(const Registro& cubos);

// Every pending bucket.
std::vector<Registro> uso_pendiente();

// Subtracts the sent buckets from the pending ones of the same section, day and
// hour (never below 0) and removes those left empty, so visits recorded meanwhile
// stay for the next upload.
void purgar_uso_enviado(const Registro& cubos);

}  // namespace storage
