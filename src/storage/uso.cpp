/*
 * Keeps a running tally of usage per section, day and hour until it has been uploaded. Recording
 * and purging both pass each array element through leer_cubo, which drops malformed ones, and then
 * address the row by the same three-part key. Pending rows carry the column names that leer_cubo
 * reads, so the result of uso_pendiente, put in a JSON array, can go to purgar_uso_enviado after
 * the upload.
 */
#include "storage/uso.h"

#include <optional>
#include <string>

#include "storage/db.h"
#include "storage/db_consultas.h"

namespace storage {
namespace {

struct Cubo {
  std::string seccion;
  std::string dia;
  std::int64_t hora = 0;
  std::int64_t visitas = 0;
  std::int64_t segundos = 0;
};

// Null becomes empty text and other non-text values become their JSON text, so a section sent as
// the number 7 is stored as "7". Cutting the blanks lets " chat " and "chat" share one row.
std::string texto_recortado(const Registro& v) {
  std::string s;
  if (v.is_string()) {
    s = v.get<std::string>();
  } else if (!v.is_null()) {
    s = a_texto_json(v);
  }
  const char* blancos = " \t\n\r\f\v";
  const auto i = s.find_first_not_of(blancos);
  if (i == std::string::npos) return {};
  return s.substr(i, s.find_last_not_of(blancos) - i + 1);
}

// Checks the shape alone, not the calendar: 2024-13-45 passes. The fixed width makes text order
// equal date order, which the ORDER BY in uso_pendiente relies on.
bool es_dia(const std::string& d) {
  if (d.size() != 10) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const bool guion = i == 4 || i == 7;
    if (guion ? d[i] != '-' : (d[i] < '0' || d[i] > '9')) return false;
  }
  return true;
}

std::optional<Cubo> leer_cubo(const Registro& c) {
  Cubo cubo;
  cubo.seccion = texto_recortado(campo(c, "seccion"));
  cubo.dia = texto_recortado(campo(c, "dia"));
  if (cubo.seccion.empty() || !es_dia(cubo.dia)) return std::nullopt;
  // Truncation lets "14.7" count as hour 14, and an absent number counts as 0. The range checks
  // below see the cut values.
  const Entero hora = a_entero(campo(c, "hora"), 0, true);
  const Entero visitas = a_entero(campo(c, "visitas"), 0, true);
  const Entero segundos = a_entero(campo(c, "segundos"), 0, true);
  if (!hora.valido || !visitas.valido || !segundos.valido) return std::nullopt;
  if (hora.valor < 0 || hora.valor > 23 || visitas.valor < 0 || segundos.valor < 0) {
    return std::nullopt;
  }
  cubo.hora = hora.valor;
  cubo.visitas = visitas.valor;
  cubo.segundos = segundos.valor;
  return cubo;
}

void vincular_clave(SQLite::Statement& st, int primero, const Cubo& c) {
  st.bind(primero, c.seccion);
  st.bind(primero + 1, c.dia);
  st.bind(primero + 2, c.hora);
}

}  // namespace

void registrar_uso_local(const Registro& cubos) {
  if (!cubos.is_array() || cubos.empty()) return;
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // The cap holds for a new row and for each sum: 3000 stored seconds plus 900 give 3600, not
    // 3900. visitas has no cap.
    SQLite::Statement st(db,
                         "INSERT INTO uso_pendiente (seccion, dia, hora, visitas, segundos)"
                         " VALUES (?, ?, ?, ?, min(?, 3600))"
                         " ON CONFLICT(seccion, dia, hora) DO UPDATE SET"
                         " visitas = visitas + excluded.visitas,"
                         " segundos = min(segundos + excluded.segundos, 3600)");
    for (const Registro& c : cubos) {
      const std::optional<Cubo> cubo = leer_cubo(c);
      if (!cubo) continue;
      vincular_clave(st, 1, *cubo);
      st.bind(4, cubo->visitas);
      st.bind(5, cubo->segundos);
      st.exec();
      // SQLite accepts new bindings on a finished statement only after a reset.
      st.reset();
    }
  });
}

std::vector<Registro> uso_pendiente() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    SQLite::Statement st(db, "SELECT * FROM uso_pendiente ORDER BY dia, hora, seccion");
    return detalle::todas_las_filas(st);
  });
}

void purgar_uso_enviado(const Registro& cubos) {
  if (!cubos.is_array() || cubos.empty()) return;
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // With 5 visits pending and 3 sent, 2 remain. The delete must run after the subtraction, since
    // it takes the row only when both counters have reached 0.
    SQLite::Statement restar(db,
                             "UPDATE uso_pendiente SET visitas = max(visitas - ?, 0),"
                             " segundos = max(segundos - ?, 0)"
                             " WHERE seccion = ? AND dia = ? AND hora = ?");
    SQLite::Statement borrar(db,
                             "DELETE FROM uso_pendiente WHERE seccion = ? AND dia = ? AND hora = ?"
                             " AND visitas = 0 AND segundos = 0");
    for (const Registro& c : cubos) {
      const std::optional<Cubo> cubo = leer_cubo(c);
      if (!cubo) continue;
      restar.bind(1, cubo->visitas);
      restar.bind(2, cubo->segundos);
      vincular_clave(restar, 3, *cubo);
      restar.exec();
      restar.reset();
      vincular_clave(borrar, 1, *cubo);
      borrar.exec();
      borrar.reset();
    }
  });
}

}  // namespace storage
