/*
 * Runs one loopback HTTP server per host and wraps peer-supplied routes with scripted faults and a
 * request log. A request first meets the pre-routing hook, where a matching fault may answer it;
 * otherwise a control or peer route does, and the post-routing hook logs it. Each host's mutex
 * guards its fault list, log and stall generation, which connection threads share with callers.
 * Peer factories must be registered before a Servicio is constructed, and addresses are usable
 * only once iniciar has assigned ports.
 */
#include "sustituto.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <condition_variable>
#include <cstdlib>
#include <list>
#include <sstream>

namespace sustituto {

namespace {

// The function-local static is built on first use, so registrations running during static
// initialisation can arrive from any translation unit in any order.
std::vector<FabricaPeer>& fabricas() {
  static std::vector<FabricaPeer> lista;
  return lista;
}

// One thread per connection: a stalled request must never hold up the others.
class HiloPorConexion : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      // Counted before the thread exists, so shutdown cannot see zero while an accepted connection
      // is still waiting to run.
      std::lock_guard<std::mutex> lock(mu_);
      ++activos_;
    }
    std::thread([this, fn = std::move(fn)] {
      fn();
      std::lock_guard<std::mutex> lock(mu_);
      // Notifying with mu_ held keeps shutdown from returning, and the queue from being destroyed,
      // until the notification is done.
      if (--activos_ == 0) cv_.notify_all();
    }).detach();
  }
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mu_);
    // The threads are detached, so this count is the only way to wait for them. A stalled request
    // would block here, which is why detener wakes stalls before stopping the server.
    cv_.wait(lock, [this] { return activos_ == 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int activos_ = 0;
};

// Set while a fault answers, so the request is not logged a second time.
thread_local bool respondido_por_fallo = false;

}  // namespace

RegistroPeer::RegistroPeer(FabricaPeer fabrica) { fabricas().push_back(std::move(fabrica)); }

Fallo Fallo::html_502() {
  Fallo f;
  f.estado = 502;
  f.tipo_contenido = "text/html";
  f.cuerpo =
      "<html><head><title>502 Bad Gateway</title></head><body><h1>502 Bad Gateway</h1>"
      "</body></html>";
  return f;
}

Fallo Fallo::json_status(int estado, const json& cuerpo) {
  Fallo f;
  f.estado = estado;
  f.cuerpo = cuerpo.dump();
  return f;
}

// The type picks a set of defaults and the other keys then override them:
// {"tipo":"html_502","estado":503} sends the HTML page with status 503. An unknown type behaves as
// "responder". A key holding the wrong JSON type makes value() throw.
Fallo Fallo::desde_json(const json& j) {
  Fallo f;
  std::string tipo = j.value("tipo", "responder");
  if (tipo == "rechazar") {
    f = rechazar();
  } else if (tipo == "silencio") {
    f = silencio();
  } else if (tipo == "html_502") {
    f = html_502();
  }
  f.ruta = j.value("ruta", "");
  f.metodo = j.value("metodo", "");
  f.veces = j.value("veces", -1);
  f.estado = j.value("estado", f.estado);
  if (j.contains("cuerpo")) {
    // A JSON string is sent as its bare text, without quotes; any other value is serialised, so
    // {"a":1} becomes the text {"a":1}.
    f.cuerpo = j["cuerpo"].is_string() ? j["cuerpo"].get<std::string>() : j["cuerpo"].dump();
  }
  f.tipo_contenido = j.value("tipo_contenido", f.tipo_contenido);
  f.espera_ms = j.value("espera_ms", f.espera_ms);
  return f;
}

json Peticion::a_json() const {
  json cab = json::object();
  // A JSON object holds one value per key, so for a repeated header the last one iterated wins.
  for (const auto& [k, v] : cabeceras) cab[k] = v;
  return {{"metodo", metodo},
          {"ruta", ruta},
          {"consulta", consulta},
          {"cabeceras", cab},
          {"cuerpo", cuerpo}};
}

// The lookup is case-sensitive, unlike HTTP header names: "Accept" does not find "accept".
std::string Peticion::cabecera(const std::string& nombre) const {
  auto it = cabeceras.find(nombre);
  return it == cabeceras.end() ? "" : it->second;
}

struct Servicio::Anfitrion {
  hosts::Servicio servicio;
  int puerto = 0;
  std::unique_ptr<httplib::Server> srv;
  std::thread hilo;
  // True while a refusal fault keeps the server down; limpiar_fallos reads it to know that the
  // host must be started again.
  bool rechazando = false;

