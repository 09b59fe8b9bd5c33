#include "app/aplicacion.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <sstream>

#include "app/carpetas.h"
#include "app/subsistemas.h"
#include "rutas/rutas.h"
#include "storage/config.h"
#include "storage/db.h"

namespace app {

OpcionesApp opciones_del_entorno() {
  OpcionesApp o;
  const char* modo = std::getenv("QUORBEL_APP_MODE");
  o.app_mode = modo != nullptr && std::string(modo) == "1";
  if (const char* w = std::getenv("QUORBEL_WATCHDOG_MS"); w != nullptr && *w != '\0') {
    std::stringstream ss(w);
    std::string parte;
    std::vector<long long> v;
    while (std::getline(ss, parte, ',')) v.push_back(std::atoll(parte.c_str()));
    if (v.size() == 3 && v[0] >= 0 && v[1] > 0 && v[2] >= 0) {
      o.gracia = std::chrono::milliseconds(v[0]);
      o.intervalo = std::chrono::milliseconds(v[1]);
      o.sin_ventanas = std::chrono::milliseconds(v[2]);
    } else {
      spdlog::warn("QUORBEL_WATCHDOG_MS no válido ({}); se usan los tiempos normales", w);
    }
  }
  return o;
}

Aplicacion::Aplicacion(OpcionesApp opciones) : opciones_(std::move(opciones)) {
  if (!opciones_.terminar) opciones_.terminar = [] { std::_Exit(0); };
  // 1. The application object with its folders and session key.
  web::OpcionesAplicacion w;
  w.carpeta_plantillas = rutas::recursos() / "templates";
  w.carpeta_static = rutas::recursos() / "static";
  w.clave_sesion = storage::clave_sesion();
  w.recargar_plantillas = !rutas::congelado();
  web_ = std::make_unique<web::Aplicacion>(std::move(w));
  // 2. The frame: the cache-header hook, its endpoints, the folders made at load.
  registrar_marco(*this);
  crear_carpetas_de_carga();
  // 3. Every other subsystem's pages, endpoints and hooks.
  registrar_contexto_pagina(*this);
  registrar_inicio(*this);
  registrar_uex(*this);
  registrar_traduccion(*this);
  registrar_hooks_peticion(*this);
}

Aplicacion::~Aplicacion() { parar(); }

void Aplicacion::_sumar_ventana(int delta) {
  std::lock_guard<std::mutex> lock(_keepalive_lock);
  _keepalive_streams.fetch_add(delta, std::memory_order_relaxed);
}

void Aplicacion::iniciar_hilos() {
  // Later subsystems start theirs here, in this order: auto-republish loop,
  // catalogue warm-up, message poll, organisation sync, start-up update check.
  if (opciones_.app_mode) hilos_.emplace_back([this] { _app_mode_watchdog(); });
}

bool Aplicacion::enlazar(int puerto) {
  v4_ = std::make_unique<web::Servidor>(*web_, opciones_.espera_keep_alive_s);
  if (!v4_->enlazar("127.0.0.1", puerto)) {
    v4_.reset();
    return false;
  }
  web_->fijar_puerto(v4_->puerto());
  return true;
}

int Aplicacion::puerto() const { return v4_ ? v4_->puerto() : 0; }

void Aplicacion::escuchar_tambien_ipv6(int puerto) {
  auto v6 = std::make_unique<web::Servidor>(*web_, opciones_.espera_keep_alive_s);
  if (!v6->enlazar("::1", puerto)) return;  // no IPv6 here, or the port is taken there
  v6_ = std::move(v6);
  hilo_v6_ = std::thread([this] { v6_->escuchar(); });
}

void Aplicacion::servir() {
  if (v4_) v4_->escuchar();
}

void Aplicacion::servir_en_segundo_plano() {
  hilo_v4_ = std::thread([this] { servir(); });
}

void Aplicacion::parar() {
  if (parado_.exchange(true)) return;
  web_->parar();  // streams and loops see it at once
  if (v4_) v4_->parar();
  if (v6_) v6_->parar();
  if (hilo_v4_.joinable()) hilo_v4_.join();
  if (hilo_v6_.joinable()) hilo_v6_.join();
  for (auto& h : hilos_) {
    if (h.joinable()) h.join();
  }
  // With no operation left, the database's write-ahead log goes into the file.
  storage::cerrar_conexion_guardiana();
}

}  // namespace app
