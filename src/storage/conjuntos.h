#pragma once
// Group operations: shared loot split among participants (table `operaciones_grupo`).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/registro.h"

namespace storage {

// Stores an operation and answers its id. `participantes` is a JSON array of names,
// `articulos` a JSON array of articles with `nombre`, `cantidad`, `precio_unitario`
// and any further keys (kept as given). total = sum of cantidad × precio_unitario;
// reparto = total divided among the participants, rounded down (0 with nobody).
// A quantity or price that is not a whole number raises std::invalid_argument
// before anything is stored.
std::int64_t crear_operacion_grupo(const std::string& titulo, const Registro& participantes,
                                   const Registro& articulos);

// Records have `participantes`, `articulos` and `historial` decoded (historial is
// [] when none). A JSON column that does not parse raises a parse error.
std::vector<Registro> listar_operaciones_grupo();
std::optional<Registro> obtener_operacion_grupo(std::int64_t operacion_id);
void eliminar_operacion_grupo(std::int64_t operacion_id);

// Appends an appraisal to the operation's history; a missing operation is left alone.
// The split stored at creation never changes.
void anadir_tasacion_operacion(std::int64_t operacion_id, const Registro& tasacion);

}  // namespace storage
