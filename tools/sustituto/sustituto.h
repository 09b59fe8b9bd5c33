#pragma once
// The substitute outside services: one process (or one object inside a test)
// that plays every outside host on loopback, each host on a port of its own, so a
// single host can refuse connections while the others answer.
//
// A peer (UEX API, website, translators...) is a class in peers/ that registers
// itself with VANTORIX_PEER; it says which hosts it serves and adds its routes to
// each host's server. Peers keep their own state, which survives a host being
// stopped and started again.
//
// Every host also has scripted faults (see Fallo) and keeps a log of the requests
// it received, so tests can pin the literal wire values.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/hosts.h"

namespace sustituto {

using json = nlohmann::json;

// A scripted misbehaviour of one host. It applies to the requests whose path
// starts with `ruta` (empty: every path) and whose method equals `metodo` (empty:
// any), `veces` times (-1: until cleared).
struct Fallo {
  enum class Tipo {
    Rechazar,  // close the listening socket: connections are refused
    Silencio,  // accept and say nothing for `espera_ms` (a read time-out), then drop
    Responder  // answer `estado`, `cuerpo`, `tipo_contenido` verbatim
  };
  Tipo tipo = Tipo::Responder;
  std::string ruta;
  std::string metodo;
  int veces = -1;
  int estado = 500;
  std::string cuerpo;
  std::string tipo_contenido = "application/json";
  int espera_ms = 0;  // Responder: delay before answering; Silencio: how long to stall

  static Fallo rechazar() {
    Fallo f;
    f.tipo = Tipo::Rechazar;
    return f;
  }
  static Fallo silencio(int ms = 120000) {
    Fallo f;
    f.tipo = Tipo::Silencio;
    f.espera_ms = ms;
    return f;
  }
  static Fallo html_502();
  static Fallo json_status(int estado, const json& cuerpo);
  static Fallo desde_json(const json& j);  // {"tipo": "rechazar"|"silencio"|"responder", ...}
};

// One request as a host received it.
struct Peticion {
  std::string metodo;
  std::string ruta;
  std::string consulta;  // raw query string as received, without '?'
  std::multimap<std::string, std::string> cabeceras;
  std::string cuerpo;
  json a_json() const;
  std::string cabecera(const std::string& nombre) const;  // "" when absent
};

class Servicio;

class Peer {
 public:
  virtual ~Peer() = default;
  virtual std::string nombre() const = 0;
  // The hosts this peer serves routes on.
  virtual std::vector<hosts::Servicio> anfitriones() const = 0;
  // Adds routes for host `h` to a (new) server. Called again when the host restarts.
  virtual void montar(hosts::Servicio h, httplib::Server& srv) = 0;
  // Loads realistic demo data; tests start from an empty state and seed their own.
  virtual void sembrar_demo() {}
  // Back to the empty state.
  virtual void reiniciar() {}
};

using FabricaPeer = std::function<std::unique_ptr<Peer>(Servicio&)>;

// Static registration: a peers/*.cpp file declares
//   VANTORIX_PEER(MiPeer);
// where MiPeer has a constructor MiPeer(Servicio&).
struct RegistroPeer {
  explicit RegistroPeer(FabricaPeer fabrica);
};
#define VANTORIX_PEER_CAT2(a, b) a##b
#define VANTORIX_PEER_CAT(a, b) VANTORIX_PEER_CAT2(a, b)
#define VANTORIX_PEER(Clase)                                                    \
  static ::sustituto::RegistroPeer VANTORIX_PEER_CAT(registro_peer_, __LINE__)( \
      [](::sustituto::Servicio& s) { return std::make_unique<Clase>(s); })

class Servicio {
 public:
  Servicio();
  ~Servicio();
  Servicio(const Servicio&) = delete;
  Servicio& operator=(const Servicio&) = delete;

  // Starts every host on 127.0.0.1. `puerto_base` 0 takes free ports; otherwise
  // host i listens on puerto_base + i.
  void iniciar(int puerto_base = 0);
  void parar();

  int puerto(hosts::Servicio h) const;
  // Root address of host h, for example http://127.0.0.1:40001
  std::string raiz(hosts::Servicio h) const;
  // The address the program must use for service h (the API bases carry their
  // /2.0 or /api/2.0 path).
  std::string url(hosts::Servicio h) const;
  // setenv() of every QUORBEL_URL_* variable to this instance.
  void exportar_entorno() const;
  // "VAR=value" lines of the same, for scripts.
  std::string entorno_como_texto() const;

  // Faults.
  void programar(hosts::Servicio h, Fallo f);
  void limpiar_fallos(hosts::Servicio h);
  void limpiar_fallos();

  // Request log.
  std::vector<Peticion> peticiones(hosts::Servicio h) const;
  void olvidar_peticiones();
  size_t contar(hosts::Servicio h, const std::string& prefijo_ruta = "") const;

  void sembrar_demo();
  void reiniciar();  // state of every peer, faults and logs back to empty

  template <class T>
  T* peer() {
    for (auto& p : peers_)
      if (auto* t = dynamic_cast<T*>(p.get())) return t;
    return nullptr;
  }

 private:
  struct Anfitrion;
  void arrancar(Anfitrion& a);
  void detener(Anfitrion& a);
  bool aplicar_fallo(Anfitrion& a, const httplib::Request& req, httplib::Response& res);
  void montar_control(Anfitrion& a, httplib::Server& srv);

  std::vector<std::unique_ptr<Peer>> peers_;
  std::vector<std::unique_ptr<Anfitrion>> anfitriones_;
  std::atomic<bool> iniciado_{false};
};

}  // namespace sustituto
