#pragma once
// The web application object: one declarative route table, the before- and
// after-request hooks that other modules add to, the context processors of
// every page, the session with flash messages and CSRF token, the security
// checks every request passes, and the Spanish error pages.
//
// A request travels: Host check -> (POST/PUT/PATCH/DELETE) Origin + CSRF check ->
// before hooks in registration order (one that answers ends it) -> route ->
// handler -> after hooks in reverse registration order (these run on every
// response: refusals, gate redirects, 404, 500 and body-size refusals too).
//
// Everything is registered while loading, before the first request is served.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "web/plantillas.h"
#include "web/sesion.h"

namespace web {

using json = nlohmann::ordered_json;

class Aplicacion;
struct Ruta;

// One request as handlers and hooks see it.
struct Contexto {
  Contexto(const httplib::Request& r, httplib::Response& s, Aplicacion& a)
      : req(r), res(s), app(a) {}

  const httplib::Request& req;
  httplib::Response& res;
  Aplicacion& app;
  const Ruta* ruta = nullptr;                     // nothing when no route matched
  std::map<std::string, std::string> parametros;  // :name segments and the * tail

  // The session, read from the cookie on first use (a request that never uses
  // it, such as a static file or /api/ping, costs no cookie work); a missing or
  // badly signed cookie starts a new session with a fresh CSRF token.
  Sesion& sesion();
  bool sesion_cargada() const { return sesion_.has_value(); }

  // A route parameter, or "".
  std::string parametro(const std::string& nombre) const;
  // A form field (urlencoded or multipart) or query parameter, or "".
  std::string campo(const std::string& nombre) const;

  void flash(const std::string& categoria, const std::string& mensaje);
  std::vector<Flash> tomar_flashes();

  // A redirect with a small HTML body (text/html, so it is never cached).
  void redirigir(const std::string& destino, int estado = 302);
  void responder_json(const json& cuerpo, int estado = 200);
  // A page rendered through the base layout, with the context processors'
  // values, the flash messages (consumed), csrf_token and the handler's `datos`
  // (which win over the processors').
  void pagina(const std::string& plantilla, json datos = json::object(), int estado = 200);

 private:
  std::optional<Sesion> sesion_;
};

using Manejador = std::function<void(Contexto&)>;
// Answers (fills ctx.res) and returns true to end the request; false lets it go on.
using HookAntes = std::function<bool(Contexto&)>;
using HookDespues = std::function<void(const httplib::Request&, httplib::Response&)>;
// Adds values to the context of every rendered page.
using ProcesadorContexto = std::function<void(Contexto&, json&)>;

// A row of the route table. The pattern is split on '/': a segment ":name"
// captures one segment, a last segment "*" captures the rest (parameter "*").
struct Ruta {
  std::string metodo;   // GET (answers HEAD too), POST, PUT, PATCH, DELETE
  std::string patron;   // "/api/ping", "/anuncios/:id", "/static/*"
  std::string seccion;  // section key the route belongs to, "" for none
  bool cambia_estado = false;
  Manejador manejador;
};

struct OpcionesAplicacion {
  std::filesystem::path carpeta_plantillas;
  std::filesystem::path carpeta_static;
  std::string clave_sesion;                    // HMAC key of the session cookie
  size_t limite_cuerpo = 64u * 1024u * 1024u;  // larger request bodies get 413
  bool recargar_plantillas = false;            // development: re-read edited templates
  std::string layout = "base.html";
};

class Aplicacion {
 public:
  explicit Aplicacion(OpcionesAplicacion opciones);
  ~Aplicacion();
  Aplicacion(const Aplicacion&) = delete;
  Aplicacion& operator=(const Aplicacion&) = delete;

  // Route table.
  void ruta(Ruta r);
  void get(const std::string& patron, Manejador m, const std::string& seccion = "");
  void post(const std::string& patron, Manejador m, const std::string& seccion = "");
  const std::vector<Ruta>& rutas() const { return rutas_; }

  // Hooks and processors, named so the order can be seen and tested.
  void antes(const std::string& nombre, HookAntes hook);
  void despues(const std::string& nombre, HookDespues hook);
  void procesador_contexto(const std::string& nombre, ProcesadorContexto p);
  std::vector<std::string> hooks_antes() const;
  std::vector<std::string> hooks_despues() const;  // in the order they run

  // Installs the whole pipeline on a server (each listener gets its own server).
  void montar(httplib::Server& srv);

  // The port the listeners serve on: part of the allowed Host and Origin values.
  void fijar_puerto(int puerto) { puerto_ = puerto; }
  int puerto() const { return puerto_; }

  const Plantillas& plantillas() const { return *plantillas_; }
  const OpcionesAplicacion& opciones() const { return opciones_; }

  // Renders the page context (processors + datos) through the layout.
  std::string renderizar_pagina(Contexto& ctx, const std::string& plantilla, json datos);

  // Long-lived handlers (event streams, loops) wait here: false once the
  // application is stopping, so they end promptly.
  bool esperar(std::chrono::milliseconds tiempo);
  void parar();
  bool parando() const { return parando_; }

  // The full pipeline for one request (what the mounted servers call).
  void atender(const httplib::Request& req, httplib::Response& res);

 private:
  bool host_permitido(const httplib::Request& req) const;
  bool origen_propio(const httplib::Request& req) const;
  const Ruta* buscar_ruta(const httplib::Request& req, std::map<std::string, std::string>& p,
                          bool& otro_metodo) const;
  friend struct Contexto;
  Sesion cargar_sesion(const httplib::Request& req) const;
  void guardar_sesion(Contexto& ctx);
  void pagina_de_error(const httplib::Request& req, httplib::Response& res);
  void servir_static(Contexto& ctx);

  OpcionesAplicacion opciones_;
  std::unique_ptr<Plantillas> plantillas_;
  std::vector<Ruta> rutas_;
  std::vector<std::pair<std::string, HookAntes>> antes_;
  std::vector<std::pair<std::string, HookDespues>> despues_;
  std::vector<std::pair<std::string, ProcesadorContexto>> procesadores_;
  std::atomic<int> puerto_{0};
  std::atomic<bool> parando_{false};
  std::mutex mu_parada_;
  std::condition_variable cv_parada_;
};

// Spanish texts of the refusals, shared with the tests.
inline constexpr const char* MSG_HOST_AJENO = "Petición rechazada: el anfitrión no es VANTORIX.";
inline constexpr const char* MSG_ORIGEN_AJENO =
    "Petición rechazada: no viene de una página de VANTORIX.";
inline constexpr const char* MSG_CSRF =
    "Petición rechazada: el formulario ha caducado. Recarga la página e inténtalo de nuevo.";

}  // namespace web
