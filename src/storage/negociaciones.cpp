#include "storage/negociaciones.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "storage/db.h"
#include "storage/db_consultas.h"

namespace storage {
namespace {

std::int64_t entero_o_cero(const Registro& v) {
  const Entero e = a_entero(v, 0, true);
  return e.valido ? e.valor : 0;
}

// A close time counts when it holds a non-zero value.
bool cerrada(const Registro& v) {
  const Entero e = a_entero(v, 0, true);
  return e.valido ? e.valor != 0 : es_verdadero(v);
}

// Decoded raw_json of the negotiations read before, by id. The inbox and every
// page's badge read all negotiations again and again while their raw_json rarely
// changes, and decoding is most of the cost of a read. An entry is used only when
// its text equals the stored text byte for byte, so it can never answer stale data.
struct CrudoDecodificado {
  std::string texto;
  Registro valor;
};
std::mutex mu_crudos;
std::unordered_map<std::int64_t, CrudoDecodificado> crudos;

// raw_json decoded; an empty object when it is missing, not JSON or not an object.
Registro decodificar_crudo(std::optional<std::int64_t> id, std::string_view texto) {
  if (id) {
    std::lock_guard<std::mutex> l(mu_crudos);
    auto it = crudos.find(*id);
    if (it != crudos.end() && it->second.texto == texto) return it->second.valor;
  }
  Registro v = Registro::parse(texto.begin(), texto.end(), nullptr, false);
  if (!v.is_object()) v = Registro::object();
  if (id) {
    std::lock_guard<std::mutex> l(mu_crudos);
    crudos[*id] = CrudoDecodificado{std::string(texto), v};
  }
  return v;
}

}  // namespace

void upsert_negotiation(const Registro& neg) {
  const Registro& id = campo(neg, "id");
  if (id.is_null()) throw std::invalid_argument("negociación sin id");
  const std::int64_t entrante = entero_o_cero(campo(neg, "date_modified"));
  const std::string raw = a_texto_json(neg);
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement leer(db, "SELECT COALESCE(date_modified, 0) FROM negotiations WHERE id = ?");
    vincular(leer, 1, id);
    if (leer.executeStep() && leer.getColumn(0).getInt64() > entrante) return;  // ours is newer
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
    st.bind(8, entrante);
    vincular(st, 9, campo(neg, "date_closed"));
    vincular(st, 10, campo(neg, "date_closed_client"));
    st.bind(11, raw);
    st.bind(12, ahora());
    st.exec();
  });
}

Registro _enriquecer_con_raw(const Registro& row) {
  Registro base = Registro::object();
  const Registro& raw = campo(row, "raw_json");
  if (raw.is_string()) base = decodificar_crudo(std::nullopt, raw.get_ref<const std::string&>());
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
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT * FROM negotiations ORDER BY date_modified DESC, id DESC");
    // The same merge as _enriquecer_con_raw, done straight from the statement: the
    // inbox reads every negotiation on each page, so no row record is built and copied.
    const int n = st.getColumnCount();
    std::vector<std::string> nombres;
    int col_raw = -1;
    int col_id = -1;
    for (int i = 0; i < n; ++i) {
      nombres.emplace_back(st.getColumnName(i));
      if (nombres.back() == "raw_json") col_raw = i;
      if (nombres.back() == "id") col_id = i;
    }
    std::vector<Registro> negs;
    while (st.executeStep()) {
      Registro base = Registro::object();
      if (col_raw >= 0 && st.getColumn(col_raw).isText()) {
        const SQLite::Column raw = st.getColumn(col_raw);
        std::optional<std::int64_t> id;
        if (col_id >= 0 && st.getColumn(col_id).isInteger()) id = st.getColumn(col_id).getInt64();
        base = decodificar_crudo(id, std::string_view(raw.getText(), raw.getBytes()));
      }
      for (int i = 0; i < n; ++i) detalle::copiar_columna(st, i, base[nombres[i]]);
      negs.push_back(std::move(base));
    }
    return negs;
  });
}

bool _neg_terminada_local(const Registro& neg, std::int64_t ahora) {
  if (cerrada(campo(neg, "date_closed")) || cerrada(campo(neg, "date_closed_client"))) return true;
  const std::int64_t ultimo =
      std::max(entero_o_cero(campo(neg, "date_modified")), entero_o_cero(campo(neg, "date_added")));
  return ahora - ultimo > NEG_INACTIVE_DAYS * 86400;
}

bool _neg_terminada_local(const Registro& neg) { return _neg_terminada_local(neg, ahora()); }

std::vector<Registro> negociaciones_pendientes_confirmar() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    SQLite::Statement st(db,
                         "SELECT n.* FROM negotiations n"
                         " LEFT JOIN ventas v ON v.id_negotiation = n.id"
                         " WHERE n.is_listing_advertiser = 1"
                         " AND (v.id_negotiation IS NULL OR v.estado = 'pendiente')"
                         " ORDER BY n.id");
    const std::int64_t t = ahora();
    std::vector<Registro> pendientes;
    while (st.executeStep()) {
      Registro fila = fila_a_registro(st);
      if (_neg_terminada_local(fila, t)) pendientes.push_back(std::move(fila));
    }
    return pendientes;
  });
}

}  // namespace storage
