#pragma once
// Test helpers: exact HTTP/1.1 requests over a real loopback socket, written
// byte for byte (no client library normalises the path or adds headers), and a
// held keepalive stream.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>

namespace prueba {

struct Respuesta {
  int estado = 0;
  std::map<std::string, std::string> cabeceras;  // lower-case names; last value wins
  std::string cuerpo;
  std::string cabecera(const std::string& nombre) const {
    auto it = cabeceras.find(nombre);
    return it == cabeceras.end() ? "" : it->second;
  }
  bool tiene(const std::string& nombre) const { return cabeceras.count(nombre) > 0; }
};

inline int conectar(int puerto, bool ipv6 = false) {
  const int s = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
  if (s < 0) throw std::runtime_error("socket");
  int r;
  if (ipv6) {
    sockaddr_in6 d{};
    d.sin6_family = AF_INET6;
    d.sin6_port = htons(static_cast<uint16_t>(puerto));
    d.sin6_addr = in6addr_loopback;
    r = connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d);
  } else {
    sockaddr_in d{};
    d.sin_family = AF_INET;
    d.sin_port = htons(static_cast<uint16_t>(puerto));
    d.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    r = connect(s, reinterpret_cast<sockaddr*>(&d), sizeof d);
  }
  if (r != 0) {
    close(s);
    throw std::runtime_error("connect");
  }
  return s;
}

inline void enviar_todo(int s, const std::string& datos) {
  size_t hecho = 0;
  while (hecho < datos.size()) {
    const ssize_t n = send(s, datos.data() + hecho, datos.size() - hecho, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may refuse and close early (oversize bodies)
    hecho += static_cast<size_t>(n);
  }
}

// Reads until the server closes or `espera` passes with nothing new.
inline std::string leer_hasta_cierre(int s, std::chrono::milliseconds espera) {
  std::string out;
  char buf[65536];
  while (true) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(espera.count())) <= 0) break;
    const ssize_t n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

inline Respuesta analizar(const std::string& crudo) {
  Respuesta r;
  const auto fin = crudo.find("\r\n\r\n");
  if (fin == std::string::npos) return r;
  const std::string cabeza = crudo.substr(0, fin);
  r.cuerpo = crudo.substr(fin + 4);
  size_t i = cabeza.find("\r\n");
  const std::string linea = cabeza.substr(0, i);
  if (linea.size() > 12) r.estado = std::stoi(linea.substr(9, 3));
  while (i != std::string::npos) {
    const size_t sig = cabeza.find("\r\n", i + 2);
    const std::string h = cabeza.substr(i + 2, sig == std::string::npos ? sig : sig - i - 2);
    const auto dos = h.find(':');
    if (dos != std::string::npos) {
      std::string nombre = h.substr(0, dos);
      for (auto& c : nombre) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string valor = h.substr(dos + 1);
      while (!valor.empty() && valor.front() == ' ') valor.erase(0, 1);
      r.cabeceras[nombre] = valor;
    }
    i = sig;
  }
  return r;
}

// One request with Connection: close. `cabeceras` are extra "Name: value\r\n" lines;
// `host` empty sends no Host header at all.
inline Respuesta pedir(int puerto, const std::string& metodo, const std::string& objetivo,
                       const std::string& cabeceras = "", const std::string& cuerpo = "",
                       const std::string& host = "<propio>", bool ipv6 = false) {
  const int s = conectar(puerto, ipv6);
  std::string req = metodo + " " + objetivo + " HTTP/1.1\r\n";
  if (host == "<propio>") {
    req += "Host: 127.0.0.1:" + std::to_string(puerto) + "\r\n";
  } else if (!host.empty()) {
    req += "Host: " + host + "\r\n";
  }
  req += cabeceras;
  if (!cuerpo.empty() || metodo == "POST") {
    req += "Content-Length: " + std::to_string(cuerpo.size()) + "\r\n";
  }
  req += "Connection: close\r\n\r\n" + cuerpo;
  enviar_todo(s, req);
  const std::string crudo = leer_hasta_cierre(s, std::chrono::seconds(10));
  close(s);
  return analizar(crudo);
}

inline Respuesta get(int puerto, const std::string& objetivo, const std::string& cabeceras = "") {
  return pedir(puerto, "GET", objetivo, cabeceras);
}

// A keepalive stream held open like a window holds it.
class Flujo {
 public:
  Flujo(int puerto, const std::string& objetivo = "/api/keepalive") : s_(conectar(puerto)) {
    enviar_todo(s_, "GET " + objetivo + " HTTP/1.1\r\nHost: localhost:" + std::to_string(puerto) +
                        "\r\nAccept: text/event-stream\r\n\r\n");
  }
  ~Flujo() { cerrar(); }
  Flujo(const Flujo&) = delete;
  Flujo& operator=(const Flujo&) = delete;
  // Everything received so far (waits up to `espera` for the first bytes).
  std::string leer(std::chrono::milliseconds espera = std::chrono::seconds(5)) {
    pollfd p{s_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(espera.count())) > 0) {
      char buf[4096];
      const ssize_t n = recv(s_, buf, sizeof buf, 0);
      if (n > 0) recibido_.append(buf, static_cast<size_t>(n));
    }
    return recibido_;
  }
  void cerrar() {
    if (s_ >= 0) close(s_);
    s_ = -1;
  }

 private:
  int s_;
  std::string recibido_;
};

// Polls `cond` every 20 ms for up to `limite`.
template <class F>
bool esperar_que(F cond, std::chrono::milliseconds limite) {
  const auto fin = std::chrono::steady_clock::now() + limite;
  while (std::chrono::steady_clock::now() < fin) {
    if (cond()) return true;
    usleep(20000);
  }
  return cond();
}

}  // namespace prueba
