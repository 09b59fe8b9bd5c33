// Opening the database: the schema of a new file, migrating older files, and the
// one-time preparation under concurrency.
#include <latch>
#include <thread>

#include "db_prueba.h"
#include "storage/anuncios.h"
#include "storage/conjuntos.h"
#include "storage/estado_mensajes.h"
#include "storage/negociaciones.h"
#include "storage/ventas.h"

namespace {

using Columnas = std::vector<std::string>;

// The columns of a newly created ads table, in order. The migration test derives its own expected
// order from this list, so a new column has to be added here at the place where the schema puts
// it.
const Columnas COLUMNAS_ADS = {"id",
                               "title",
                               "description",
                               "price",
                               "currency",
                               "operation",
                               "type",
                               "unit",
                               "id_category",
                               "id_item",
                               "id_star_system",
                               "id_terminal",
                               "in_stock",
                               "durability",
                               "source",
                               "availability",
                               "location",
                               "hours_expiration",
                               "video_url",
                               "language",
                               "image_path",
                               "item_name",
                               "use_template",
                               "status",
                               "id_listing",
                               "listing_url",
                               "date_expiration",
                               "last_error",
                               "auto_republish",
                               "date_created",
                               "date_updated",
                               "quality",
                               "views_anteriores",
                               "republicado_motivo",
                               "foto_logo",
                               "foto_sello",
                               "foto_marco",
                               "retocada_at"};

// The first get_db on an empty folder must create the file, its tables, the message index and the
// connection settings.
TEST_F(DbPrueba, UnaCarpetaNuevaRecibeTodasLasTablasEnSuOrden) {
  // Without this, a leftover file would turn the check of a new schema into a check of an old one.
  ASSERT_FALSE(fs::exists(storage::DB_PATH()));
  { SQLite::Database db = storage::get_db(); }
  ASSERT_TRUE(fs::exists(storage::DB_PATH()));

  struct Caso {
    std::string tabla;
    Columnas columnas;
  };
  const std::vector<Caso> casos = {
      {"ads", COLUMNAS_ADS},
      {"marketplace_articles",
       {"id", "title", "title_normalized", "id_category", "category", "unit", "price", "photos",
        "slug", "user_username", "date_added", "date_seen"}},
      {"msg_state",
       {"id_negotiation", "last_seen", "welcome_sent", "away_replied", "last_author", "archived_at",
        "archived_dm"}},
      {"operaciones_grupo",
       {"id", "titulo", "fecha", "participantes", "articulos", "total", "reparto", "historial"}},
      {"valoraciones",
       {"id", "autor", "estrellas", "comentario", "anuncio", "fecha_texto", "fecha_registro",
        "clave_unica"}},
      {"negotiations",
       {"id", "id_listing", "listing_title", "advertiser_username", "client_username",
        "is_listing_advertiser", "date_added", "date_modified", "date_closed", "date_closed_client",
        "raw_json", "synced_at"}},
      {"messages", {"id", "id_negotiation", "user_username", "message", "date_added", "raw_json"}},
      {"uso_pendiente", {"seccion", "dia", "hora", "visitas", "segundos"}},
      {"noticias_vistas", {"noticia_id", "ciclo", "veces"}},
      {"avisos_vistos", {"aviso_id", "ciclo", "veces"}},
      {"ventas",
       {"id_negotiation", "estado", "cantidad", "precio_unitario", "total", "comision", "cliente",
        "id_listing", "titulo", "sugerencia_json", "confirmado_at", "nota", "enviado_org_at"}},
  };
  // The lists are compared as vectors, so a column in the wrong place fails just as a missing one
  // does.
  for (const Caso& c : casos) EXPECT_EQ(columnas(c.tabla), c.columnas) << "tabla " << c.tabla;

  SQLite::Database db = abrir_directo();
  EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"
                          " AND name = 'idx_messages_negotiation'")
                .getInt(),
            1);
  // WAL mode is recorded in the database file, so a different connection can see it. The busy
  // timeout belongs to a single connection, which is why the next check asks one returned by
  // get_db.
  EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
  EXPECT_EQ(storage::get_db().execAndGet("PRAGMA busy_timeout").getInt(), 30000);
}

