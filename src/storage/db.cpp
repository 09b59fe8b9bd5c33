#include "storage/db.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <sqlite3.h>

#include "rutas/rutas.h"
#include "storage/db_consultas.h"
#include "storage/db_esquema.h"

namespace storage {
namespace {

constexpr int BUSY_TIMEOUT_MS = 30000;

// Prepared database files of this process. Keyed by path so a test that moves the
// data folder gets its new database prepared too. Read under the shared lock on
// the fast path; written only while `lock_esquema` is held.
std::shared_mutex mu_listos;
std::map<std::string, int> esquema_listo;  // path -> times prepared
std::mutex lock_esquema;

bool listo(const std::string& ruta) {
  std::shared_lock<std::shared_mutex> l(mu_listos);
  auto it = esquema_listo.find(ruta);
  return it != esquema_listo.end() && it->second > 0;
}

}  // namespace

std::filesystem::path DB_PATH() { return rutas::datos() / "quorbel.db"; }

SQLite::Database get_db() {
  const std::filesystem::path ruta = DB_PATH();
  SQLite::Database db(ruta, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, BUSY_TIMEOUT_MS);
  db.exec("PRAGMA busy_timeout = 30000");
  // Each operation starts with an empty page cache; reading the file through a
  // memory map spares a read call and a copy per page.
  db.exec("PRAGMA mmap_size = 268435456");
  const std::string clave = ruta.string();
  if (listo(clave)) return db;

  std::lock_guard<std::mutex> preparando(lock_esquema);
  if (listo(clave)) return db;  // another thread prepared it while we waited
  try {
    db.exec("PRAGMA journal_mode = WAL");
  } catch (const SQLite::Exception&) {
    // Without WAL the database still works in its default journal mode.
  }
  detalle::preparar_esquema(db);
  std::unique_lock<std::shared_mutex> l(mu_listos);
  esquema_listo[clave] += 1;
  return db;
}

int veces_preparado_esquema(const std::filesystem::path& ruta) {
  std::shared_lock<std::shared_mutex> l(mu_listos);
  auto it = esquema_listo.find(ruta.string());
  return it == esquema_listo.end() ? 0 : it->second;
}

void detalle::copiar_columna(const SQLite::Statement& st, int i, Registro& destino) {
  const SQLite::Column c = st.getColumn(i);
  switch (c.getType()) {
    case SQLITE_INTEGER:
      destino = c.getInt64();
      break;
    case SQLITE_FLOAT:
      destino = c.getDouble();
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
      destino = std::string(static_cast<const char*>(c.getBlob()),
                            static_cast<std::size_t>(c.getBytes()));
      break;
    default:
      destino = nullptr;
  }
}

Registro fila_a_registro(const SQLite::Statement& st) {
  Registro r = Registro::object();
  const int n = st.getColumnCount();
  for (int i = 0; i < n; ++i) detalle::copiar_columna(st, i, r[st.getColumnName(i)]);
  return r;
}

void vincular(SQLite::Statement& st, int indice, const nlohmann::ordered_json& valor) {
  using T = nlohmann::ordered_json::value_t;
  switch (valor.type()) {
    case T::null:
    case T::discarded:
      st.bind(indice);
      break;
    case T::boolean:
      st.bind(indice, static_cast<int64_t>(valor.get<bool>() ? 1 : 0));
      break;
    case T::number_integer:
      st.bind(indice, valor.get<int64_t>());
      break;
    case T::number_unsigned: {
      const auto u = valor.get<uint64_t>();
      if (u <= static_cast<uint64_t>(INT64_MAX)) {
        st.bind(indice, static_cast<int64_t>(u));
      } else {
        st.bind(indice, static_cast<double>(u));
      }
      break;
    }
    case T::number_float:
      st.bind(indice, valor.get<double>());
      break;
    case T::string:
      st.bind(indice, valor.get_ref<const std::string&>());
      break;
    case T::binary: {
      const auto& b = valor.get_binary();
      st.bind(indice, b.data(), static_cast<int>(b.size()));
      break;
    }
    default:
      st.bind(indice, a_texto_json(valor));
  }
}

}  // namespace storage
