// Time per call of the heaviest record operations on a realistic amount of data,
// each on the real database file in a temporary data folder.
//   storage_bench                 (Google Benchmark prints ms per call)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "rutas/rutas.h"
#include "storage/articulos.h"
#include "storage/db.h"
#include "storage/mensajes.h"
#include "storage/negociaciones.h"

namespace fs = std::filesystem;
using storage::Registro;

namespace {

// A fresh data folder per benchmark, removed at the end.
class CarpetaTemporal {
 public:
  // mkdtemp fills in the XXXXXX in place, hence the writable string and data(). A failure aborts,
  // because without the private folder nothing would tell the benchmark where its data may go.
  CarpetaTemporal() {
    std::string plantilla = (fs::temp_directory_path() / "vantorix-bench-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) std::abort();
    // Assigned only once mkdtemp has succeeded, so the destructor's remove_all works on the folder
    // created here and on no other path.
    raiz_ = plantilla;
    // The variable goes in before reubicar_para_pruebas runs, so that call already finds the new
    // folder in the environment.
    setenv("QUORBEL_DATA_DIR", raiz_.c_str(), 1);
    rutas::reubicar_para_pruebas();
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor, which would
  // end the program.
  ~CarpetaTemporal() {
    std::error_code ec;
    fs::remove_all(raiz_, ec);
  }

 private:
  fs::path raiz_;
};

// Builds n messages whose ids run on from primer_id: mensajes(10000, 110000) gives 110000 to
// 119999. The rest depends only on the index, so two calls with the same arguments give equal
// batches. The sender alternates, the seller on even indexes and the buyer on odd ones.
Registro mensajes(int n, std::int64_t primer_id = 100000) {
  Registro msgs = Registro::array();
  for (int i = 0; i < n; ++i) {
    msgs.push_back({{"id", primer_id + i},
                    {"id_negotiation", 42},
                    {"user_username", i % 2 ? "comprador" : "vendedor"},
                    {"message", "¿Sigue disponible el casco? Puedo pagar 15.000 aUEC hoy mismo, " +
                                    std::to_string(i)},
                    {"date_added", 1700000000 + i},
                    {"is_read", 1}});
  }
  return msgs;
}

// A sync that brings back 10,000 messages stored already (the usual poll).
void BM_upsert_messages_10000_repetidos(benchmark::State& state) {
  // Declared before anything that touches storage, so the folder exists for the first write and is
  // removed after the locals below are gone.
  CarpetaTemporal carpeta;
  const Registro msgs = mensajes(10000);
  // This untimed call puts the rows in place; without it the first timed pass would insert instead
  // of meeting stored messages.
  storage::upsert_messages(42, msgs);
  for (auto _ : state) storage::upsert_messages(42, msgs);
}
BENCHMARK(BM_upsert_messages_10000_repetidos)->Unit(benchmark::kMillisecond);

// 10,000 messages never seen before, into a table that keeps growing.
void BM_upsert_messages_10000_nuevos(benchmark::State& state) {
  CarpetaTemporal carpeta;
  std::int64_t primero = 100000;
  for (auto _ : state) {
    // Building 10,000 JSON records is costly in itself, so the clock stands still until the batch
    // is ready.
    state.PauseTiming();
    const Registro msgs = mensajes(10000, primero);
    // Moves on by exactly one batch, so ids never overlap: 100000 to 109999, then 110000 to
    // 119999.
    primero += 10000;
    state.ResumeTiming();
    storage::upsert_messages(primero, msgs);
  }
}
BENCHMARK(BM_upsert_messages_10000_nuevos)->Unit(benchmark::kMillisecond);

// 10,000 stored messages that all changed (edited text): every row is rewritten.
void BM_upsert_messages_10000_cambiados(benchmark::State& state) {
  CarpetaTemporal carpeta;
  Registro a = mensajes(10000);
  // A full copy, so editing b leaves a as it was; the two differ only in the message text.
  Registro b = a;
  for (auto& m : b) m["message"] = m["message"].get<std::string>() + " (editado)";
  storage::upsert_messages(42, a);
  // The table starts out holding a, so the first pass must write b. Flipping after each pass means
  // the batch written differs from the stored one every time.
  bool cual = false;
  for (auto _ : state) {
    storage::upsert_messages(42, cual ? a : b);
    cual = !cual;
  }
}
BENCHMARK(BM_upsert_messages_10000_cambiados)->Unit(benchmark::kMillisecond);

void BM_get_negotiations_local_5000(benchmark::State& state) {
  CarpetaTemporal carpeta;
  // The rows go in one call at a time, outside the timed loop; 97 client names are shared among
  // the 5000 negotiations.
  for (int i = 0; i < 5000; ++i) {
    storage::upsert_negotiation({{"id", 1000 + i},
                                 {"id_listing", 50000 + i},
                                 {"listing_title", "Casco Morozov Rojo " + std::to_string(i)},
                                 {"listing_slug", "casco-morozov-rojo-" + std::to_string(i)},
                                 {"advertiser_username", "vendedor"},
                                 {"client_username", "comprador" + std::to_string(i % 97)},
                                 {"is_listing_advertiser", 1},
                                 {"date_added", 1700000000 + i},
                                 {"date_modified", 1700000500 + i},
                                 {"date_closed", 0},
                                 {"date_closed_client", 0},
                                 {"price", 15000},
                                 {"currency", "UEC"},
                                 {"unit", "unit"},
                                 {"status", "open"},
                                 {"hash", "a8f5f167f44f4964e6c998dee827110c"}});
  }
  std::size_t n = 0;
  for (auto _ : state) {
    auto negs = storage::get_negotiations_local();
    n = negs.size();
    benchmark::DoNotOptimize(negs);
  }
  // A run that returned fewer or more rows would give a misleading time, so it is marked as an
  // error instead.
  if (n != 5000) state.SkipWithError("faltan negociaciones");
}
BENCHMARK(BM_get_negotiations_local_5000)->Unit(benchmark::kMillisecond);

void BM_search_articles_50000_dos_tokens(benchmark::State& state) {
  CarpetaTemporal carpeta;
  const char* cosas[] = {"casco",    "botas",    "guantes", "pecho", "piernas",
                         "rifle",    "pistola",  "mochila", "traje", "cuarzo",
                         "laranita", "agricium", "taranita"};
  const char* marcas[] = {"morozov", "pembroke", "inquisitor", "antium",   "lynx",    "citadel",
                          "odyssey", "defiance", "artimex",    "overlord", "novikov", "aril"};
  const char* colores[] = {"rojo",   "negro",    "blanco", "azul",   "verde",
                           "ártico", "desierto", "jungla", "dorado", "gris"};
  // The fixed seed gives the same random sequence on each run, so timings are compared over the
  // same articles.
  std::mt19937 azar(7);
  Registro lote = Registro::array();
  for (int i = 0; i < 50000; ++i) {
    // The divisors are the lengths of the three arrays (13, 12 and 10); change them together, as a
    // larger divisor would read past the end.
    const std::string titulo = std::string(cosas[azar() % 13]) + " " + marcas[azar() % 12] + " " +
                               colores[azar() % 10] + " " + std::to_string(azar() % 500);
    lote.push_back({{"id", 1 + i},
                    {"type", "item"},
                    {"title", titulo},
                    {"id_category", azar() % 40},
                    {"unit", "unit"},
                    {"price", 1000 + azar() % 100000},
                    {"photos", "https://cdn.example/p/" + std::to_string(i) + ".jpg"},
                    {"slug", "articulo-" + std::to_string(i)},
                    {"user_username", "vendedor" + std::to_string(azar() % 800)},
                    {"date_added", 1600000000 + static_cast<int>(azar() % 100000000)}});
    // Articles are stored 5000 at a time. The total must stay a multiple of that, since nothing
    // after the loop stores a remainder: 50,000 makes ten full batches.
    if (lote.size() == 5000) {
      // The callback returns its text unchanged, so no real text processing is added while the
      // table is filled.
      storage::upsert_articles(lote, [](const std::string& t) { return t; });
      lote = Registro::array();
    }
  }
  // About 1 title in 13 has the first word and 1 in 10 the second, so some 385 of the 50,000 have
  // both, far above the 20 results checked below.
  const std::vector<std::string> tokens = {"casco", "rojo"};
  std::size_t n = 0;
  for (auto _ : state) {
    auto r = storage::search_articles(tokens);
    n = r.size();
    benchmark::DoNotOptimize(r);
  }
  if (n != 20) state.SkipWithError("la búsqueda no llenó el límite");
}
BENCHMARK(BM_search_articles_50000_dos_tokens)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
