#pragma once
// A small HTTP transport: one request in, one answer (any status) out, or a
// TransporteError when no answer arrived. The libcurl implementation is the one
// the program uses; tests can put a scripted or counting one in its place.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "uex_api/errores.h"

namespace uex_api {

using Pares = std::vector<std::pair<std::string, std::string>>;

struct PeticionHttp {
  std::string metodo = "GET";  // GET, POST, DELETE, PUT...
  std::string url;             // without query
  Pares consulta;              // encoded and appended as ?k=v&k2=v2, in order
  Pares cabeceras;
  std::optional<std::string> cuerpo;  // sent as is; set Content-Type in cabeceras
  // Time allowed to connect, and time without any byte received once connected.
  std::chrono::milliseconds conexion{5000};
  std::chrono::milliseconds lectura{60000};
  bool seguir_redirecciones = false;
  bool verificar_tls = true;
  // When set, the body goes here chunk by chunk instead of into RespuestaHttp::cuerpo
  // (streamed downloads). Returning false aborts the transfer (TransporteError Otro).
  std::function<bool(const char* datos, std::size_t n)> recibir;
};

struct RespuestaHttp {
  int estado = 0;
  std::string cuerpo;
  Pares cabeceras;  // names in lower case, in order of arrival
  std::string url_final;
  // First value of header `nombre` (case-insensitive), "" when absent.
  std::string cabecera(const std::string& nombre) const;
};

class Transporte {
 public:
  virtual ~Transporte() = default;
  // Any HTTP answer is returned, whatever its status. Throws TransporteError when
  // no answer arrived.
  virtual RespuestaHttp enviar(const PeticionHttp& peticion) = 0;
};

// The libcurl transport. Thread-safe: each thread keeps its own handle, so
// connections are reused per thread and no call waits for another.
std::shared_ptr<Transporte> transporte_curl();

// Transport used by clients built without one (the libcurl one unless replaced).
std::shared_ptr<Transporte> transporte_por_defecto();
// Tests: replace it (nullptr restores libcurl).
void fijar_transporte_por_defecto(std::shared_ptr<Transporte> t);

// "k=v&k2=v2" with each part percent-encoded (RFC 3986 unreserved kept).
std::string codificar_consulta(const Pares& pares);

}  // namespace uex_api
