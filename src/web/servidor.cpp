#include "web/servidor.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "plataforma/red.h"
#include "web/aplicacion.h"

namespace web {
namespace {

// One thread per connection. cpp-httplib's pool would leave every other request
// waiting behind the windows' long-lived event streams.
class HiloPorConexion : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard<std::mutex> lock(estado_->mu);
      ++estado_->activos;
    }
    std::thread([estado = estado_, fn = std::move(fn)] {
      fn();
      std::lock_guard<std::mutex> lock(estado->mu);
      --estado->activos;
      estado->cv.notify_all();
    }).detach();
  }

  void shutdown() override {
    std::unique_lock<std::mutex> lock(estado_->mu);
    estado_->cv.wait(lock, [this] { return estado_->activos == 0; });
  }

 private:
  // Shared with the threads, which may still unlock it after shutdown() returned.
  struct Estado {
    std::mutex mu;
    std::condition_variable cv;
    int activos = 0;
  };
  std::shared_ptr<Estado> estado_ = std::make_shared<Estado>();
};

}  // namespace

Servidor::Servidor(Aplicacion& app, int espera_keep_alive_s) {
  plataforma::ignorar_sigpipe();
  srv_.new_task_queue = [] { return new HiloPorConexion(); };
  srv_.set_socket_options([this](socket_t sock) {
    plataforma::opciones_socket_escucha(static_cast<std::uintptr_t>(sock));
    socket_ = static_cast<std::intptr_t>(sock);
  });
  srv_.set_tcp_nodelay(true);
  srv_.set_keep_alive_timeout(espera_keep_alive_s);
  srv_.set_keep_alive_max_count(10000);
  app.montar(srv_);
}

Servidor::~Servidor() { parar(); }

bool Servidor::enlazar(const std::string& host, int puerto) {
  if (puerto == 0) {
    puerto_ = srv_.bind_to_any_port(host);
    enlazado_ = puerto_ > 0;
  } else {
    enlazado_ = srv_.bind_to_port(host, puerto);
    if (enlazado_) puerto_ = puerto;
  }
  if (enlazado_ && socket_ >= 0)
    plataforma::ampliar_cola_escucha(static_cast<std::uintptr_t>(socket_));
  return enlazado_;
}

bool Servidor::escuchar() {
  escuchando_ = true;
  if (!enlazado_ || parada_pedida_) {
    terminado_ = true;
    return false;
  }
  const bool ok = srv_.listen_after_bind();
  terminado_ = true;
  return ok;
}

void Servidor::parar() {
  parada_pedida_ = true;
  if (!enlazado_) return;
  // stop() does nothing until the accept loop runs; wait for it (or for
  // escuchar() never to come, when it was not called at all).
  for (int i = 0; i < 2000 && escuchando_ && !terminado_ && !srv_.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  srv_.stop();
}

}  // namespace web
