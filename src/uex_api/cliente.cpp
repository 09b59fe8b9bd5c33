// The API call: the failover loop over the three bases, the outage breaker and
// the reading of the answer's envelope (status, data, message).
#include "uex_api/cliente.h"

#include <atomic>
#include <cmath>

#include "uex_api/actividad.h"
#include "uex_api/reloj.h"
#include "uex_api/texto_interno.h"

namespace uex_api {

using namespace interno;

namespace {

// Process-wide, shared by every client and thread. Single loads and stores, no
// lock: concurrent writers overwrite each other and the last one wins, which is
// all the failover preference needs.
std::atomic<int> base_activa_idx{0};
// Both deadlines are instants on the ahora() clock, in seconds; zero means already expired.
std::atomic<double> base_activa_hasta{0};
std::atomic<double> api_caida_hasta{0};

std::chrono::milliseconds a_ms(double segundos) {
  return std::chrono::milliseconds(static_cast<long long>(std::llround(segundos * 1000.0)));
}

}  // namespace

Tiempos _timeout_conexion(double lectura) { return Tiempos{TIMEOUT_CONEXION_S, lectura}; }

// A null transport is replaced here because transporte() and _request dereference the pointer
// without testing it.
UexClient::UexClient(std::string secret_key, std::string bearer_token,
                     std::shared_ptr<Transporte> transporte)
    : secret_key_(_recortar(secret_key)),
      bearer_token_(_recortar(bearer_token)),
      transporte_(transporte ? std::move(transporte) : transporte_por_defecto()) {}

Pares UexClient::_headers() const {
  Pares h = {{"Accept", "application/json"}, {"User-Agent", user_agent()}};
  if (!bearer_token_.empty()) h.emplace_back("Authorization", "Bearer " + bearer_token_);
  if (!secret_key_.empty()) {
    // UEX has read the key under either spelling over time; send both.
    h.emplace_back("secret-key", secret_key_);
    h.emplace_back("secret_key", secret_key_);
  }
  return h;
}

nlohmann::json UexClient::_request(const std::string& metodo, const std::string& recurso,
                                   const Pares& params,
                                   const std::optional<nlohmann::json>& json_body,
                                   Tiempos tiempos) const {
  // While the breaker is open the call fails at once, before any base is tried. Nothing closes it
  // early: it ends when its deadline passes.
  if (ahora() < api_caida_hasta.load()) {
    throw UexApiError("UEX no responde (reintento automático en unos segundos)", "api_caida");
  }
  const std::vector<std::string> bases = base_urls();
  const int n = static_cast<int>(bases.size());
  int preferida = base_activa_idx.load();
  // Once the preference for a fallback base expires, the primary, index 0, is tried first again.
  if (preferida != 0 && ahora() >= base_activa_hasta.load()) {
    preferida = 0;
    base_activa_idx.store(0);
  }
  // The index outlives the call that stored it, so it is checked against the list just fetched
  // before being used as a subscript.
  if (preferida < 0 || preferida >= n) preferida = 0;

  PeticionHttp peticion;
  peticion.metodo = metodo;
  peticion.consulta = params;
  peticion.cabeceras = _headers();
  if (json_body) {
    peticion.cuerpo = _volcar(*json_body);
    peticion.cabeceras.emplace_back("Content-Type", "application/json");
  }
  peticion.conexion = a_ms(tiempos.conexion);
  peticion.lectura = a_ms(tiempos.lectura);

  std::optional<RespuestaHttp> respuesta;
  std::optional<TransporteError> ultimo_fallo;
  {
    // Lives for the whole loop, so a call that tries several bases counts once, and stops counting
    // before the answer is parsed.
    MarcadorActividad marcador;
    for (int k = 0; k < n; ++k) {
      // Starts at the preferred base and wraps round: with three bases and a preference of 2, the
      // order is 2, 0, 1.
      const int i = (preferida + k) % n;
      peticion.url = bases[static_cast<size_t>(i)] + "/" + recurso + "/";
      try {
        respuesta = transporte_->enviar(peticion);
      } catch (const TransporteError& e) {
        // Past the connection stage the server may already have acted on the request, so sending
        // it again elsewhere could repeat a POST.
        if (!e.es_conexion()) throw;  // a read time-out ends the call: no other base
        ultimo_fallo = e;
        continue;
      }
      // The deadline is set only when the base changes. Later successes on the same fallback do
      // not extend it, so the primary gets another chance even under steady traffic.
      if (i != base_activa_idx.load()) {
        base_activa_idx.store(i);
        base_activa_hasta.store(ahora() + BASE_FAILOVER_S);
      }
      break;
    }
  }
  // Reached when every base failed to connect or the list was empty. Opens the breaker for all
  // clients, then rethrows the last connection failure if there was one.
  if (!respuesta) {
    api_caida_hasta.store(ahora() + API_CAIDA_S);
    if (ultimo_fallo) throw *ultimo_fallo;
    throw TransporteError(TransporteError::Tipo::Conexion, "No hay bases de la API configuradas");
  }

  const int codigo = respuesta->estado;
  nlohmann::json cuerpo = nlohmann::json::parse(respuesta->cuerpo, nullptr, false);
  // With exceptions turned off, the parser marks bad input as discarded; an HTML error page, for
  // instance, becomes an UexApiError carrying the HTTP code.
  if (cuerpo.is_discarded()) {
    throw UexApiError("Respuesta no válida de la API (HTTP " + std::to_string(codigo) + ")",
                      std::nullopt, codigo);
  }
  // Gives null for a missing member and for a body that is not an object, so a bare array ends in
  // the error branch below instead of throwing a JSON type error.
  auto miembro = [&cuerpo](const char* nombre) -> nlohmann::json {
    if (!cuerpo.is_object()) return nullptr;
    auto it = cuerpo.find(nombre);
    return it == cuerpo.end() ? nlohmann::json(nullptr) : *it;
  };
  const nlohmann::json status = miembro("status");
  // Success depends on the envelope alone: an HTTP 200 whose status is not "ok" still throws.
  if (!(status.is_string() && status.get_ref<const std::string&>() == "ok")) {
    const nlohmann::json data = miembro("data");
    std::string mensaje = "error desconocido";
    // The first candidate that _verdadero accepts supplies the text, in the order message, data,
    // status; if none does, the generic wording stays.
    for (const nlohmann::json& candidato : {miembro("message"), data, status}) {
      if (_verdadero(candidato)) {
        mensaje = _como_texto(candidato);
        break;
      }
    }
    std::optional<std::string> slug;
    // The status doubles as the error's slug, letting callers tell errors apart without reading
    // the message; it stays empty when the answer had no status.
    if (!status.is_null()) slug = _como_texto(status);
    throw UexApiError(mensaje + " (HTTP " + std::to_string(codigo) + ")", slug, codigo, data);
  }
  return miembro("data");
}

EstadoBases estado_bases() {
  // Three separate loads, so a call running at the same time can change one value between them.
  return {base_activa_idx.load(), base_activa_hasta.load(), api_caida_hasta.load()};
}

void reiniciar_bases_para_pruebas() {
  base_activa_idx.store(0);
  base_activa_hasta.store(0);
  api_caida_hasta.store(0);
}

}  // namespace uex_api
