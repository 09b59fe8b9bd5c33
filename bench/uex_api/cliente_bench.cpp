// Cost of one API call through UexClient against the substitute on loopback,
// next to the same request sent straight through the libcurl transport: the
// difference is the client's own overhead (failover bookkeeping, headers,
// envelope parsing, activity marker). Run at 1 and 8 threads: if the client
// serialised calls behind a lock, 8 threads would not scale past 1.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "peers/uex_api.h"
#include "rutas/rutas.h"
#include "sustituto.h"
#include "uex_api/cliente.h"

namespace {

sustituto::Servicio* servicio = nullptr;

void preparar() {
  if (servicio != nullptr) return;
  auto datos =
      std::filesystem::temp_directory_path() / ("vantorix-uex-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(datos);
  setenv("QUORBEL_DATA_DIR", datos.c_str(), 1);
  rutas::reubicar_para_pruebas();
  servicio = new sustituto::Servicio();
  servicio->sembrar_demo();
  servicio->iniciar();
  servicio->exportar_entorno();
}

void BM_LlamadaCliente(benchmark::State& state) {
  preparar();
  uex_api::UexClient c(sustituto::PeerUexApi::DEMO_SECRET_KEY,
                       sustituto::PeerUexApi::DEMO_BEARER_TOKEN);
  for (auto _ : state) {
    nlohmann::json r = c._request("GET", "star_systems");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_TransporteDirecto(benchmark::State& state) {
  preparar();
  uex_api::UexClient c(sustituto::PeerUexApi::DEMO_SECRET_KEY,
                       sustituto::PeerUexApi::DEMO_BEARER_TOKEN);
  uex_api::PeticionHttp p;
  p.url = uex_api::base_url() + "/star_systems/";
  p.cabeceras = c._headers();
  auto t = uex_api::transporte_curl();
  for (auto _ : state) {
    auto r = t->enviar(p);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

// The client's own work without the network: a transport that answers at once.
class TransporteInmediato : public uex_api::Transporte {
 public:
  uex_api::RespuestaHttp enviar(const uex_api::PeticionHttp&) override {
    uex_api::RespuestaHttp r;
    r.estado = 200;
    r.cuerpo =
        R"({"status":"ok","http_code":200,"data":[{"id":68,"name":"Stanton","is_available":1}]})";
    return r;
  }
};

void BM_ClienteSinRed(benchmark::State& state) {
  preparar();
  uex_api::UexClient c("k", "t", std::make_shared<TransporteInmediato>());
  for (auto _ : state) {
    nlohmann::json r = c._request("GET", "star_systems");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_TransporteDirecto)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LlamadaCliente)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ClienteSinRed)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0);

BENCHMARK_MAIN();
