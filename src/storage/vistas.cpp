/*
 * Counts showings per item and cycle, with one reader and one incrementer shared by news and
 * notices. The public functions only choose the Tabla, whose names are joined into the SQL because
 * SQLite cannot bind identifiers; ids and cycles are bound as values. The cycle is part of the row
 * key, so a new one begins without a row and older counts stay untouched.
 */
#include "storage/vistas.h"

#include <string>

#include "storage/db.h"

namespace storage {
namespace {

// The two counter tables, alike but for the name of their id column.
struct Tabla {
  const char* nombre;
  const char* columna_id;
};
constexpr Tabla NOTICIAS{"noticias_vistas", "noticia_id"};
constexpr Tabla AVISOS{"avisos_vistos", "aviso_id"};

// Reading creates no row: an item not yet shown in this cycle gives 0.
std::int64_t veces(const Tabla& t, std::int64_t id, std::int64_t ciclo) {
  return en_transaccion(Acceso::lectura, [&](SQLite::Database& db) -> std::int64_t {
    SQLite::Statement st(db, std::string("SELECT veces FROM ") + t.nombre + " WHERE " +
                                 t.columna_id + " = ? AND ciclo = ?");
    st.bind(1, id);
    st.bind(2, ciclo);
    return st.executeStep() ? st.getColumn(0).getInt64() : 0;
  });
}

// One statement both inserts and increments, so there is no gap between reading and writing: the
// first call stores 1, the second turns it into 2, and RETURNING hands back the new value.
std::int64_t marcar(const Tabla& t, std::int64_t id, std::int64_t ciclo) {
  return en_transaccion(Acceso::escritura, [&](SQLite::Database& db) {
    SQLite::Statement st(db, std::string("INSERT INTO ") + t.nombre + " (" + t.columna_id +
                                 ", ciclo, veces) VALUES (?, ?, 1) ON CONFLICT(" + t.columna_id +
                                 ", ciclo) DO UPDATE SET veces = veces + 1 RETURNING veces");
    st.bind(1, id);
    st.bind(2, ciclo);
    st.executeStep();
    const std::int64_t n = st.getColumn(0).getInt64();
    // Steps on until no row is left, so the write statement completes. The count is read
    // beforehand because the next step discards the current row.
    while (st.executeStep()) {
    }
    return n;
  });
}

}  // namespace

std::int64_t veces_vista_noticia(std::int64_t noticia_id, std::int64_t ciclo) {
  return veces(NOTICIAS, noticia_id, ciclo);
}
std::int64_t marcar_noticia_vista(std::int64_t noticia_id, std::int64_t ciclo) {
  return marcar(NOTICIAS, noticia_id, ciclo);
}
std::int64_t veces_visto_aviso(std::int64_t aviso_id, std::int64_t ciclo) {
  return veces(AVISOS, aviso_id, ciclo);
}
std::int64_t marcar_aviso_visto(std::int64_t aviso_id, std::int64_t ciclo) {
  return marcar(AVISOS, aviso_id, ciclo);
}

}  // namespace storage
