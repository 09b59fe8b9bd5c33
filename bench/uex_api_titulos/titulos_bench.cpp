// Speed of the fuzzy title match and of the de-duplication of a search-sized
// list (target: 200 entries in under 20 ms per call).
//   ninja -C <build> bench_uex_api_titulos && <build>/bench/bench_uex_api_titulos
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "uex_api/titulos.h"

namespace {

// Seller-style titles: families, pieces, colours, qualities, SCU, filler words
// and the odd emoji, with near-duplicates among them.
std::vector<std::string> titulos_realistas(size_t n, unsigned semilla) {
  // The empty strings in colores and extras are deliberate choices: they yield titles with no
  // colour or filler, and leave doubled or trailing spaces for the matcher to cope with.
  static const char* familias[] = {"Morozov-SH", "Pembroke", "Artimex", "Antium",     "DCHS-05",
                                   "DCHS-06",    "ORC-mkX",  "Citadel", "Inquisitor", "Lynx"};
  static const char* piezas[] = {"Helmet", "Core", "Arms", "Legs", "Backpack", "Undersuit"};
  static const char* colores[] = {"Red Alert", "Desert",   "Hurston Edition", "Jet",
                                  "Arctic",    "Woodland", "Black",           ""};
  static const char* extras[] = {
      "",           "",       "WTS", "cheap", "NEW!!", "fast delivery", "🔥🔥", "/w Backpack",
      "best offer", "limited"};
  std::mt19937 g(semilla);
  // Takes the array by reference so that sizeof gives its real length; a decayed pointer would
  // give a wrong count. The lists can therefore grow without touching this code.
  auto elegir = [&](auto& lista) {
    return std::string(lista[g() % (sizeof lista / sizeof lista[0])]);
  };
  std::vector<std::string> r;
  while (r.size() < n) {
    std::string t =
        elegir(extras) + " " + elegir(familias) + " " + elegir(piezas) + " " + elegir(colores);
    // Each quarter of the titles gets a different ending: 500Q to 999Q, q700 to q999, 0,1 to 0,9
    // SCU with a decimal comma, or none.
    switch (g() % 4) {
      case 0:
        t += " " + std::to_string(500 + g() % 500) + "Q";
        break;
      case 1:
        t += " q" + std::to_string(700 + g() % 300);
        break;
      case 2:
        t += " 0," + std::to_string(1 + g() % 9) + " SCU";
        break;
      default:
        break;
    }
    t += " " + elegir(extras);
    r.push_back(t);
  }
  return r;
}

void BM_FuzzyTitleMatch(benchmark::State& state) {
  // Half the pairs are a title and a seller variation of it, half unrelated.
  auto a = titulos_realistas(512, 1), b = titulos_realistas(512, 2);
  // Even positions of b are replaced by a dressed-up copy of the title at the same position in a;
  // odd ones keep their own title from the other seed.
  for (size_t k = 0; k < b.size(); k += 2) b[k] = "WTS " + a[k] + " cheap!!";
  size_t i = 0, coinciden = 0;
  for (auto _ : state) {
    // The index wraps at 512, the size of both lists, so pair 512 is pair 0 again. Counting the
    // matches also keeps the result in use.
    coinciden += uex_api::fuzzy_title_match(a[i % 512], b[i % 512]) ? 1 : 0;
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(i));
  state.counters["pares/s"] =
      benchmark::Counter(static_cast<double>(i), benchmark::Counter::kIsRate);
  // A check on the data more than a speed: with half the pairs made as variations, a sharp change
  // here means the matcher decides differently.
  state.counters["coinciden%"] = 100.0 * static_cast<double>(coinciden) / static_cast<double>(i);
}
BENCHMARK(BM_FuzzyTitleMatch);

void BM_DedupeFuzzyListings(benchmark::State& state) {
  // The list size comes from Arg below. With 200 entries, indexes 0, 10, up to 190 are items,
  // which makes 20 items and 180 listings.
  const size_t n = static_cast<size_t>(state.range(0));
  auto titulos = titulos_realistas(n, 3);
  nlohmann::json entradas = nlohmann::json::array();
  for (size_t i = 0; i < n; ++i)
    entradas.push_back(
        {{"kind", i % 10 == 0 ? "item" : "listing"}, {"name", titulos[i]}, {"id", i}});
  // Keeps the size of the last result, reported after the loop so that a change in what gets
  // merged shows next to the time.
  size_t quedan = 0;
  for (auto _ : state) {
    auto r = uex_api::dedupe_fuzzy_listings(entradas);
    quedan = r.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["quedan"] = static_cast<double>(quedan);
}
BENCHMARK(BM_DedupeFuzzyListings)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond);

void BM_SequenceRatio(benchmark::State& state) {
  auto a = titulos_realistas(512, 4), b = titulos_realistas(512, 5);
  // Both lists are normalised before the clock starts, so the loop times the ratio alone.
  for (auto& t : a) t = uex_api::normalize_text(t);
  for (auto& t : b) t = uex_api::normalize_text(t);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(uex_api::sequence_ratio(a[i % 512], b[i % 512]));
    ++i;
  }
  state.SetItemsProcessed(static_cast<int64_t>(i));
}
BENCHMARK(BM_SequenceRatio);

}  // namespace

BENCHMARK_MAIN();