  mutable std::mutex mu;
  std::vector<Fallo> fallos;
  std::vector<Peticion> log;
  std::condition_variable despertar;  // ends stalls early on stop or clear
  // Raised under mu whenever stalls must end. A waiting request compares it with the value it saw
  // on entry, so a spurious wake-up does not cut the stall short.
  unsigned generacion = 0;
};

Servicio::Servicio() {
  for (auto& f : fabricas()) peers_.push_back(f(*this));
  for (const auto& d : hosts::todos()) {
    auto a = std::make_unique<Anfitrion>();
    a->servicio = d.servicio;
    anfitriones_.push_back(std::move(a));
  }
}

Servicio::~Servicio() { parar(); }

static Peticion copiar(const httplib::Request& req, bool con_cuerpo) {
  Peticion p;
  p.metodo = req.method;
  p.ruta = req.path;
  // The query is cut from the raw target, so escapes survive: "/x?q=a%20b" gives "q=a%20b".
  auto q = req.target.find('?');
  if (q != std::string::npos) p.consulta = req.target.substr(q + 1);
  for (const auto& [k, v] : req.headers) p.cabeceras.emplace(k, v);
  if (con_cuerpo) p.cuerpo = req.body;
  return p;
}

// The first matching fault in programming order wins. With A (veces 1) queued before B (veces -1),
// both matching, the first request gets A and later ones get B.
bool Servicio::aplicar_fallo(Anfitrion& a, const httplib::Request& req, httplib::Response& res) {
  std::unique_lock<std::mutex> lock(a.mu);
  for (auto it = a.fallos.begin(); it != a.fallos.end(); ++it) {
    Fallo& f = *it;
    if (f.tipo == Fallo::Tipo::Rechazar) continue;
    if (!f.ruta.empty() && req.path.rfind(f.ruta, 0) != 0) continue;
    if (!f.metodo.empty() && f.metodo != req.method) continue;
    // Copied because the entry may be erased on the next line, or cleared by another thread while
    // the wait below has the lock released.
    Fallo copia = f;
    // A count of 2 drops to 1 and stays, then reaches 0 on the second match and is removed.
    // Negative counts are never decremented.
    if (f.veces > 0 && --f.veces == 0) a.fallos.erase(it);
    // Logged before the stall, so a test can see the request while it is still hanging. The body
    // is left out because pre-routing runs before it is read.
    a.log.push_back(copiar(req, false));
    respondido_por_fallo = true;
    unsigned gen = a.generacion;
    if (copia.espera_ms > 0) {
      a.despertar.wait_for(lock, std::chrono::milliseconds(copia.espera_ms),
                           [&] { return a.generacion != gen; });
    }
    if (copia.tipo == Fallo::Tipo::Silencio) {
      res.status = 504;
      res.set_header("Connection", "close");
      return true;
    }
    res.status = copia.estado;
    res.set_content(copia.cuerpo, copia.tipo_contenido.c_str());
    return true;
  }
  return false;
}

void Servicio::montar_control(Anfitrion& a, httplib::Server& srv) {
  // Control endpoints on every host: /_control/...  The host named in the body or
  // query (?host=uex_api1) is the one acted on; without it, this host.
  auto elegir = [this, &a](const std::string& nombre) -> Anfitrion& {
    // An empty or unknown name matches nothing and falls back to the host that received the call.
    for (const auto& d : hosts::todos())
      if (d.nombre == nombre) return *anfitriones_.at(static_cast<size_t>(d.servicio));
    return a;
  };
  srv.Post("/_control/fallos", [this, elegir](const httplib::Request& req, httplib::Response& res) {
    // With exceptions turned off, malformed JSON yields a discarded value, which is answered with
    // 400.
    json j = json::parse(req.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
      res.status = 400;
      return;
    }
    Anfitrion& destino = elegir(j.value("host", ""));
    programar(destino.servicio, Fallo::desde_json(j));
    res.set_content(R"({"ok":true})", "application/json");
  });
  // Without a host this clears the faults of every host, whereas the other host-aware endpoints
  // fall back to the receiving one.
  srv.Delete("/_control/fallos",
             [this, elegir](const httplib::Request& req, httplib::Response& res) {
               std::string h = req.get_param_value("host");
               if (h.empty())
                 limpiar_fallos();
               else
                 limpiar_fallos(elegir(h).servicio);
               res.set_content(R"({"ok":true})", "application/json");
             });
  srv.Get("/_control/peticiones",
          [this, elegir](const httplib::Request& req, httplib::Response& res) {
            json lista = json::array();
            for (const auto& p : peticiones(elegir(req.get_param_value("host")).servicio))
              lista.push_back(p.a_json());
            res.set_content(lista.dump(), "application/json");
          });
  srv.Post("/_control/reiniciar", [this](const httplib::Request&, httplib::Response& res) {
    reiniciar();
    res.set_content(R"({"ok":true})", "application/json");
  });
}

