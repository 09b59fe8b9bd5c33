/*
 * Keeps one sale row per negotiation and tracks which rows the organisation still has to receive.
 * set_venta writes the whole row and controls confirmado_at; marcar_ventas_enviadas_org sets
 * enviado_org_at. ventas_pendientes_envio_org compares the two times, so confirming a sale again
 * after it was sent puts it back in the queue without any separate flag.
 */
#include "storage/ventas.h"

#include <stdexcept>

#include "storage/db.h"
#include "storage/db_consultas.h"

namespace storage {
namespace {

// A bind call with an index and no value writes SQL NULL. This overload serves the numbers, the
// next one the texts.
void vincular_opcional(SQLite::Statement& st, int i, const std::optional<std::int64_t>& v) {
  if (v) {
    st.bind(i, *v);
  } else {
    st.bind(i);
  }
}

void vincular_opcional(SQLite::Statement& st, int i, const std::optional<std::string>& v) {
  if (v) {
    st.bind(i, *v);
  } else {
    st.bind(i);
  }
}

}  // namespace

std::optional<Registro> get_venta(std::int64_t id_negotiation) {
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT * FROM ventas WHERE id_negotiation = ?");
    st.bind(1, id_negotiation);
    return detalle::primera_fila(st);
  });
}

std::vector<Registro> list_ventas(const std::optional<std::string>& estado) {
  // The text of the filter is not checked against the known states. Only the filtered SQL has a
  // parameter, so the bind below must depend on this same flag.
  const bool filtrar = estado && !estado->empty();
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, filtrar
                                 ? "SELECT * FROM ventas WHERE estado = ?"
                                   " ORDER BY COALESCE(confirmado_at, 0) DESC"
                                 : "SELECT * FROM ventas ORDER BY COALESCE(confirmado_at, 0) DESC");
    if (filtrar) st.bind(1, *estado);
    return detalle::todas_las_filas(st);
  });
}

void set_venta(std::int64_t id_negotiation, const std::string& estado, const DatosVenta& datos,
               bool confirmar) {
  if (estado != "pendiente" && estado != "vendida" && estado != "no_vendida") {
    throw std::invalid_argument("estado de venta inválido: '" + estado + "'");
  }
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // Stays empty, and so writes null, when the sale is not being confirmed and has no stored
    // time. Reading the old time inside the write transaction keeps another writer from changing
    // it before the upsert.
    std::optional<std::int64_t> confirmado;
    if (confirmar) {
      confirmado = ahora();
    } else {
      SQLite::Statement leer(db, "SELECT confirmado_at FROM ventas WHERE id_negotiation = ?");
      leer.bind(1, id_negotiation);
      if (leer.executeStep() && !leer.getColumn(0).isNull()) {
        confirmado = leer.getColumn(0).getInt64();
      }
    }
    // An update copies every value from excluded, nulls included: a call that fills only nota
    // clears a stored cantidad of 10, so callers must pass the full set of values. enviado_org_at
    // is not named here, which is why it survives.
    SQLite::Statement st(
        db,
        "INSERT INTO ventas (id_negotiation, estado, cantidad, precio_unitario,"
        " total, comision, cliente, id_listing, titulo, sugerencia_json,"
        " confirmado_at, nota) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
        " ON CONFLICT(id_negotiation) DO UPDATE SET estado = excluded.estado,"
        " cantidad = excluded.cantidad, precio_unitario = excluded.precio_unitario,"
        " total = excluded.total, comision = excluded.comision,"
        " cliente = excluded.cliente, id_listing = excluded.id_listing,"
        " titulo = excluded.titulo, sugerencia_json = excluded.sugerencia_json,"
        " confirmado_at = excluded.confirmado_at, nota = excluded.nota");
    st.bind(1, id_negotiation);
    st.bind(2, estado);
    vincular_opcional(st, 3, datos.cantidad);
    vincular_opcional(st, 4, datos.precio_unitario);
    vincular_opcional(st, 5, datos.total);
    vincular_opcional(st, 6, datos.comision);
    vincular_opcional(st, 7, datos.cliente);
    vincular_opcional(st, 8, datos.id_listing);
    vincular_opcional(st, 9, datos.titulo);
    vincular_opcional(st, 10, datos.sugerencia_json);
    vincular_opcional(st, 11, confirmado);
    vincular_opcional(st, 12, datos.nota);
    st.exec();
  });
}

std::vector<Registro> ventas_pendientes_envio_org() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    // A sale sent at 100 and confirmed again at 250 is due once more; with equal times it is not.
    // A sale never sent is due as soon as its state leaves pendiente.
    SQLite::Statement st(db,
                         "SELECT * FROM ventas WHERE estado != 'pendiente'"
                         " AND (enviado_org_at IS NULL OR enviado_org_at < confirmado_at)"
                         " ORDER BY id_negotiation");
    return detalle::todas_las_filas(st);
  });
}

// The choice of `ts` decides what stays due: if a sale is confirmed again at 250 during the
// upload, a ts of 240 keeps it in the queue and a ts of 260 takes it out. An id without a row
// changes nothing.
void marcar_ventas_enviadas_org(const std::vector<std::int64_t>& ids, std::int64_t ts) {
  if (ids.empty()) return;
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, "UPDATE ventas SET enviado_org_at = ? WHERE id_negotiation = ?");
    for (std::int64_t id : ids) {
      st.bind(1, ts);
      st.bind(2, id);
      st.exec();
      st.reset();
    }
  });
}

}  // namespace storage
