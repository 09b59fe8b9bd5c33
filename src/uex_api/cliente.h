#pragma once
// UexClient: every call to the UEX marketplace API 2.0 goes through one of these.
// A client is cheap (credentials and a transport); the failover preference, the
// outage breaker, the activity count and the disk cache are process-wide.
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "uex_api/constantes.h"
#include "uex_api/errores.h"
#include "uex_api/transporte.h"

namespace uex_api {

// Connect and read time-outs of one call, in seconds.
struct Tiempos {
  double conexion = TIMEOUT_CONEXION_S;
  double lectura = TIMEOUT_LECTURA_S;
};
// A single read time-out gets the standard 5-second connect time-out.
Tiempos _timeout_conexion(double lectura);
inline Tiempos _timeout_conexion(Tiempos t) { return t; }

class UexClient {
 public:
  // Either credential may be empty; surrounding white space is removed.
  explicit UexClient(std::string secret_key = "", std::string bearer_token = "",
                     std::shared_ptr<Transporte> transporte = nullptr);

  const std::string& secret_key() const { return secret_key_; }
  const std::string& bearer_token() const { return bearer_token_; }
  Transporte& transporte() const { return *transporte_; }

  // Headers of every API call.
  Pares _headers() const;

  // One API call through the failover loop. `recurso` has no slashes. Returns the
  // answer's `data` (null when absent). Throws UexApiError or TransporteError.
  nlohmann::json _request(const std::string& metodo, const std::string& recurso,
                          const Pares& params = {},
                          const std::optional<nlohmann::json>& json_body = std::nullopt,
                          Tiempos tiempos = {}) const;

  // The value cached on disk as `cache/<nombre>.json` while younger than `ttl`
  // seconds, else fetcher()'s value (stored). Fetch failures propagate.
  nlohmann::json _cached(const std::string& nombre, const std::function<nlohmann::json()>& fetcher,
                         double ttl = CACHE_TTL) const;

  // --- Reference lists (cached on disk for a day) -------------------------
  nlohmann::json get_categories() const;
  nlohmann::json get_star_systems() const;  // only the available ones
  nlohmann::json get_terminals() const;
  nlohmann::json get_items(const nlohmann::json& id_category) const;
  // The whole catalogue: {id, name, id_category, category, screenshot, slug}.
  nlohmann::json get_all_items() const;

  // --- Account and marketplace --------------------------------------------
  nlohmann::json get_user() const;
  // POST marketplace_advertise. Members null, "" or [] are left out; an image
  // file goes along as a data URI (at most 10 MiB).
  nlohmann::json advertise(const nlohmann::json& payload,
                           const std::optional<std::string>& image_path = std::nullopt) const;
  nlohmann::json get_my_listings(const std::string& username) const;
  // With is_production false the API only simulates the deletion.
  nlohmann::json delete_listing(const nlohmann::json& id_listing, bool is_production = true) const;
  nlohmann::json get_negotiations() const;
  nlohmann::json get_negotiation_messages(const nlohmann::json& id_negotiation) const;
  nlohmann::json send_negotiation_message(const nlohmann::json& id_negotiation,
                                          const std::string& message,
                                          bool is_production = true) const;
  nlohmann::json get_item_listings(const nlohmann::json& id_item) const;
  nlohmann::json get_recent_listings() const;  // cached ten minutes

 private:
  std::string secret_key_;
  std::string bearer_token_;
  std::shared_ptr<Transporte> transporte_;
};

// The advertise body: `payload` without null, empty-text and empty-list members.
nlohmann::json limpiar_payload(const nlohmann::json& payload);
// "image/png" for x.png, "image/jpeg" for .jpg/.jpeg and unknown extensions...
std::string tipo_de_imagen(const std::string& nombre_archivo);

// Process-wide failover and breaker state (read for diagnostics and tests).
struct EstadoBases {
  int base_activa_idx;
  double base_activa_hasta;
  double api_caida_hasta;
};
EstadoBases estado_bases();
// Tests only: back to the primary base with the breaker closed.
void reiniciar_bases_para_pruebas();

}  // namespace uex_api
