// Every record operation is one transaction on its own connection: a committed batch
// is on disk for the next opener, a failed batch leaves nothing, a busy database is
// waited for, and concurrent syncs of one negotiation keep the newest copy.
#include <SQLiteCpp/Transaction.h>

#include <chrono>
#include <functional>
#include <latch>
#include <random>
#include <thread>

#include "db_prueba.h"
#include "storage/anuncios.h"
#include "storage/articulos.h"
#include "storage/mensajes.h"
#include "storage/negociaciones.h"
#include "storage/uso.h"
#include "storage/valoraciones.h"

namespace {

// Checks what storage calls leave in the database: after success, after an error partway through a
// batch, while another connection holds the write lock, and when 24 threads write the same
// negotiation. The tests write through the storage functions and then read the result back, either
// through those functions or over a separate connection. This function is the title normaliser
// handed to upsert_articles where the form of the title does not matter.
std::string identidad(const std::string& s) { return s; }

// Fills in a whole ad so that a test can spoil a single field.
Registro anuncio(const std::string& titulo) {
  return {{"title", titulo},   {"description", ""},   {"price", 100},
          {"currency", "UEC"}, {"operation", "sell"}, {"type", "item"},
          {"unit", "unit"},    {"language", "es_ES"}, {"use_template", 1}};
}

TEST_F(DbPrueba, UnLoteConfirmadoSigueAhiAlReabrirElArchivo) {
  Registro msgs = Registro::array();
  for (int i = 1; i <= 50; ++i) {
    msgs.push_back({{"id", i},
                    {"user_username", "comprador"},
                    {"message", "hola " + std::to_string(i)},
                    {"date_added", 1000 + i}});
  }
  storage::upsert_messages(7, msgs);
  storage::upsert_articles(Registro::array({{{"id", 1}, {"type", "item"}, {"title", "Casco"}},
                                            {{"id", 2}, {"type", "item"}, {"title", "Botas"}}}),
                           identidad);
  // Every connection of the module is closed; a new opener (bypassing the module)
  // reads the file itself.
  {
    // The block closes this connection before the last check. SQLite moves the log into the main
    // file when the last connection closes, so one still open here would keep the log in place.
    SQLite::Database db(storage::DB_PATH(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM messages WHERE id_negotiation = 7").getInt(), 50);
    EXPECT_EQ(db.execAndGet("SELECT message FROM messages WHERE id = 50").getString(), "hola 50");
    EXPECT_EQ(db.execAndGet("SELECT COUNT(*) FROM marketplace_articles").getInt(), 2);
  }
  // And once no connection is left (the module's idle one closed too, as at
  // shutdown), the write-ahead log has reached the main file.
  storage::cerrar_conexion_guardiana();
  // An absent log and an empty one both pass. The existence test comes first because file_size
  // throws on a missing file, and concat gets a temporary path because it changes the path in
  // place.
  EXPECT_FALSE(fs::exists(fs::path(storage::DB_PATH()).concat("-wal")) &&
               fs::file_size(fs::path(storage::DB_PATH()).concat("-wal")) > 0);
}

TEST_F(DbPrueba, UnLoteFallidoNoDejaNada) {
  struct Caso {
    std::string nombre;
    std::string tabla;
    std::function<void()> lote;
  };
  // The cases run in order on one database, so a row left behind by one would also spoil the count
  // of later cases on the same table.
  const std::vector<Caso> casos = {
      {"mensaje sin id a mitad del lote", "messages",
       [] {
         // A valid row comes before the bad one, so committing row by row would leave id 1 behind.
         storage::upsert_messages(1, Registro::array({{{"id", 1}, {"message", "a"}},
                                                      {{"message", "sin id"}},
                                                      {{"id", 3}, {"message", "c"}}}));
       }},
      {"mensaje con id que no es número", "messages",
       [] {
         storage::upsert_messages(
             1, Registro::array({{{"id", 1}, {"message", "a"}}, {{"id", "x9"}, {"message", "b"}}}));
       }},
      {"artículo con id que no es número", "marketplace_articles",
       [] {
         storage::upsert_articles(
             Registro::array({{{"id", 1}, {"type", "item"}, {"title", "Casco"}},
                              {{"id", "abc"}, {"type", "item"}, {"title", "Botas"}}}),
             identidad);
       }},
      {"el normalizador falla en el segundo artículo", "marketplace_articles",
       [] {
         // The counter starts at 0 each time the batch runs, and the normaliser throws on its
         // second call. An error from the caller's own callback must undo the batch just as a bad
         // record does.
         int n = 0;
         storage::upsert_articles(
             Registro::array({{{"id", 1}, {"type", "item"}, {"title", "Casco"}},
                              {{"id", 2}, {"type", "item"}, {"title", "Botas"}}}),
             [&n](const std::string& t) -> std::string {
               if (++n == 2) throw std::runtime_error("normalizador roto");
               return t;
             });
       }},
      {"anuncio sin título (NOT NULL)", "ads",
       [] {
         Registro a = anuncio("x");
         a["title"] = nullptr;
         storage::create_ad(a);
       }},
      {"negociación sin id", "negotiations",
       [] {
         storage::upsert_negotiation({{"date_modified", 5}});
       }},
  };
  for (const Caso& c : casos) {
    // Any exception type is accepted because the errors differ in origin, one being the callback's
    // runtime_error. contar opens the file without creating it, so the count also needs the failed
    // call to have prepared the tables.
    EXPECT_ANY_THROW(c.lote()) << c.nombre;
    EXPECT_EQ(contar(c.tabla), 0) << c.nombre;
  }
}

TEST_F(DbPrueba, UnaBaseOcupadaSeEsperaYLuegoSeEscribe) {
  { SQLite::Database db = storage::get_db(); }
  // abrir_directo creates neither the file nor its tables, so the get_db() call above has to run
  // first.
  SQLite::Database otro = abrir_directo();
  // IMMEDIATE takes the write lock at once instead of at the first write.
  auto bloqueo =
      std::make_unique<SQLite::Transaction>(otro, SQLite::TransactionBehavior::IMMEDIATE);
  otro.exec(
      "INSERT INTO uso_pendiente (seccion, dia, hora, visitas, segundos)"
      " VALUES ('naves', '2026-01-01', 1, 1, 1)");
  std::thread soltar([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    bloqueo->commit();
  });
  const auto inicio = std::chrono::steady_clock::now();
  storage::registrar_uso_local(Registro::array({{{"seccion", "naves"},
                                                 {"dia", "2026-01-01"},
                                                 {"hora", 1},
                                                 {"visitas", 2},
                                                 {"segundos", 5}}}));
  const auto espera = std::chrono::steady_clock::now() - inicio;
  soltar.join();
  // The limit is 500 ms and not the full 800 ms of the hold, because the other thread may already
  // be sleeping when the clock is first read.
  EXPECT_GE(espera, std::chrono::milliseconds(500));
  const auto cubos = storage::uso_pendiente();
  ASSERT_EQ(cubos.size(), 1u);
  // 1 visit from the blocking insert plus 2 from the waiting call make 3, and 1 + 5 = 6 seconds:
  // the call added to the row committed meanwhile.
  EXPECT_EQ(cubos[0]["visitas"], 3);
  EXPECT_EQ(cubos[0]["segundos"], 6);
}

TEST_F(DbPrueba, SincronizacionesConcurrentesTerminanConLaCopiaMasNueva) {
  constexpr int COPIAS = 24;
  std::vector<int> fechas(COPIAS);
  for (int i = 0; i < COPIAS; ++i) fechas[i] = 1000 + i * 10;
  // Shuffled so that launch order does not follow the dates and an older copy can arrive after a
  // newer one.
  std::shuffle(fechas.begin(), fechas.end(), std::mt19937(42));
  std::latch salida(COPIAS);
  std::atomic<int> fallos{0};
  std::vector<std::thread> hilos;
  for (int f : fechas) {
    hilos.emplace_back([&, f] {
      // Each thread waits here until all 24 have arrived, which makes the writes compete.
      salida.arrive_and_wait();
      try {
        storage::upsert_negotiation(
            {{"id", 77}, {"date_modified", f}, {"listing_title", "copia " + std::to_string(f)}});
      } catch (const std::exception&) {
        // An exception leaving a thread function would end the whole process, so failures are
        // counted and checked after the joins.
        ++fallos;
      }
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(fallos.load(), 0);
  const Registro neg = *storage::get_negotiation_local(77);
  // 1000 + 23 * 10 = 1230.
  const int nueva = 1000 + (COPIAS - 1) * 10;
  EXPECT_EQ(neg["date_modified"], nueva);
  EXPECT_EQ(neg["listing_title"], "copia " + std::to_string(nueva));
  // raw_json has to come from the same copy as the columns, not from another thread's write.
  EXPECT_EQ(Registro::parse(neg["raw_json"].get<std::string>())["date_modified"], nueva);
}

}  // namespace
