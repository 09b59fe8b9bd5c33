/*
 * Brings a database file up to the schema the storage code queries, whether the file is new or was
 * made with older tables. The CREATE statements run first and, being IF NOT EXISTS, add absent
 * tables but never alter a present one. Four tables then have their real columns compared with a
 * migration list, and what is missing is appended with ALTER TABLE. All of it shares one write
 * transaction, so an error at any step leaves the file as it was.
 */
#include "storage/db_esquema.h"

#include <set>
#include <string>
#include <string_view>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace storage::detalle {
namespace {

// Tables of a database created by this version, before the column migrations.
constexpr std::string_view TABLAS[] = {
    R"(CREATE TABLE IF NOT EXISTS ads (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      title TEXT NOT NULL,
      description TEXT NOT NULL DEFAULT '',
      price INTEGER NOT NULL DEFAULT 0,
      currency TEXT NOT NULL DEFAULT 'UEC',
      operation TEXT NOT NULL DEFAULT 'sell',
      type TEXT NOT NULL DEFAULT 'item',
      unit TEXT NOT NULL DEFAULT 'unit',
      id_category INTEGER,
      id_item INTEGER,
      id_star_system INTEGER,
      id_terminal INTEGER,
      in_stock INTEGER,
      durability INTEGER,
      source TEXT,
      availability TEXT,
      location TEXT,
      hours_expiration INTEGER DEFAULT 720,
      video_url TEXT,
      language TEXT NOT NULL DEFAULT 'en_US',
      image_path TEXT,
      item_name TEXT,
      use_template INTEGER NOT NULL DEFAULT 1,
      status TEXT NOT NULL DEFAULT 'draft',
      id_listing INTEGER,
      listing_url TEXT,
      date_expiration INTEGER,
      last_error TEXT,
      auto_republish INTEGER NOT NULL DEFAULT 0,
      date_created INTEGER NOT NULL,
      date_updated INTEGER NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS marketplace_articles (
      id INTEGER PRIMARY KEY,
      title TEXT NOT NULL,
      title_normalized TEXT NOT NULL,
      id_category INTEGER,
      category TEXT,
      unit TEXT,
      price INTEGER,
      photos TEXT,
      slug TEXT,
      user_username TEXT,
      date_added INTEGER,
      date_seen INTEGER NOT NULL
    ))",
    R"(CREATE TABLE IF NOT EXISTS msg_state (
      id_negotiation INTEGER PRIMARY KEY,
      last_seen INTEGER NOT NULL DEFAULT 0,
      welcome_sent INTEGER NOT NULL DEFAULT 0,
      away_replied INTEGER NOT NULL DEFAULT 0,
      last_author TEXT,
      archived_at INTEGER NOT NULL DEFAULT 0,
      archived_dm INTEGER NOT NULL DEFAULT 0
    ))",
    R"(CREATE TABLE IF NOT EXISTS operaciones_grupo (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      titulo TEXT NOT NULL,
      fecha INTEGER NOT NULL,
      participantes TEXT NOT NULL,
      articulos TEXT NOT NULL,
      total INTEGER NOT NULL DEFAULT 0,
      reparto INTEGER NOT NULL DEFAULT 0
    ))",
    R"(CREATE TABLE IF NOT EXISTS valoraciones (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      autor TEXT,
      estrellas INTEGER,
      comentario TEXT,
      anuncio TEXT,
      fecha_texto TEXT,
      fecha_registro INTEGER NOT NULL,
      clave_unica TEXT NOT NULL UNIQUE
    ))",
    R"(CREATE TABLE IF NOT EXISTS negotiations (
      id INTEGER PRIMARY KEY,
      id_listing INTEGER,
      listing_title TEXT,
      advertiser_username TEXT,
      client_username TEXT,
      is_listing_advertiser INTEGER NOT NULL DEFAULT 0,
      date_added INTEGER,
      date_modified INTEGER,
      date_closed INTEGER,
      date_closed_client INTEGER,
      raw_json TEXT,
      synced_at INTEGER
    ))",
    R"(CREATE TABLE IF NOT EXISTS messages (
      id INTEGER PRIMARY KEY,
      id_negotiation INTEGER NOT NULL,
      user_username TEXT,
      message TEXT,
      date_added INTEGER,
      raw_json TEXT
    ))",
    R"(CREATE TABLE IF NOT EXISTS uso_pendiente (
      seccion TEXT NOT NULL,
      dia TEXT NOT NULL,
      hora INTEGER NOT NULL,
      visitas INTEGER NOT NULL DEFAULT 0,
      segundos INTEGER NOT NULL DEFAULT 0,
      PRIMARY KEY (seccion, dia, hora)
    ))",
    R"(CREATE TABLE IF NOT EXISTS noticias_vistas (
      noticia_id INTEGER NOT NULL,
      ciclo INTEGER NOT NULL,
      veces INTEGER NOT NULL DEFAULT 0,
      PRIMARY KEY (noticia_id, ciclo)
    ))",
    R"(CREATE TABLE IF NOT EXISTS avisos_vistos (
      aviso_id INTEGER NOT NULL,
      ciclo INTEGER NOT NULL,
      veces INTEGER NOT NULL DEFAULT 0,
      PRIMARY KEY (aviso_id, ciclo)
    ))",
};

// Messages are looked up by negotiation, not by their own id; without this index each such query
// would scan the whole table.
constexpr std::string_view INDICES =
    "CREATE INDEX IF NOT EXISTS idx_messages_negotiation ON messages(id_negotiation)";

