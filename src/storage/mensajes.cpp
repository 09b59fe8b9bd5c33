#include "storage/mensajes.h"

#include <stdexcept>
#include <string>

#include "storage/db.h"
#include "storage/db_consultas.h"

namespace storage {
namespace {

// Text values are bound without SQLite's own copy: the caller keeps `valor`
// alive until the statement has run.
void vincular_texto_sin_copia(SQLite::Statement& st, int indice, const Registro& valor) {
  if (valor.is_string()) {
    st.bindNoCopy(indice, valor.get_ref<const std::string&>());
  } else {
    vincular(st, indice, valor);
  }
}

}  // namespace

void upsert_messages(std::int64_t id_negotiation, const Registro& msgs) {
  if (!msgs.is_array() || msgs.empty()) return;
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement st(db,
                         "INSERT INTO messages (id, id_negotiation, user_username, message,"
                         " date_added, raw_json) VALUES (?, ?, ?, ?, ?, ?)"
                         " ON CONFLICT(id) DO UPDATE SET id_negotiation = excluded.id_negotiation,"
                         " user_username = excluded.user_username, message = excluded.message,"
                         " date_added = excluded.date_added, raw_json = excluded.raw_json"
                         // A sync mostly brings back messages stored already: rewriting
                         // an identical row would only cost page writes.
                         " WHERE messages.id_negotiation IS NOT excluded.id_negotiation"
                         " OR messages.user_username IS NOT excluded.user_username"
                         " OR messages.message IS NOT excluded.message"
                         " OR messages.date_added IS NOT excluded.date_added"
                         " OR messages.raw_json IS NOT excluded.raw_json");
    std::string crudo;
    for (const Registro& m : msgs) {
      const Registro& id = campo(m, "id");
      // Without an id the database would invent one and the message would be
      // stored again on every sync.
      if (id.is_null()) throw std::invalid_argument("mensaje sin id");
      vincular(st, 1, id);
      st.bind(2, id_negotiation);
      vincular_texto_sin_copia(st, 3, campo(m, "user_username"));
      vincular_texto_sin_copia(st, 4, campo(m, "message"));
      vincular(st, 5, campo(m, "date_added"));
      // `crudo` and `msgs` outlive exec(), so SQLite may read the text in place.
      crudo = a_texto_json(m);
      st.bindNoCopy(6, crudo);
      st.exec();
      st.reset();
    }
  });
}

std::vector<Registro> get_messages_local(std::int64_t id_negotiation) {
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) {
    SQLite::Statement st(
        db, "SELECT * FROM messages WHERE id_negotiation = ? ORDER BY date_added ASC, id ASC");
    st.bind(1, id_negotiation);
    return detalle::todas_las_filas(st);
  });
}

std::int64_t count_messages_local(std::int64_t id_negotiation) {
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT COUNT(*) FROM messages WHERE id_negotiation = ?");
    st.bind(1, id_negotiation);
    st.executeStep();
    return st.getColumn(0).getInt64();
  });
}

}  // namespace storage
