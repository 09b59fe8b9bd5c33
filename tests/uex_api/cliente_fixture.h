/*
 * Runs the UEX client against substitute servers while keeping its time, files and shared state
 * under the test's control. SetUp points the data folder and service addresses at private ones,
 * then installs the fake clock and resets the failover and activity state, which outlives a single
 * client. Clients from cliente() send through TransporteAnotador, which forwards to libcurl and
 * keeps each request with its outcome. Tests script faults on servicio_, move reloj_, and read the
 * recorded attempts back, often as base numbers.
 */
#pragma once
// Shared set-up of the UEX client tests: the substitute services on loopback, a
// fresh data folder, a fake clock, and a transport wrapper that records every
// attempt the client makes (request and outcome) on top of real libcurl.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "peers/uex_api.h"
#include "rutas/rutas.h"
#include "sustituto.h"
#include "uex_api/actividad.h"
#include "uex_api/cliente.h"
#include "uex_api/reloj.h"
#include "uex_api/transporte.h"

namespace prueba_uex {

using nlohmann::json;
using sustituto::Fallo;
using sustituto::PeerUexApi;
using H = hosts::Servicio;
namespace fs = std::filesystem;

enum class Resultado { Respuesta, Conexion, TiempoLectura, Otro };

struct Intento {
  uex_api::PeticionHttp peticion;
  Resultado resultado;
};

// Passes every request to libcurl and notes what happened.
class TransporteAnotador : public uex_api::Transporte {
 public:
  // The lock is taken only in anotar, so it is not held during the network call.
  uex_api::RespuestaHttp enviar(const uex_api::PeticionHttp& p) override {
    try {
      auto r = uex_api::transporte_curl()->enviar(p);
      anotar(p, Resultado::Respuesta);
      return r;
    } catch (const uex_api::TransporteError& e) {
      anotar(p, e.es_conexion()         ? Resultado::Conexion
                : e.es_tiempo_lectura() ? Resultado::TiempoLectura
                                        : Resultado::Otro);
      // Rethrows the same exception, because the client's failover depends on its kind.
      throw;
    }
  }
  // Returns a copy made under the lock, so later calls cannot change what a test is looking at.
  std::vector<Intento> intentos() const {
    std::lock_guard<std::mutex> lock(mu_);
    return intentos_;
  }
  void olvidar() {
    std::lock_guard<std::mutex> lock(mu_);
    intentos_.clear();
  }

 private:
  void anotar(const uex_api::PeticionHttp& p, Resultado r) {
    std::lock_guard<std::mutex> lock(mu_);
    intentos_.push_back({p, r});
  }
  mutable std::mutex mu_;
  std::vector<Intento> intentos_;
};

class ClienteUexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> n{0};
    // Process id plus counter keeps folders apart between tests and between test programs running
    // at once.
    datos_ = fs::temp_directory_path() /
             ("vantorix-uex-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    fs::remove_all(datos_);
    fs::create_directories(datos_);
    // Must be set before the paths are relocated on the next line.
    setenv("QUORBEL_DATA_DIR", datos_.c_str(), 1);
    rutas::reubicar_para_pruebas();
    servicio_.iniciar();
    servicio_.exportar_entorno();
    peer_ = servicio_.peer<PeerUexApi>();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use peer_
    // unchecked.
    ASSERT_NE(peer_, nullptr);
    reloj_ = std::make_shared<uex_api::RelojFalso>(1700000000.0);
    uex_api::fijar_reloj(reloj_);
    uex_api::reiniciar_bases_para_pruebas();
    uex_api::reiniciar_actividad_para_pruebas();
    anotador_ = std::make_shared<TransporteAnotador>();
  }
  void TearDown() override {
    uex_api::fijar_reloj(nullptr);
    uex_api::reiniciar_bases_para_pruebas();
    servicio_.parar();
    std::error_code ec;
    // The error_code overload does not throw if the folder cannot be removed.
    fs::remove_all(datos_, ec);
  }

  uex_api::UexClient cliente() const {
    return uex_api::UexClient(PeerUexApi::DEMO_SECRET_KEY, PeerUexApi::DEMO_BEARER_TOKEN,
                              anotador_);
  }
  // The base host (1, 2 or 3) each attempt went to, in order.
  std::vector<int> bases_intentadas() const {
    std::vector<int> r;
    for (const auto& i : anotador_->intentos()) r.push_back(base_de(i.peticion.url));
    return r;
  }
  int base_de(const std::string& url) const {
    for (int b = 0; b < 3; ++b)
      if (url.rfind(uex_api::base_urls()[static_cast<size_t>(b)], 0) == 0) return b + 1;
    // Zero marks an address outside the three bases, such as one on an unexpected host.
    return 0;
  }
  // Every API base refuses connections.
  void todas_caidas() {
    servicio_.programar(H::UexApi1, Fallo::rechazar());
    servicio_.programar(H::UexApi2, Fallo::rechazar());
    servicio_.programar(H::UexWeb, Fallo::rechazar());
  }

  fs::path datos_;
  sustituto::Servicio servicio_;
  PeerUexApi* peer_ = nullptr;
  std::shared_ptr<uex_api::RelojFalso> reloj_;
  std::shared_ptr<TransporteAnotador> anotador_;
};

}  // namespace prueba_uex