// Builds a fresh server each time, since detener destroys the old one; hooks and routes must
// therefore all be mounted again here.
void Servicio::arrancar(Anfitrion& a) {
  a.srv = std::make_unique<httplib::Server>();
  httplib::Server& srv = *a.srv;
  srv.new_task_queue = [] { return new HiloPorConexion(); };
  // An idle keep-alive connection occupies its thread until this timeout, so a short one keeps
  // stopping quick.
  srv.set_keep_alive_timeout(1);
  srv.set_payload_max_length(64 * 1024 * 1024);
  // The library listens with a backlog of 5, which drops connections under a burst
  // of parallel clients; remember the socket and widen its backlog once bound.
  auto escucha = std::make_shared<socket_t>(INVALID_SOCKET);
  // The server stores this callback beyond the end of this function, hence the shared pointer for
  // the captured socket.
  srv.set_socket_options([escucha](socket_t sock) {
    *escucha = sock;
    int si = 1;
    // Lets a restarted host bind its old port again while earlier connections linger in TIME_WAIT.
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &si, sizeof(si));
    // Inherited by accepted sockets: without it a reused keep-alive connection
    // waits ~40 ms per answer (Nagle against the client's delayed ACK).
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &si, sizeof(si));
  });
  srv.set_pre_routing_handler([this, &a](const httplib::Request& req, httplib::Response& res) {
    // Control calls bypass faults, so a fault matching every path cannot block the request that
    // clears it.
    if (req.path.rfind("/_control/", 0) == 0) return httplib::Server::HandlerResponse::Unhandled;
    return aplicar_fallo(a, req, res) ? httplib::Server::HandlerResponse::Handled
                                      : httplib::Server::HandlerResponse::Unhandled;
  });
  srv.set_post_routing_handler([&a](const httplib::Request& req, httplib::Response&) {
    if (req.path.rfind("/_control/", 0) == 0) return;
    if (respondido_por_fallo) {
      // The flag belongs to the thread, which serves every request of a keep-alive connection;
      // left set, it would hide the next request from the log.
      respondido_por_fallo = false;  // logged already, when the fault answered
      return;
    }
    std::lock_guard<std::mutex> lock(a.mu);
    a.log.push_back(copiar(req, true));
  });
  // Mounted before the peers because handlers are tried in registration order, so a broad peer
  // pattern cannot capture the control paths.
  montar_control(a, srv);
  for (auto& p : peers_) {
    for (auto h : p->anfitriones())
      if (h == a.servicio) p->montar(h, srv);
  }
  // The chosen port is kept in the host, so a restart binds the same one and addresses already
  // handed out stay valid.
  if (a.puerto == 0) {
    a.puerto = srv.bind_to_any_port("127.0.0.1");
  } else if (!srv.bind_to_port("127.0.0.1", a.puerto)) {
    throw std::runtime_error("no se pudo abrir el puerto " + std::to_string(a.puerto));
  }
  if (a.puerto <= 0) throw std::runtime_error("no se pudo abrir un puerto");
  // Calling listen again on a socket that is already listening just updates its backlog.
  if (*escucha != INVALID_SOCKET) ::listen(*escucha, SOMAXCONN);
  // The thread borrows the server by reference, so detener must join it before destroying the
  // server. The loop below returns only once the server is running.
  a.hilo = std::thread([&srv] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Servicio::detener(Anfitrion& a) {
  if (!a.srv) return;
  {
    // Stalls are released before stop and join; otherwise the join could wait out a whole stall,
    // 120000 ms by default. Port, faults and log outlive the stop.
    std::lock_guard<std::mutex> lock(a.mu);
    ++a.generacion;
  }
  a.despertar.notify_all();
  a.srv->stop();
  if (a.hilo.joinable()) a.hilo.join();
  a.srv.reset();
}

void Servicio::iniciar(int puerto_base) {
  // The exchange makes a repeated start do nothing. With a base of 40000, host 0 gets 40000 and
  // host 1 gets 40001.
  if (iniciado_.exchange(true)) return;
  for (size_t i = 0; i < anfitriones_.size(); ++i) {
    if (puerto_base > 0) anfitriones_[i]->puerto = puerto_base + static_cast<int>(i);
    arrancar(*anfitriones_[i]);
  }
}

void Servicio::parar() {
  if (!iniciado_.exchange(false)) return;
  for (auto& a : anfitriones_) detener(*a);
}

int Servicio::puerto(hosts::Servicio h) const {
  return anfitriones_.at(static_cast<size_t>(h))->puerto;
}

std::string Servicio::raiz(hosts::Servicio h) const {
  return "http://127.0.0.1:" + std::to_string(puerto(h));
}

// Requests sent to the UexApi3 address arrive at UexWeb, so their faults must be programmed, and
// their log read, on UexWeb.
std::string Servicio::url(hosts::Servicio h) const {
  switch (h) {
    case hosts::Servicio::UexApi1:
    case hosts::Servicio::UexApi2:
      return raiz(h) + "/2.0";
    case hosts::Servicio::UexApi3:
      // The website's own API base lives on the website host.
      return raiz(hosts::Servicio::UexWeb) + "/api/2.0";
    default:
      return raiz(h);
  }
}

// Call it after iniciar, when the ports are known. Existing values are overwritten, and child
// processes started later inherit the new ones.
void Servicio::exportar_entorno() const {
  for (const auto& d : hosts::todos())
    setenv(std::string(d.variable).c_str(), url(d.servicio).c_str(), 1);
}

std::string Servicio::entorno_como_texto() const {
  std::ostringstream out;
  for (const auto& d : hosts::todos()) out << d.variable << '=' << url(d.servicio) << '\n';
  return out.str();
}

void Servicio::programar(hosts::Servicio h, Fallo f) {
  Anfitrion& a = *anfitriones_.at(static_cast<size_t>(h));
  // A refusal acts on the whole host at once: ruta, metodo and veces are ignored, nothing is
  // queued, and it lasts until limpiar_fallos.
  if (f.tipo == Fallo::Tipo::Rechazar) {
    if (!a.rechazando && iniciado_) {
      detener(a);
      a.rechazando = true;
    }
    return;
  }
  std::lock_guard<std::mutex> lock(a.mu);
  a.fallos.push_back(std::move(f));
}

void Servicio::limpiar_fallos(hosts::Servicio h) {
  Anfitrion& a = *anfitriones_.at(static_cast<size_t>(h));
  {
    std::lock_guard<std::mutex> lock(a.mu);
    a.fallos.clear();
    // Emptying the list does not reach requests already stalling on their own copy of a fault; the
    // new generation does.
    ++a.generacion;
  }
  a.despertar.notify_all();
  if (a.rechazando) {
    a.rechazando = false;
    if (iniciado_) arrancar(a);
  }
}

void Servicio::limpiar_fallos() {
  for (const auto& d : hosts::todos()) limpiar_fallos(d.servicio);
}

std::vector<Peticion> Servicio::peticiones(hosts::Servicio h) const {
  const Anfitrion& a = *anfitriones_.at(static_cast<size_t>(h));
  // Returns a snapshot, so callers can walk it while new requests are being logged.
  std::lock_guard<std::mutex> lock(a.mu);
  return a.log;
}

void Servicio::olvidar_peticiones() {
  for (auto& a : anfitriones_) {
    std::lock_guard<std::mutex> lock(a->mu);
    a->log.clear();
  }
}

// Matches by plain text prefix: "/a" also counts "/ab", and an empty prefix counts the whole log.
size_t Servicio::contar(hosts::Servicio h, const std::string& prefijo_ruta) const {
  size_t n = 0;
  for (const auto& p : peticiones(h))
    if (p.ruta.rfind(prefijo_ruta, 0) == 0) ++n;
  return n;
}

void Servicio::sembrar_demo() {
  for (auto& p : peers_) p->sembrar_demo();
}

void Servicio::reiniciar() {
  // Clearing faults also brings refusing hosts back up, so a started service has them listening
  // again before peers are emptied.
  limpiar_fallos();
  olvidar_peticiones();
  for (auto& p : peers_) p->reiniciar();
}

}  // namespace sustituto
