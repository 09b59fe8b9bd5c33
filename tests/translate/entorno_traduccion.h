/*
 * Starts the substitute translators, points the environment at them and builds the translator
 * under test. Its options hold callbacks that read the fixture's own fields, so a test changes the
 * service or the time in place. Calls then go through the translator to the substitutes, and tests
 * compare the returned entry with the call counts and the cache file. As the callbacks capture
 * this, a translator must not be used after the fixture is gone.
 */
#pragma once
// Shared set-up of the translation tests: a fresh data folder, the substitute
// translators on loopback, and a translator with a fake clock and settings the
// test can change at any moment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "comun/carpeta_temporal.h"
#include "peers/traductores.h"
#include "rutas/rutas.h"
#include "sustituto.h"
#include "translate/http.h"
#include "translate/traductor.h"

namespace prueba {

namespace fs = std::filesystem;
using hosts::Servicio;

inline const std::string EN = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7";  // 🇬🇧
inline const std::string ES = "\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8";  // 🇪🇸

class EntornoTraduccion : public ::testing::Test {
 protected:
  void SetUp() override {
    usar_como_datos(carpeta);
    s.iniciar();
    s.exportar_entorno();
    peer = s.peer<sustituto::Traductores>();
    ASSERT_NE(peer, nullptr);
    t = nuevo_traductor();
  }
  void TearDown() override {
    // The translator goes while the servers and the fields read by its callbacks still exist.
    t.reset();
    translate::cerrar_conexiones();
    s.parar();
  }

  std::unique_ptr<translate::Traductor> nuevo_traductor(int espera_ms = 8000) {
    translate::Opciones o;
    // Copies under the mutex that elegir takes, so a change also reaches translators built
    // earlier.
    o.ajustes = [this] {
      std::lock_guard<std::mutex> lock(mu);
      return ajustes;
    };
    o.reloj = [this] { return ahora.load(); };
    o.espera_ms = espera_ms;
    return std::make_unique<translate::Traductor>(o);
  }

  void elegir(const std::string& proveedor, const std::string& clave = "") {
    std::lock_guard<std::mutex> lock(mu);
    ajustes = {proveedor, clave};
  }

  fs::path archivo_cache() const { return carpeta / "cache" / "translations.json"; }

  nlohmann::json leer_cache() const {
    std::ifstream in(archivo_cache(), std::ios::binary);
    std::stringstream todo;
    todo << in.rdbuf();
    // With exceptions off, bad content yields a discarded value, for which is_object() is false.
    return nlohmann::json::parse(todo.str(), nullptr, false);
  }

  void sembrar_cache(const nlohmann::json& j) const {
    fs::create_directories(archivo_cache().parent_path());
    std::ofstream(archivo_cache(), std::ios::binary) << j.dump();
  }

  size_t llamadas(Servicio h) const { return s.contar(h); }

  CarpetaTemporal temporal{"translate"};
  // Must follow temporal, because members are initialised in order of declaration.
  const fs::path carpeta = temporal.ruta();
  sustituto::Servicio s;
  sustituto::Traductores* peer = nullptr;
  std::mutex mu;
  translate::Ajustes ajustes{"google", ""};
  std::atomic<int64_t> ahora{1'700'000'000};
  std::unique_ptr<translate::Traductor> t;
};

}  // namespace prueba
