#include "storage/db.h"

#include <atomic>
#include <map>
#include <memory>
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
struct Preparado {
  int veces = 0;     // times the schema was prepared
  bool wal = false;  // the file is in write-ahead-log mode
};
std::shared_mutex mu_listos;
std::map<std::string, Preparado> esquema_listo;  // path -> state
std::mutex lock_esquema;

// One idle connection to the database in use, held for the life of the process.
// Every operation opens and closes its own connection; without this one, each
// close would be the last and SQLite would checkpoint the whole log into the file
// (with its syncs) and delete it, only for the next operation to start a new log.
// Held open, the log is checkpointed by SQLite's own size threshold instead. After
// one read it opens the log and keeps only the shared lock every WAL connection
// holds; it never keeps a transaction open. Guarded by `lock_esquema`.
std::unique_ptr<SQLite::Database> conexion_guardiana;
std::string ruta_guardiana;              // the file it is open on
std::atomic<bool> hay_guardiana{false};  // read without the lock on the fast path

// Opens the idle connection on `ruta`, closing the one on a previous data folder.
// Called with `lock_esquema` held.
void abrir_guardiana(const std::filesystem::path& ruta) {
  conexion_guardiana.reset();
  hay_guardiana = false;
  try {
    auto db = std::make_unique<SQLite::Database>(ruta, SQLite::OPEN_READWRITE, BUSY_TIMEOUT_MS);
    db->exec("SELECT count(*) FROM sqlite_master");
    conexion_guardiana = std::move(db);
    ruta_guardiana = ruta.string();
    hay_guardiana = true;
  } catch (const SQLite::Exception&) {
    // Only a saving: the operations work the same without it.
  }
}

// Whether `ruta` is prepared; `wal` tells how its journal runs.
bool listo(const std::string& ruta, bool& wal) {
  std::shared_lock<std::shared_mutex> l(mu_listos);
  auto it = esquema_listo.find(ruta);
  if (it == esquema_listo.end() || it->second.veces == 0) return false;
  wal = it->second.wal;
  return true;
}

// Per-connection settings. Under WAL, synchronous=NORMAL keeps the database
// consistent after a crash or power loss and only syncs the log at checkpoints
// instead of at every commit (SQLite's recommended setting for WAL); in any other
// journal mode the default full syncing stays.
void ajustar_conexion(SQLite::Database& db, bool wal) {
  db.exec(wal ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
}

}  // namespace

std::filesystem::path DB_PATH() { return rutas::datos() / "quorbel.db"; }

SQLite::Database get_db() {
  const std::filesystem::path ruta = DB_PATH();
  SQLite::Database db(ruta, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, BUSY_TIMEOUT_MS);
  // Each operation starts with an empty page cache; reading the file through a
  // memory map spares a read call and a copy per page. A batch (a sync's messages)
  // can change more pages than the default 2 MB cache holds, and SQLite would then
  // write them to the log twice; the cache only takes the memory it uses.
  db.exec("PRAGMA busy_timeout = 30000; PRAGMA mmap_size = 268435456; PRAGMA cache_size = -32768");
  const std::string clave = ruta.string();
  bool wal = false;
  if (listo(clave, wal)) {
    ajustar_conexion(db, wal);
    if (!hay_guardiana) {  // closed by cerrar_conexion_guardiana()
      std::lock_guard<std::mutex> l(lock_esquema);
      if (!conexion_guardiana) abrir_guardiana(ruta);
    }
    return db;
  }

  std::lock_guard<std::mutex> preparando(lock_esquema);
  if (listo(clave, wal)) {  // another thread prepared it while we waited
    ajustar_conexion(db, wal);
    if (ruta_guardiana != clave || !conexion_guardiana) abrir_guardiana(ruta);
    return db;
  }
  try {
    SQLite::Statement modo(db, "PRAGMA journal_mode = WAL");
    wal = modo.executeStep() && modo.getColumn(0).getString() == "wal";
  } catch (const SQLite::Exception&) {
    // Without WAL the database still works in its default journal mode.
  }
  ajustar_conexion(db, wal);
  detalle::preparar_esquema(db);
  // A data folder moved by the tests gets its own; the previous one is closed.
  abrir_guardiana(ruta);
  std::unique_lock<std::shared_mutex> l(mu_listos);
  Preparado& p = esquema_listo[clave];
  p.veces += 1;
  p.wal = wal;
  return db;
}

void cerrar_conexion_guardiana() {
  std::lock_guard<std::mutex> l(lock_esquema);
  conexion_guardiana.reset();
  ruta_guardiana.clear();
  hay_guardiana = false;
}

int veces_preparado_esquema(const std::filesystem::path& ruta) {
  std::shared_lock<std::shared_mutex> l(mu_listos);
  auto it = esquema_listo.find(ruta.string());
  return it == esquema_listo.end() ? 0 : it->second.veces;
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