// Loads a database with the older schema and reads it through the storage functions, whose first
// opening migrates it. Rows must keep their values, new columns must hold their defaults and
// absent tables must appear.
TEST_F(DbPrueba, UnaBaseAntiguaConservaSusFilasYGanaLasColumnasNuevas) {
  crear_desde_fixture("esquema_antiguo.sql");
  // Confirms that the fixture really is old, so it must stay ahead of list_ads, which opens the
  // database and adds the missing columns. 28 columns grow to the 38 of COLUMNAS_ADS.
  ASSERT_EQ(columnas("ads").size(), 28u);

  const std::vector<Registro> ads = storage::list_ads();
  ASSERT_EQ(ads.size(), 2u);
  // Existing rows keep every value and gain the new columns with their defaults.
  const Registro casco = *storage::get_ad(1);
  EXPECT_EQ(casco["title"], "Casco Morozov");
  EXPECT_EQ(casco["description"], "Casi nuevo");
  EXPECT_EQ(casco["price"], 15000);
  EXPECT_EQ(casco["status"], "published");
  EXPECT_EQ(casco["id_listing"], 4411);
  EXPECT_EQ(casco["date_expiration"], 1900000000);
  EXPECT_EQ(casco["auto_republish"], 1);
  EXPECT_EQ(casco["date_updated"], 1700000100);
  EXPECT_TRUE(casco["location"].is_null());
  EXPECT_TRUE(casco["item_name"].is_null());
  // Unlike location and item_name, which become null, use_template is filled with 1 in existing
  // rows.
  EXPECT_EQ(casco["use_template"], 1);
  EXPECT_TRUE(casco["quality"].is_null());
  EXPECT_EQ(casco["views_anteriores"], 0);
  EXPECT_TRUE(casco["retocada_at"].is_null());
  for (const Registro& ad : ads) {
    EXPECT_EQ(ad["foto_logo"], 0) << ad["title"];
    EXPECT_EQ(ad["foto_sello"], 0) << ad["title"];
    // The frame is the one photo flag that starts switched on for ads that existed before the
    // column.
    EXPECT_EQ(ad["foto_marco"], 1) << ad["title"];
  }
  EXPECT_EQ(storage::get_ad(2)->at("title"), "Cuchillo Ñandú");
  // Migrated columns are appended: the old ones keep their places.
  Columnas esperadas(COLUMNAS_ADS);
  // These three sit in the middle of a new table but were added later to an old one, so their
  // expected place differs between the two.
  const Columnas primeras_tres = {"location", "item_name", "use_template"};
  for (const auto& c : primeras_tres)
    esperadas.erase(std::find(esperadas.begin(), esperadas.end(), c));
  // Taking out three of the 38 leaves 35, of which the first 28 are the old columns, ending in
  // date_updated. The three go in right after them, and the remaining seven, from quality on,
  // follow.
  esperadas.insert(esperadas.begin() + 28, primeras_tres.begin(), primeras_tres.end());
  EXPECT_EQ(columnas("ads"), esperadas);

  // Sales keep their rows and gain enviado_org_at as null.
  const Registro venta = *storage::get_venta(501);
  EXPECT_EQ(venta["estado"], "vendida");
  EXPECT_EQ(venta["comision"], 750);
  EXPECT_EQ(venta["confirmado_at"], 1700000700);
  EXPECT_EQ(venta["nota"], "pagado");
  // Checked before the value is read, because indexing a const json with an absent key is
  // undefined.
  EXPECT_TRUE(venta.contains("enviado_org_at"));
  EXPECT_TRUE(venta["enviado_org_at"].is_null());
  EXPECT_EQ(storage::ventas_pendientes_envio_org().size(), 1u);

  const auto estados = storage::get_msg_states();
  // Stops here if the row is gone, since the at(501) calls below would throw.
  ASSERT_EQ(estados.count(501), 1u);
  EXPECT_EQ(estados.at(501)["last_seen"], 1700000500);
  EXPECT_EQ(estados.at(501)["welcome_sent"], 1);
  EXPECT_TRUE(estados.at(501)["last_author"].is_null());
  EXPECT_EQ(estados.at(501)["archived_at"], 0);
  EXPECT_EQ(estados.at(501)["archived_dm"], 0);

  const Registro op = *storage::obtener_operacion_grupo(1);
  EXPECT_EQ(op["participantes"], Registro::parse(R"(["ana","luis"])"));
  EXPECT_EQ(op["reparto"], 50);
  EXPECT_EQ(op["historial"], Registro::array());

  // negotiations has no price column, so this value can only come from the stored raw_json, which
  // therefore has to survive the migration too.
  EXPECT_EQ(storage::get_negotiation_local(501)->at("price"), 15000);
  // Tables the old version did not have are there now.
  EXPECT_EQ(contar("valoraciones"), 0);
  EXPECT_EQ(contar("uso_pendiente"), 0);
  EXPECT_EQ(contar("avisos_vistos"), 0);
}

// Starts from a database whose ads lack the frame flag. After opening, each ad must have the frame
// on, logo and seal off, and a retocada_at member.
TEST_F(DbPrueba, AnunciosSinMarcoQuedanConMarcoYSinLogoNiSello) {
  crear_desde_fixture("esquema_sin_marco.sql");
  const std::vector<Registro> ads = storage::list_ads();
  ASSERT_EQ(ads.size(), 3u);
  for (const Registro& ad : ads) {
    EXPECT_EQ(ad["foto_logo"], 0) << ad["title"];
    EXPECT_EQ(ad["foto_sello"], 0) << ad["title"];
    EXPECT_EQ(ad["foto_marco"], 1) << ad["title"];
    EXPECT_TRUE(ad.contains("retocada_at")) << ad["title"];
  }
  // Only the back-fill rewrites data: the other values stay.
  EXPECT_EQ(storage::get_ad(1)->at("quality"), 800);
  EXPECT_EQ(storage::get_ad(1)->at("views_anteriores"), 12);
}

