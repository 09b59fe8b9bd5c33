#pragma once
// The local SQLite database (DATOS/quorbel.db): connections, the one-time schema
// preparation and the one-transaction-per-operation pattern every record uses.
#include <cstdint>
#include <filesystem>
#include <type_traits>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "storage/registro.h"

namespace storage {

// DATOS/quorbel.db, following the data folder when tests move it.
std::filesystem::path DB_PATH();

// A new connection (the file is created when missing) with a 30 s busy wait.
// The first connection to a database file in this process prepares its schema;
// an error while preparing propagates and the next call tries again.
// The caller owns the connection; never share it between threads.
SQLite::Database get_db();

// Closes the idle connection the module keeps to the database in use (it spares
// every operation the full log checkpoint of a last connection closing). With no
// operation running, the write-ahead log is then merged into the main file. Called
// at shutdown and by tests; the next operation opens it again.
void cerrar_conexion_guardiana();

// How many times this process prepared the schema of `ruta` (diagnostics, tests).
int veces_preparado_esquema(const std::filesystem::path& ruta);

enum class Acceso { lectura, escritura };

// Opens a connection, runs `trabajo(db)` as one transaction, commits when it
// returns and rolls back when it throws (the error goes on to the caller), and
// closes the connection. Writers take the write lock up front (BEGIN IMMEDIATE)
// so a read-then-write never loses a race to another connection's write.
template <class F>
decltype(auto) en_transaccion(Acceso acceso, F&& trabajo) {
  SQLite::Database db = get_db();
  SQLite::Transaction tx(db, acceso == Acceso::escritura ? SQLite::TransactionBehavior::IMMEDIATE
                                                         : SQLite::TransactionBehavior::DEFERRED);
  if constexpr (std::is_void_v<std::invoke_result_t<F, SQLite::Database&>>) {
    std::forward<F>(trabajo)(db);
    tx.commit();
  } else {
    auto resultado = std::forward<F>(trabajo)(db);
    tx.commit();
    return resultado;
  }
}

// The current row of `st` as a record: column name to value (null, integer, real, text).
Registro fila_a_registro(const SQLite::Statement& st);

// Binds a JSON value to parameter `indice`: null, 1/0 for booleans, numbers,
// text; arrays and objects are bound as their JSON text.
void vincular(SQLite::Statement& st, int indice, const nlohmann::ordered_json& valor);

}  // namespace storage
