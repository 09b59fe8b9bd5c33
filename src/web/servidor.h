#pragma once
// One listener of the web application: cpp-httplib with one thread per
// connection (event streams held by open windows never hold up other requests)
// and no address-reuse option that would let two copies share a port.
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace web {

class Aplicacion;

class Servidor {
 public:
  // `espera_keep_alive_s`: how long an idle kept-alive connection stays open;
  // stopping the server waits at most this long for idle connections.
  explicit Servidor(Aplicacion& app, int espera_keep_alive_s = 5);
  ~Servidor();
  Servidor(const Servidor&) = delete;
  Servidor& operator=(const Servidor&) = delete;

  // Binds `host` (127.0.0.1 or ::1) and `puerto` (0: any free port). False when
  // the bind fails. Connections queue from here on, before escuchar().
  bool enlazar(const std::string& host, int puerto);
  int puerto() const { return puerto_; }

  // Serves until parar(). Returns false when it could not serve.
  bool escuchar();
  // Safe from any thread, also before escuchar() has begun.
  void parar();

 private:
  httplib::Server srv_;
  int puerto_ = 0;
  std::intptr_t socket_ = -1;  // the listening socket, seen in the options callback
  std::atomic<bool> enlazado_{false};
  std::atomic<bool> escuchando_{false};
  std::atomic<bool> terminado_{false};
  std::atomic<bool> parada_pedida_{false};
};

}  // namespace web
