#pragma once
// The one web application of the program, put together: folders, session key,
// frame endpoints, every subsystem's routes and hooks in their order, the
// background threads, and the two listeners (127.0.0.1 and ::1).
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "web/aplicacion.h"
#include "web/servidor.h"

namespace app {

struct OpcionesApp {
  // Application-window mode (QUORBEL_APP_MODE=1): the window watchdog runs.
  bool app_mode = false;
  // Window watchdog: nothing happens during the grace; then every `intervalo`
  // it checks for open windows and ends the process once there has been none for
  // longer than `sin_ventanas`.
  std::chrono::milliseconds gracia{90000};
  std::chrono::milliseconds intervalo{3000};
  std::chrono::milliseconds sin_ventanas{15000};
  // How the watchdog ends the process: at once, exit code 0, no clean-up.
  std::function<void()> terminar;
  // Pause between the events of a keepalive stream.
  std::chrono::milliseconds intervalo_keepalive{2000};
  // Idle kept-alive connections close after this long (also bounds a stop).
  int espera_keep_alive_s = 5;
};

// The options of a real start: QUORBEL_APP_MODE, and QUORBEL_WATCHDOG_MS
// ("<grace>,<interval>,<no-window limit>" in milliseconds) to shorten the
// watchdog for tests.
OpcionesApp opciones_del_entorno();

struct EntradaNavegacion {
  std::string etiqueta;
  std::string url;
  std::string seccion;
};

class Aplicacion {
 public:
  // Loading: application object, session key, folders, frame endpoints, the
  // routes and hooks of every subsystem. Threads start with iniciar_hilos().
  explicit Aplicacion(OpcionesApp opciones = opciones_del_entorno());
  ~Aplicacion();
  Aplicacion(const Aplicacion&) = delete;
  Aplicacion& operator=(const Aplicacion&) = delete;

  web::Aplicacion& web() { return *web_; }
  const OpcionesApp& opciones() const { return opciones_; }
  bool app_mode() const { return opciones_.app_mode; }

  // _keepalive_streams: open keepalive streams, that is, open windows. Read
  // without the lock; changed only under it.
  int ventanas() const { return _keepalive_streams.load(std::memory_order_relaxed); }
  void _sumar_ventana(int delta);

  // _poll_en_curso: one message poll (or after-sync run) at a time.
  std::mutex& _poll_en_curso() { return poll_en_curso_; }

  // The navigation bar of the base layout; each subsystem adds its entries.
  void agregar_navegacion(EntradaNavegacion e) { navegacion_.push_back(std::move(e)); }
  const std::vector<EntradaNavegacion>& navegacion() const { return navegacion_; }

  // Background threads, in their order (the watchdog last, application mode only).
  void iniciar_hilos();

  // Binds 127.0.0.1:`puerto` (0: any free port); false when it fails.
  bool enlazar(int puerto);
  int puerto() const;
  // escuchar_tambien_ipv6: a second listener on ::1 in its own thread; silently
  // nothing when ::1 can't be bound.
  void escuchar_tambien_ipv6(int puerto);
  // Serves on 127.0.0.1 in the calling thread until parar().
  void servir();
  // Tests and benchmarks: servir() in a thread of its own.
  void servir_en_segundo_plano();
  // Ends the streams, the threads and the listeners.
  void parar();

 private:
  void _app_mode_watchdog();

  OpcionesApp opciones_;
  std::unique_ptr<web::Aplicacion> web_;
  std::atomic<int> _keepalive_streams{0};
  std::mutex _keepalive_lock;
  std::mutex poll_en_curso_;
  std::vector<EntradaNavegacion> navegacion_;
  std::unique_ptr<web::Servidor> v4_;
  std::unique_ptr<web::Servidor> v6_;
  std::thread hilo_v4_;
  std::thread hilo_v6_;
  std::vector<std::thread> hilos_;
  std::atomic<bool> parado_{false};
};

}  // namespace app
