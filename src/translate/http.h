#pragma once
// The little HTTP client the translators need: GET with a query, POST with a form,
// one overall time-out per call. Failures come back as values, never as exceptions.
#include <string>
#include <string_view>
#include <vector>

namespace translate {

struct RespuestaHttp {
  enum class Fallo { Ninguno, Conexion, Tiempo, Otro };
  Fallo fallo = Fallo::Ninguno;
  long estado = 0;  // HTTP status when the service answered
  std::string cuerpo;
  std::string detalle;  // short description of a transport failure, safe to log
};

// Percent-encodes everything but the unreserved characters (RFC 3986).
std::string codificar_url(std::string_view texto);

// `cabeceras` are complete header lines ("Name: value").
RespuestaHttp http_get(const std::string& url, const std::vector<std::string>& cabeceras,
                       int espera_ms);
RespuestaHttp http_post_form(const std::string& url, const std::vector<std::string>& cabeceras,
                             const std::string& cuerpo, int espera_ms);

// Closes the connections kept open for reuse (a test does this before stopping the
// services it talked to, so their shutdown need not wait for idle connections).
void cerrar_conexiones();

}  // namespace translate
