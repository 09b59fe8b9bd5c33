/*
 * Points the storage code at temporary folders before each test and gives tests direct access to
 * the config.json inside them. SetUp redirects the paths first, so storage calls and these helpers
 * work on the same file. The helpers go around the storage code, which lets a test plant broken
 * contents and compare exact text.
 */
#pragma once
// A fresh data folder and a fresh per-user key folder for each configuration test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "comun/carpeta_temporal.h"
#include "rutas/rutas.h"
#include "storage/config.h"

namespace fs = std::filesystem;
using nlohmann::ordered_json;

class ConfigPrueba : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the environment would change the org_url default, so it is cleared
    // before anything loads.
    unsetenv("QUORBEL_URL_ORG");
    prueba::usar_como_datos(datos_, claves_);
    ASSERT_EQ(storage::CONFIG_PATH(), datos_ / "config.json");
  }

  // The key folder of "another user": same data, another secret.
  void usar_claves(const fs::path& carpeta) { setenv("QUORBEL_KEY_DIR", carpeta.c_str(), 1); }

  std::string leer_crudo() const {
    std::ifstream f(datos_ / "config.json", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  void escribir_crudo(const std::string& texto) const {
    std::ofstream f(datos_ / "config.json", std::ios::binary | std::ios::trunc);
    f << texto;
  }
  void escribir_json(const ordered_json& j) const { escribir_crudo(j.dump(2)); }
  ordered_json leer_json() const { return ordered_json::parse(leer_crudo()); }

  std::set<std::string> archivos_en_datos() const {
    std::set<std::string> nombres;
    for (const auto& e : fs::directory_iterator(datos_)) nombres.insert(e.path().filename());
    return nombres;
  }

  // Declaration order matters here: members are initialized from top to bottom, and each path
  // below is built from one above it.
  prueba::CarpetaTemporal temporal_{"config"};
  const fs::path raiz_ = temporal_.ruta();
  const fs::path datos_ = raiz_ / "datos";
  const fs::path claves_ = raiz_ / "claves";
};