// Preparing a database that is already up to date must not run the photo back-fill again, or it
// would undo what the user chose.
TEST_F(DbPrueba, ReabrirUnaBaseActualNoTocaLasBanderasDeFoto) {
  const std::int64_t id = storage::create_ad({{"title", "Casco"},
                                              {"description", ""},
                                              {"price", 1},
                                              {"currency", "UEC"},
                                              {"operation", "sell"},
                                              {"type", "item"},
                                              {"unit", "unit"},
                                              {"language", "es_ES"},
                                              {"use_template", 1}});
  // Logo and seal on and frame off is the exact reverse of the back-fill values 0, 0 and 1, so a
  // repeated back-fill would change all three.
  storage::set_foto_flags(id, true, true, false);
  // A second process (a fresh data folder key, the same file) prepares again.
  const fs::path mismo = datos_ / "." / "";
  setenv("QUORBEL_DATA_DIR", mismo.c_str(), 1);
  // Has to follow setenv, so that the paths are worked out from the new value.
  rutas::reubicar_para_pruebas();
  // Guards the test itself: if the new path were taken for the old one, nothing would be prepared
  // again and the checks below would prove nothing.
  ASSERT_EQ(storage::veces_preparado_esquema(storage::DB_PATH()), 0);
  // This read opens the database and so sets off the second preparation, counted on the next line.
  const Registro ad = *storage::get_ad(id);
  EXPECT_EQ(storage::veces_preparado_esquema(storage::DB_PATH()), 1);
  EXPECT_EQ(ad["foto_logo"], 1);
  EXPECT_EQ(ad["foto_sello"], 1);
  EXPECT_EQ(ad["foto_marco"], 0);
  EXPECT_EQ(columnas("ads"), COLUMNAS_ADS);
}

// Eight threads make their first get_db call together. None may fail, for instance on a locked
// file or a half-made schema, and the preparation must run once.
TEST_F(DbPrueba, DosHilosAbriendoALaVezPreparanElEsquemaUnaVez) {
  constexpr int HILOS = 8;
  // Holds each thread until all eight have arrived, so that the first openings overlap instead of
  // following one another.
  std::latch salida(HILOS);
  std::vector<std::thread> hilos;
  std::atomic<int> fallos{0};
  for (int i = 0; i < HILOS; ++i) {
    hilos.emplace_back([&] {
      salida.arrive_and_wait();
      // An exception that leaves a thread function ends the whole process, so it is caught and
      // counted here and judged later on the main thread.
      try {
        SQLite::Database db = storage::get_db();
        db.execAndGet("SELECT COUNT(*) FROM ads");
      } catch (const std::exception&) {
        ++fallos;
      }
    });
  }
  // The threads use salida and fallos by reference, so they must finish before the count is read
  // and before those locals go away.
  for (auto& h : hilos) h.join();
  EXPECT_EQ(fallos.load(), 0);
  EXPECT_EQ(storage::veces_preparado_esquema(storage::DB_PATH()), 1);
  { SQLite::Database db = storage::get_db(); }
  // One more opening after the race must find the work done and leave the count at 1.
  EXPECT_EQ(storage::veces_preparado_esquema(storage::DB_PATH()), 1);
}

// A failed preparation must reach the caller and must not be remembered as done, so that the next
// call can succeed.
TEST_F(DbPrueba, UnFalloAlPrepararSePropagaYElSiguienteIntentoPrepara) {
  // Nothing has opened the storage yet, so the folder may not exist, and the stream below cannot
  // create it.
  fs::create_directories(datos_);
  {
    // The stream lives in its own block so that it is closed, and its bytes written out, before
    // get_db reads the file.
    std::ofstream basura(storage::DB_PATH(), std::ios::binary);
    // These bytes do not begin with the SQLite file header, so the file is refused as not being a
    // database.
    basura << std::string(4096, 'x');
  }
  EXPECT_THROW(storage::get_db(), SQLite::Exception);
  EXPECT_EQ(storage::veces_preparado_esquema(storage::DB_PATH()), 0);
  // With the bad file gone, the same path has to be prepared from the start, and only that success
  // is counted.
  fs::remove(storage::DB_PATH());
  EXPECT_NO_THROW(storage::list_ads());
  EXPECT_EQ(storage::veces_preparado_esquema(storage::DB_PATH()), 1);
}

}  // namespace
