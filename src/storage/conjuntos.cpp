/*
 * Keeps group operations in the table operaciones_grupo, each with its participants, its articles,
 * a total and an equal share per participant. Lists travel as JSON text: a_texto_json() encodes
 * them on the way in and decodificar() parses them on the way out. Total and share are worked out
 * once, at creation, and nothing here recalculates them. Appraisals are added later to the row's
 * historial, and every access to the table runs inside en_transaccion().
 */
#include "storage/conjuntos.h"

#include <stdexcept>

#include "storage/db.h"

namespace storage {
namespace {

// The error names the key, the offending value and the article's position counted from 1, so index
// 0 is reported as article 1.
std::int64_t entero_de_articulo(const Registro& articulo, const char* clave, std::size_t n) {
  const Entero e = a_entero(campo(articulo, clave));
  if (!e.valido) {
    throw std::invalid_argument(std::string("valor no entero en '") + clave + "' del artículo " +
                                std::to_string(n + 1) + ": " +
                                a_texto_json(campo(articulo, clave)));
  }
  return e.valor;
}

// Integer division rounding toward minus infinity, as a split of a loss must too.
std::int64_t division_hacia_abajo(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero, so a remainder with differing signs needs one step down:
  // -7 / 2 gives -3, corrected to -4, while 7 / 2 stays 3. b must not be zero; the caller checks
  // that.
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

Registro decodificar(Registro fila) {
  // Both columns must hold valid JSON text; a null or broken value throws.
  fila["participantes"] = Registro::parse(fila["participantes"].get<std::string>());
  fila["articulos"] = Registro::parse(fila["articulos"].get<std::string>());
  const Registro& h = fila["historial"];
  // The INSERT below does not set historial, so null or empty text means no appraisals yet and
  // reads as an empty list.
  if (h.is_string() && !h.get_ref<const std::string&>().empty()) {
    fila["historial"] = Registro::parse(h.get<std::string>());
  } else {
    fila["historial"] = Registro::array();
  }
  return fila;
}

}  // namespace

std::int64_t crear_operacion_grupo(const std::string& titulo, const Registro& participantes,
                                   const Registro& articulos) {
  std::int64_t total = 0;
  if (articulos.is_array()) {
    // Runs before the transaction opens, so a bad value throws with nothing written. Articles of 3
    // at 100 and 2 at 50 make a total of 400.
    for (std::size_t i = 0; i < articulos.size(); ++i) {
      total += entero_de_articulo(articulos[i], "precio_unitario", i) *
               entero_de_articulo(articulos[i], "cantidad", i);
    }
  }
  const auto n = static_cast<std::int64_t>(participantes.is_array() ? participantes.size() : 0);
  // With 400 and three participants the share is 133, and the 1 left over is visible only through
  // the total. No participants gives 0 instead of a division by zero.
  const std::int64_t reparto = n > 0 ? division_hacia_abajo(total, n) : 0;
  return en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement st(db,
                         "INSERT INTO operaciones_grupo (titulo, fecha, participantes, articulos,"
                         " total, reparto) VALUES (?, ?, ?, ?, ?, ?)");
    st.bind(1, titulo);
    st.bind(2, ahora());
    st.bind(3, a_texto_json(participantes));
    st.bind(4, a_texto_json(articulos));
    st.bind(5, total);
    st.bind(6, reparto);
    st.exec();
    return db.getLastInsertRowid();
  });
}

std::vector<Registro> listar_operaciones_grupo() {
  return en_transaccion(Acceso::lectura, [](SQLite::Database& db) {
    // The id settles the order of operations with the same fecha, newest row first.
    SQLite::Statement st(db, "SELECT * FROM operaciones_grupo ORDER BY fecha DESC, id DESC");
    std::vector<Registro> ops;
    while (st.executeStep()) ops.push_back(decodificar(fila_a_registro(st)));
    return ops;
  });
}

std::optional<Registro> obtener_operacion_grupo(std::int64_t operacion_id) {
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) -> std::optional<Registro> {
    SQLite::Statement st(db, "SELECT * FROM operaciones_grupo WHERE id = ?");
    st.bind(1, operacion_id);
    if (!st.executeStep()) return std::nullopt;
    return decodificar(fila_a_registro(st));
  });
}

void eliminar_operacion_grupo(std::int64_t operacion_id) {
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    // An unknown id matches no row and raises no error.
    SQLite::Statement st(db, "DELETE FROM operaciones_grupo WHERE id = ?");
    st.bind(1, operacion_id);
    st.exec();
  });
}

void anadir_tasacion_operacion(std::int64_t operacion_id, const Registro& tasacion) {
  // Read and write share one transaction; in two, an appraisal added between them would be
  // overwritten.
  en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement leer(db, "SELECT historial FROM operaciones_grupo WHERE id = ?");
    leer.bind(1, operacion_id);
    // An unknown id ends here quietly: nothing is written and the caller is not told.
    if (!leer.executeStep()) return;
    Registro historial = Registro::array();
    if (!leer.getColumn(0).isNull()) {
      const std::string texto = leer.getColumn(0).getString();
      if (!texto.empty()) historial = Registro::parse(texto);
    }
    historial.push_back(tasacion);
    SQLite::Statement escribir(db, "UPDATE operaciones_grupo SET historial = ? WHERE id = ?");
    escribir.bind(1, a_texto_json(historial));
    escribir.bind(2, operacion_id);
    escribir.exec();
  });
}

}  // namespace storage
