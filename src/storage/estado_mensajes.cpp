/*
 * Reads and writes the local per-conversation flags, each function in a transaction of its own.
 * Writes create the row on demand, so callers need not know whether a conversation has been seen
 * before.
 */
#include "storage/estado_mensajes.h"

#include <array>
#include <string>
#include <string_view>

#include "storage/db.h"

namespace storage {
namespace {

// These names are pasted into the SQL text, so each must be a real column of `msg_state`.
constexpr std::array<std::string_view, 6> CAMPOS_CAMBIABLES = {
    "last_seen", "welcome_sent", "away_replied", "last_author", "archived_at", "archived_dm"};

}  // namespace

std::map<std::int64_t, Registro> get_msg_states() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT * FROM msg_state");
    std::map<std::int64_t, Registro> estados;
    while (st.executeStep()) estados.emplace(st.getColumn(0).getInt64(), fila_a_registro(st));
    return estados;
  });
}

void upsert_msg_state(std::int64_t id_negotiation, const Registro& campos) {
  // Column names come only from the allow-list above; values are bound.
  std::string sets;
  // Pointers into `campos`, which outlives the transaction below, so no value is copied.
  std::vector<const Registro*> valores;
  for (std::string_view c : CAMPOS_CAMBIABLES) {
    const std::string nombre(c);
    // A key present with null still counts: it clears `last_author`, but on a NOT NULL column the
    // update fails and the row insert is rolled back with it.
    if (!campos.is_object() || !campos.contains(nombre)) continue;
    if (!sets.empty()) sets += ", ";
    sets += nombre + " = ?";
    valores.push_back(&campos.at(nombre));
  }
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // An existing row is left untouched, so the UPDATE below always has a row to change.
    SQLite::Statement crear(
        db, "INSERT INTO msg_state (id_negotiation) VALUES (?) ON CONFLICT DO NOTHING");
    crear.bind(1, id_negotiation);
    crear.exec();
    if (valores.empty()) return;
    SQLite::Statement st(db, "UPDATE msg_state SET " + sets + " WHERE id_negotiation = ?");
    // With `last_seen` and `archived_at` given, they take parameters 1 and 2, and `i` ends at 3
    // for the id.
    int i = 1;
    for (const Registro* v : valores) vincular(st, i++, *v);
    st.bind(i, id_negotiation);
    st.exec();
  });
}

void reset_away_replies() {
  en_transaccion(Acceso::escritura,
                 [](SQLite::Database& db) { db.exec("UPDATE msg_state SET away_replied = 0"); });
}

std::set<std::int64_t> ids_archivadas() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT id_negotiation FROM msg_state WHERE archived_at > 0");
    std::set<std::int64_t> ids;
    while (st.executeStep()) ids.insert(st.getColumn(0).getInt64());
    return ids;
  });
}

}  // namespace storage
