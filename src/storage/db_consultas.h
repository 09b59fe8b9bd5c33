#pragma once
// Small helpers the record files share for running statements.
#include <optional>
#include <vector>

#include "storage/db.h"

namespace storage::detalle {

// Stores column `i` of the current row of `st` into `destino`.
void copiar_columna(const SQLite::Statement& st, int i, Registro& destino);

inline std::vector<Registro> todas_las_filas(SQLite::Statement& st) {
  std::vector<Registro> filas;
  while (st.executeStep()) filas.push_back(fila_a_registro(st));
  return filas;
}

inline std::optional<Registro> primera_fila(SQLite::Statement& st) {
  if (!st.executeStep()) return std::nullopt;
  return fila_a_registro(st);
}

}  // namespace storage::detalle
