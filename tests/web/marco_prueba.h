/*
 * Fixture for tests that talk to a running application. SetUp builds the folder and the
 * application but does not listen yet, so a test registers its routes and hooks first and then
 * calls arrancar. That binds the port, tells the application which one it got and runs the accept
 * loop on its own thread. TearDown undoes this in reverse.
 */
#pragma once
// A web application on its own temporary resources folder (the real templates
// plus the test's own), served on an ephemeral loopback port.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "web/aplicacion.h"
#include "web/http_prueba.h"
#include "web/servidor.h"

namespace prueba {

inline void escribir(const std::filesystem::path& p, const std::string& texto) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << texto;
}

class MarcoWeb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running at once apart; a leftover folder of the same
    // name is emptied first.
    raiz_ = std::filesystem::temp_directory_path() /
            ("vantorix-web-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(raiz_);
    std::filesystem::create_directories(raiz_ / "static");
    std::filesystem::copy(std::filesystem::path(VANTORIX_SOURCE_DIR) / "templates",
                          raiz_ / "templates", std::filesystem::copy_options::recursive);
    escribir(raiz_ / "static" / "estilo.css", "body{}");
    escribir(raiz_ / "static" / "naves" / "data" / "_meta.json", "{}");
    // Bait one level above static/: a response holding this text has left the served folder.
    escribir(raiz_ / "secreto.txt", "SECRETO");
    escribir(raiz_ / "templates" / "prueba.html",
             "{{%AUTOESCAPE context=\"HTML\"}}\n<p id=\"v\">{{valor}}</p>"
             "{{#lista}}<i>{{valor}}</i>{{/lista}}{{#no_vacia}}<b>vacia</b>{{/no_vacia}}\n");
    web::OpcionesAplicacion o;
    o.carpeta_plantillas = raiz_ / "templates";
    o.carpeta_static = raiz_ / "static";
    o.clave_sesion = std::string(64, 'k');
    o.limite_cuerpo = 1024;
    app_ = std::make_unique<web::Aplicacion>(o);
  }

  void arrancar() {
    srv_ = std::make_unique<web::Servidor>(*app_, 1);
    ASSERT_TRUE(srv_->enlazar("127.0.0.1", 0));
    // The real port is known only after binding to port 0, and the Host check compares against it.
    app_->fijar_puerto(srv_->puerto());
    hilo_ = std::thread([this] { srv_->escuchar(); });
  }

  void TearDown() override {
    app_->parar();
    if (srv_) srv_->parar();
    if (hilo_.joinable()) hilo_.join();
    // The server holds a reference to the application, so it goes first, once its thread has
    // ended.
    srv_.reset();
    app_.reset();
    std::filesystem::remove_all(raiz_);
  }

  int puerto() const { return srv_->puerto(); }
  std::string origen() const { return "http://localhost:" + std::to_string(puerto()); }

  std::filesystem::path raiz_;
  std::unique_ptr<web::Aplicacion> app_;
  std::unique_ptr<web::Servidor> srv_;
  std::thread hilo_;
};

}  // namespace prueba
