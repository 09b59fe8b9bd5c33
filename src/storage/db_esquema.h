#pragma once
// Schema preparation, run by get_db() once per database file and process.
#include <SQLiteCpp/Database.h>

namespace storage::detalle {

// Creates every missing table and index and adds every missing column, in one
// transaction. Idempotent: running it again on a prepared database changes nothing.
void preparar_esquema(SQLite::Database& db);

}  // namespace storage::detalle
