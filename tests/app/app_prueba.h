/*
 * Gives each test a data folder named after the process and the test, and an application that
 * exists once arrancar() is called. SetUp redirects the folders first, which leaves the test body
 * free to change opciones_ before starting. TearDown stops and destroys the application before it
 * deletes the folder under it.
 */
#pragma once
// The real application (real templates, real configuration in a fresh data
// folder) on an ephemeral loopback port, with short stream and watchdog times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/aplicacion.h"
#include "rutas/rutas.h"
#include "web/http_prueba.h"

namespace prueba {

class AppEnMarcha : public ::testing::Test {
 protected:
  void SetUp() override {
    datos_ = std::filesystem::temp_directory_path() /
             ("vantorix-app-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(datos_);
    std::filesystem::create_directories(datos_ / "claves");
    setenv("QUORBEL_DATA_DIR", datos_.c_str(), 1);
    setenv("QUORBEL_KEY_DIR", (datos_ / "claves").c_str(), 1);
    // Comes after both setenv calls so that the new locations are the ones picked up.
    rutas::reubicar_para_pruebas();
    opciones_.intervalo_keepalive = std::chrono::milliseconds(200);
    opciones_.espera_keep_alive_s = 1;
  }

  void arrancar() {
    app_ = std::make_unique<app::Aplicacion>(opciones_);
    ASSERT_TRUE(app_->enlazar(0));
    app_->iniciar_hilos();
    app_->servir_en_segundo_plano();
  }

  void TearDown() override {
    // app_ is null when a test never started the application.
    if (app_) app_->parar();
    app_.reset();
    std::filesystem::remove_all(datos_);
  }

  int puerto() const { return app_->puerto(); }

  std::filesystem::path datos_;
  app::OpcionesApp opciones_;
  std::unique_ptr<app::Aplicacion> app_;
};

}  // namespace prueba
