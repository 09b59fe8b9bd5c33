/*
 * Keeps the local copy of negotiations and answers which of them are over. Writes store chosen
 * fields as columns next to the whole record in `raw_json`, and an incoming record older than the
 * stored one is dropped. Reads merge both back into one record in which the columns win. Listing
 * them all goes through a process-wide cache guarded by a mutex and checked against each row,
 * while the single read and the pending-sales query go straight to the database.
 */
#include "storage/negociaciones.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "storage/db.h"
#include "storage/db_consultas.h"

namespace storage {
namespace {

// A value that does not convert counts as 0, which lets dates be compared without a separate
// missing case.
std::int64_t entero_o_cero(const Registro& v) {
  const Entero e = a_entero(v, 0, true);
  return e.valido ? e.valor : 0;
}

// A close time counts when it holds a non-zero value.
bool cerrada(const Registro& v) {
  // A value with no integer reading falls back to its truthiness instead of counting as open.
  const Entero e = a_entero(v, 0, true);
  return e.valido ? e.valor != 0 : es_verdadero(v);
}

// raw_json decoded; an empty object when it is missing, not JSON or not an object.
Registro decodificar_crudo(std::string_view texto) {
  // With exceptions off, a failed parse yields a discarded value, which is not an object and so
  // becomes the empty one below.
  Registro v = Registro::parse(texto.begin(), texto.end(), nullptr, false);
  if (!v.is_object()) v = Registro::object();
  return v;
}

// True when column `i` of the current row holds exactly `valor`.
bool columna_igual(const SQLite::Statement& st, int i, const Registro& valor) {
  const SQLite::Column c = st.getColumn(i);
  switch (c.getType()) {
    case SQLITE_INTEGER:
      // The JSON type must match as well as the value: a stored integer 1 does not equal a cached
      // 1.0.
      return valor.is_number_integer() && valor.get<std::int64_t>() == c.getInt64();
    case SQLITE_FLOAT:
      return valor.is_number_float() && valor.get<double>() == c.getDouble();
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      // Compared by byte length, so text with embedded zero bytes is not cut short.
      return valor.is_string() && valor.get_ref<const std::string&>() ==
                                      std::string_view(static_cast<const char*>(c.getBlob()),
                                                       static_cast<std::size_t>(c.getBytes()));
    default:
      return valor.is_null();
  }
}

// Enriched negotiations read before, by id. The inbox and the unread badge read
// every negotiation again and again while they rarely change, and decoding raw_json
// is most of the cost of a read. An entry is answered only when every column of the
// stored row equals the cached copy, so it can never give stale data.
struct Enriquecida {
  // Kept apart from `registro`, whose merged keys could not be compared with the row by position.
  std::vector<Registro> columnas;  // the row it was built from, in column order
  Registro registro;
};
// Guards `enriquecidas`, both its lookups and its updates.
std::mutex mu_enriquecidas;
std::unordered_map<std::int64_t, Enriquecida> enriquecidas;

}  // namespace

// Stores the record unless the stored one has a later `date_modified`. The check and the write
// share one write transaction, so no other connection can slip a newer row in between.
void upsert_negotiation(const Registro& neg) {
  const Registro& id = campo(neg, "id");
  if (id.is_null()) throw std::invalid_argument("negociación sin id");
  // A record without a usable date counts as 0, so it never replaces a row with a positive date.
  const std::int64_t entrante = entero_o_cero(campo(neg, "date_modified"));
  const std::string raw = a_texto_json(neg);
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement leer(db, "SELECT COALESCE(date_modified, 0) FROM negotiations WHERE id = ?");
    vincular(leer, 1, id);
    // Stored 200 against incoming 150 stops here and commits no change; 200 against 200 goes on
    // and rewrites the row.
    if (leer.executeStep() && leer.getColumn(0).getInt64() > entrante) return;  // ours is newer
    // REPLACE deletes the old row and inserts a new one, so nothing carries over: a column left
    // out of this list would fall back to its default on each update.
    SQLite::Statement st(db,
                         "INSERT OR REPLACE INTO negotiations (id, id_listing, listing_title,"
                         " advertiser_username, client_username, is_listing_advertiser,"
                         " date_added, date_modified, date_closed, date_closed_client,"
                         " raw_json, synced_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    vincular(st, 1, id);
    vincular(st, 2, campo(neg, "id_listing"));
    vincular(st, 3, campo(neg, "listing_title"));
    vincular(st, 4, campo(neg, "advertiser_username"));
    vincular(st, 5, campo(neg, "client_username"));
    st.bind(6,
            static_cast<std::int64_t>(es_verdadero(campo(neg, "is_listing_advertiser")) ? 1 : 0));
    vincular(st, 7, campo(neg, "date_added"));
    // The normalized number is bound, not the original value, so the comparison above reads an
    // integer next time.
    st.bind(8, entrante);
    vincular(st, 9, campo(neg, "date_closed"));
    vincular(st, 10, campo(neg, "date_closed_client"));
    st.bind(11, raw);
    st.bind(12, ahora());
    st.exec();
  });
}

// Starts from the decoded `raw_json` and lays the row over it. Keys found only in the raw record
// survive; for shared keys the column wins, even when it is null. With raw {"id": 7, "extra": "x"}
// and a row whose id is 7, the result keeps `extra` and gains the other columns, `raw_json`
// included.
Registro _enriquecer_con_raw(const Registro& row) {
  Registro base = Registro::object();
  const Registro& raw = campo(row, "raw_json");
  if (raw.is_string()) base = decodificar_crudo(raw.get_ref<const std::string&>());
  if (row.is_object()) {
    for (const auto& [clave, valor] : row.items()) base[clave] = valor;
  }
  return base;
}