// The negotiation id is the primary key, so a negotiation has at most one sale row. The CHECK
// makes a write with another `estado` fail. Editing it here reaches new files only: IF NOT EXISTS
// skips a table already there, and SQLite cannot change a CHECK through ADD COLUMN.
constexpr std::string_view TABLA_VENTAS = R"(CREATE TABLE IF NOT EXISTS ventas (
      id_negotiation INTEGER PRIMARY KEY,
      estado TEXT NOT NULL DEFAULT 'pendiente'
        CHECK (estado IN ('pendiente', 'vendida', 'no_vendida')),
      cantidad INTEGER,
      precio_unitario INTEGER,
      total INTEGER,
      comision INTEGER,
      cliente TEXT,
      id_listing INTEGER,
      titulo TEXT,
      sugerencia_json TEXT,
      confirmado_at INTEGER,
      nota TEXT
    ))";

// One column to append. Both views point at string literals, so they stay valid for the whole run.
struct Columna {
  std::string_view nombre;
  // Everything after the name in the ALTER TABLE. SQLite refuses to add a NOT NULL column without
  // a non-null default, and refuses PRIMARY KEY or UNIQUE here, so a new entry must respect that.
  std::string_view definicion;
};

// Columns added to older `ads` tables, in the order they joined the program.
constexpr Columna MIGRATIONS[] = {
    {"location", "TEXT"},
    {"item_name", "TEXT"},
    {"use_template", "INTEGER NOT NULL DEFAULT 1"},
    {"quality", "INTEGER"},
    {"views_anteriores", "INTEGER DEFAULT 0"},
    {"republicado_motivo", "TEXT"},
    {"foto_logo", "INTEGER NOT NULL DEFAULT 1"},
    {"foto_sello", "INTEGER NOT NULL DEFAULT 1"},
    {"foto_marco", "INTEGER NOT NULL DEFAULT 1"},
    {"retocada_at", "INTEGER"},
};

// Absent from the CREATE statement above, so a freshly created `ventas` gets this column from the
// migration too. Rows already stored read NULL in it.
constexpr Columna VENTAS_MIGRATIONS[] = {{"enviado_org_at", "INTEGER"}};

// These columns are also in the CREATE statement, so the list only acts on a file whose
// `msg_state` was created without them.
constexpr Columna MSG_STATE_MIGRATIONS[] = {
    {"last_author", "TEXT"},
    {"archived_at", "INTEGER NOT NULL DEFAULT 0"},
    {"archived_dm", "INTEGER NOT NULL DEFAULT 0"},
};

// Not in the CREATE statement, so new tables get it from here as well. It has no default: an
// operation holds NULL until a history is written.
constexpr Columna OPERACIONES_GRUPO_MIGRATIONS[] = {{"historial", "TEXT"}};

std::set<std::string> columnas(SQLite::Database& db, std::string_view tabla) {
  // PRAGMA takes no bound parameters; `tabla` is always one of the names above.
  SQLite::Statement st(db, "PRAGMA table_info(" + std::string(tabla) + ")");
  std::set<std::string> nombres;
  while (st.executeStep()) nombres.insert(st.getColumn("name").getString());
  return nombres;
}

// Appends the columns of `lista` that `tabla` lacks, in list order. N is deduced from the array,
// so lists of different lengths need no size argument.
template <std::size_t N>
void anadir_faltantes(SQLite::Database& db, std::string_view tabla, const Columna (&lista)[N]) {
  // Read once, before the loop, and not refreshed after each ALTER: a name listed twice would be
  // added twice and the second ALTER would fail.
  const std::set<std::string> hay = columnas(db, tabla);
  for (const Columna& c : lista) {
    // SQLite reports an error when an added column exists already, so this skip is what lets the
    // preparation run again on a finished file.
    if (hay.count(std::string(c.nombre)) != 0) continue;
    // For the `quality` entry of `ads` this runs "ALTER TABLE ads ADD COLUMN quality INTEGER".
    db.exec("ALTER TABLE " + std::string(tabla) + " ADD COLUMN " + std::string(c.nombre) + " " +
            std::string(c.definicion));
  }
}

}  // namespace

// Errors are not caught: the transaction rolls back when `tx` is destroyed and the exception
// reaches the caller.
void preparar_esquema(SQLite::Database& db) {
  // One write transaction: a second process preparing the same file waits for
  // this one and then finds every column in place.
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  // Tables go first because the index and the column checks below need them to exist.
  for (std::string_view sql : TABLAS) db.exec(std::string(sql));
  db.exec(std::string(INDICES));
  db.exec(std::string(TABLA_VENTAS));
  anadir_faltantes(db, "ventas", VENTAS_MIGRATIONS);

  // Must be read before the migration, after which `foto_marco` exists in every case. It is also
  // true for a brand-new file, since the CREATE statement lacks the column; the UPDATE below then
  // finds no rows. On later runs it is false, so logo and seal choices made since are not reset.
  const bool faltaba_marco = columnas(db, "ads").count("foto_marco") == 0;
  anadir_faltantes(db, "ads", MIGRATIONS);
  if (faltaba_marco) {
    // Ads older than the frame overlay keep a plain look: frame on (its default),
    // logo and seal off, the same flags a new ad starts with.
    db.exec("UPDATE ads SET foto_logo = 0, foto_sello = 0");
  }

  anadir_faltantes(db, "msg_state", MSG_STATE_MIGRATIONS);
  anadir_faltantes(db, "operaciones_grupo", OPERACIONES_GRUPO_MIGRATIONS);
  // SQLite's schema changes are transactional, so no new table, column or flag is kept until this
  // commit.
  tx.commit();
}

}  // namespace storage::detalle
