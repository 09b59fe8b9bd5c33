#pragma once
// The two failure kinds of every UEX call. Callers catch `ErrorUex` (or both
// kinds) and treat them alike: an error the API reported (`UexApiError`) and a
// failure to talk to it at all (`TransporteError`: connect, read time-out, local
// file).
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace uex_api {

// Common base, so a caller can catch every UEX failure with one handler.
class ErrorUex : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure that the API reported, or an answer that could not be understood.
// All three members may be empty: a handler that only shows what() works with
// every instance.
class UexApiError : public ErrorUex {
 public:
  explicit UexApiError(const std::string& mensaje, std::optional<std::string> status = std::nullopt,
                       std::optional<int> http_status = std::nullopt, nlohmann::json data = nullptr)
      : ErrorUex(mensaje),
        status(std::move(status)),
        http_status(http_status),
        data(std::move(data)) {}

  std::optional<std::string> status;  // the answer's `status` slug
  std::optional<int> http_status;     // the HTTP status code
  nlohmann::json data;                // the answer's `data` member (null when absent)
};

// The request never got an HTTP answer, or a local file needed for it failed.
class TransporteError : public ErrorUex {
 public:
  enum class Tipo {
    Conexion,       // could not connect: refused, unreachable, name, TLS, connect time-out,
                    // or the connection dropped before any answer
    TiempoLectura,  // connected, but no byte arrived within the read time-out
    Archivo,        // a local file (an image to upload, for instance) could not be read
    Otro            // anything else the HTTP library reported
  };
  TransporteError(Tipo tipo, const std::string& mensaje) : ErrorUex(mensaje), tipo_(tipo) {}
  Tipo tipo() const { return tipo_; }
  bool es_conexion() const { return tipo_ == Tipo::Conexion; }
  bool es_tiempo_lectura() const { return tipo_ == Tipo::TiempoLectura; }

 private:
  Tipo tipo_;
};

}  // namespace uex_api
