#pragma once
// A fresh data folder (and so a fresh quorbel.db) for each database test, plus
// helpers to look at the file directly, as another program would.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comun/carpeta_temporal.h"
#include "rutas/rutas.h"
#include "storage/db.h"

namespace fs = std::filesystem;
using storage::Registro;

class DbPrueba : public ::testing::Test {
 protected:
  void SetUp() override {
    prueba::usar_como_datos(datos_);
    ASSERT_EQ(storage::DB_PATH(), datos_ / "quorbel.db");
  }

  // Builds quorbel.db from a SQL script under tests/storage/fixtures/, before the
  // program has opened it (an older version's database with its rows).
  void crear_desde_fixture(const std::string& nombre) const {
    const fs::path ruta = fs::path(VANTORIX_SOURCE_DIR) / "tests/storage/fixtures" / nombre;
    std::ifstream f(ruta, std::ios::binary);
    ASSERT_TRUE(f) << ruta;
    const std::string sql{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    SQLite::Database db(storage::DB_PATH(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
  }

  // A connection of our own that bypasses the storage module (and its schema step).
  static SQLite::Database abrir_directo() {
    return SQLite::Database(storage::DB_PATH(), SQLite::OPEN_READWRITE);
  }

  static std::vector<std::string> columnas(const std::string& tabla) {
    SQLite::Database db = abrir_directo();
    SQLite::Statement st(db, "SELECT name FROM pragma_table_info(?)");
    st.bind(1, tabla);
    std::vector<std::string> nombres;
    while (st.executeStep()) nombres.push_back(st.getColumn(0).getString());
    return nombres;
  }

  static std::int64_t contar(const std::string& tabla) {
    SQLite::Database db = abrir_directo();
    // Table names here are the tests' own constants.
    return db.execAndGet("SELECT COUNT(*) FROM " + tabla).getInt64();
  }

  // Runs one statement on our own connection (to set up states the API can't reach).
  static void ejecutar(const std::string& sql) {
    SQLite::Database db = abrir_directo();
    db.exec(sql);
  }

  prueba::CarpetaTemporal temporal_{"db"};
  const fs::path raiz_ = temporal_.ruta();
  const fs::path datos_ = raiz_ / "datos";
};