std::optional<Registro> get_negotiation_local(std::int64_t id_negotiation) {
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) -> std::optional<Registro> {
    SQLite::Statement st(db, "SELECT * FROM negotiations WHERE id = ?");
    st.bind(1, id_negotiation);
    if (!st.executeStep()) return std::nullopt;
    return _enriquecer_con_raw(fila_a_registro(st));
  });
}

std::vector<Registro> get_negotiations_local() {
  struct Orden {
    std::int64_t date_modified;
    std::int64_t id;
    // Position in the list of records read, so sorting moves these small entries and not the
    // records.
    std::size_t fila;
  };
  std::vector<Orden> orden;
  std::vector<Registro> filas = en_transaccion(Acceso::lectura, [&](SQLite::Database& db) {
    // Sorted below rather than by the database, whose sorter would copy every whole
    // row (raw_json included) once more.
    SQLite::Statement st(db, "SELECT * FROM negotiations");
    const int n = st.getColumnCount();
    std::vector<std::string> nombres;
    int col_raw = -1;
    int col_id = -1;
    int col_fecha = -1;
    for (int i = 0; i < n; ++i) {
      nombres.emplace_back(st.getColumnName(i));
      if (nombres.back() == "raw_json") col_raw = i;
      if (nombres.back() == "id") col_id = i;
      if (nombres.back() == "date_modified") col_fecha = i;
    }
    std::vector<Registro> leidas;
    // Held for the whole table read, so concurrent calls take turns here.
    std::lock_guard<std::mutex> l(mu_enriquecidas);
    leidas.reserve(enriquecidas.size());
    orden.reserve(enriquecidas.size());
    while (st.executeStep()) {
      const std::int64_t id = st.getColumn(col_id).getInt64();
      const SQLite::Column fecha = st.getColumn(col_fecha);
      // `leidas.size()` is the position this row is about to take; both paths below push exactly
      // one record, which keeps the two lists aligned.
      orden.push_back({fecha.isInteger() ? fecha.getInt64() : 0, id, leidas.size()});
      auto it = enriquecidas.find(id);
      // The size check comes first because the loop indexes the cached columns up to `n`, and a
      // cached row may have another column count if the table has changed.
      if (it != enriquecidas.end() && it->second.columnas.size() == static_cast<std::size_t>(n)) {
        bool igual = true;
        for (int i = 0; i < n && igual; ++i) igual = columna_igual(st, i, it->second.columnas[i]);
        if (igual) {
          // A copy, because the caller receives its records by move and the cached one must stay
          // whole.
          leidas.push_back(it->second.registro);
          continue;
        }
      }
      // Same merge as _enriquecer_con_raw, straight from the statement.
      Enriquecida nueva;
      nueva.columnas.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) detalle::copiar_columna(st, i, nueva.columnas[i]);
      nueva.registro = Registro::object();
      if (col_raw >= 0 && nueva.columnas[col_raw].is_string()) {
        nueva.registro = decodificar_crudo(nueva.columnas[col_raw].get_ref<const std::string&>());
      }
      // Runs after decoding so that the stored columns overwrite the same keys of the raw record.
      for (int i = 0; i < n; ++i) nueva.registro[nombres[i]] = nueva.columnas[i];
      leidas.push_back(nueva.registro);
      enriquecidas[id] = std::move(nueva);
    }
    return leidas;
  });
  // Newest date_modified first (null counting 0), then the higher id.
  std::sort(orden.begin(), orden.end(), [](const Orden& a, const Orden& b) {
    // Dates 100, 100 and 200 with ids 5, 9 and 1 come out as ids 1, 9, 5. Ids are unique, so no
    // two entries tie.
    return a.date_modified != b.date_modified ? a.date_modified > b.date_modified : a.id > b.id;
  });
  std::vector<Registro> negs;
  negs.reserve(filas.size());
  // Each `fila` occurs once in `orden`, so no record is moved from twice.
  for (const Orden& o : orden) negs.push_back(std::move(filas[o.fila]));
  return negs;
}

bool _neg_terminada_local(const Registro& neg, std::int64_t ahora) {
  // Either side's close time is enough, whatever the activity dates say.
  if (cerrada(campo(neg, "date_closed")) || cerrada(campo(neg, "date_closed_client"))) return true;
  const std::int64_t ultimo =
      std::max(entero_o_cero(campo(neg, "date_modified")), entero_o_cero(campo(neg, "date_added")));
  // Days are turned into seconds. The comparison is strict, so a negotiation exactly at the limit
  // is still open. With neither date, `ultimo` is 0 and the idle time is the whole of `ahora`.
  return ahora - ultimo > NEG_INACTIVE_DAYS * 86400;
}

bool _neg_terminada_local(const Registro& neg) { return _neg_terminada_local(neg, ahora()); }

std::vector<Registro> negociaciones_pendientes_confirmar() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    // The join leaves `v.id_negotiation` NULL when there is no sale row, so negotiations never
    // recorded as a sale are found along with those still 'pendiente'.
    SQLite::Statement st(db,
                         "SELECT n.* FROM negotiations n"
                         " LEFT JOIN ventas v ON v.id_negotiation = n.id"
                         " WHERE n.is_listing_advertiser = 1"
                         " AND (v.id_negotiation IS NULL OR v.estado = 'pendiente')"
                         " ORDER BY n.id");
    // Read once so that all rows are judged against the same moment.
    const std::int64_t t = ahora();
    std::vector<Registro> pendientes;
    while (st.executeStep()) {
      Registro fila = fila_a_registro(st);
      // Being over is decided here rather than in SQL, so the rule stays in one function. These
      // records are the plain columns, without the keys of `raw_json` merged in.
      if (_neg_terminada_local(fila, t)) pendientes.push_back(std::move(fila));
    }
    return pendientes;
  });
}

}  // namespace storage
