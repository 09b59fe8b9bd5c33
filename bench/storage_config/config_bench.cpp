// Every page loads the configuration afresh, so its cost is paid on each request:
// read, parse, overlay the defaults and unprotect up to five credentials.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "rutas/rutas.h"
#include "storage/config.h"

namespace {

namespace fs = std::filesystem;

void con_credenciales() {
  storage::update_config([](nlohmann::ordered_json& c) {
    c["secret_key"] = "sk-0123456789abcdef0123456789abcdef";
    c["bearer_token"] = "bearer-0123456789abcdef";
    c["org_token"] = "org.jwt.0123456789";
    c["deepl_api_key"] = "deepl-0123:fx";
    c["clave_sesion"] = std::string(64, 'a');
    c["username"] = "Piloto";
  });
}

void BM_load_config_sin_archivo(benchmark::State& st) {
  fs::remove(storage::CONFIG_PATH());
  for (auto _ : st) benchmark::DoNotOptimize(storage::load_config());
}
BENCHMARK(BM_load_config_sin_archivo);

void BM_load_config_con_cinco_credenciales(benchmark::State& st) {
  con_credenciales();
  for (auto _ : st) benchmark::DoNotOptimize(storage::load_config());
}
BENCHMARK(BM_load_config_con_cinco_credenciales);

void BM_save_config(benchmark::State& st) {
  con_credenciales();
  auto cfg = storage::load_config();
  int i = 0;
  for (auto _ : st) {
    cfg["rebaja_dias"] = ++i % 60;
    storage::save_config(cfg);
  }
}
BENCHMARK(BM_save_config);

void BM_update_config(benchmark::State& st) {
  con_credenciales();
  int i = 0;
  for (auto _ : st) {
    storage::update_config([&](nlohmann::ordered_json& c) { c["rebaja_dias"] = ++i % 60; });
  }
}
BENCHMARK(BM_update_config);

// A private data folder and key folder for the whole run, set up before any
// benchmark starts and removed at exit.
struct CarpetasDePrueba {
  CarpetasDePrueba() {
    std::string plantilla = (fs::temp_directory_path() / "vantorix-config-bench-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) std::abort();
    raiz = plantilla;
    setenv("QUORBEL_DATA_DIR", (raiz / "datos").c_str(), 1);
    setenv("QUORBEL_KEY_DIR", (raiz / "claves").c_str(), 1);
    rutas::reubicar_para_pruebas();
  }
  ~CarpetasDePrueba() {
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
  fs::path raiz;
} carpetas;

}  // namespace

BENCHMARK_MAIN();
