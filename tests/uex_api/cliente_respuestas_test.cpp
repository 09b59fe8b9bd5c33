// How the client reads the answer's envelope: the HTTP status alone never
// decides, `status` must be exactly "ok", and each failure carries its message,
// status slug, HTTP code and data.
#include "cliente_fixture.h"

namespace prueba_uex {
namespace {

// One scripted answer and what the client must make of it. When exito is true only devuelto is
// compared; otherwise mensaje, status, estado and data are checked against the exception.
struct CasoRespuesta {
  const char* nombre;
  int estado;
  const char* tipo_contenido;
  std::string cuerpo;
  bool exito;
  json devuelto;        // on success
  // The full exception text, including the "(HTTP n)" ending.
  std::string mensaje;  // on failure
  // Empty when the answer had no usable status, which is different from an empty string.
  std::optional<std::string> status;
  json data;
};

TEST_F(ClienteUexTest, LecturaDelSobreDeRespuesta) {
  // The failure rows fix the order in which the text is chosen: message if not empty, then data
  // written as text, then status, then "error desconocido". For {"status":"OK","data":1} there is
  // no message, so the data gives "1 (HTTP 200)". An answer that is not JSON gets its own fixed
  // text instead.
  const CasoRespuesta casos[] = {
      {"no JSON con 200", 200, "text/plain", "hola", false, nullptr,
       "Respuesta no válida de la API (HTTP 200)", std::nullopt, nullptr},
      {"cuerpo vacío", 200, "application/json", "", false, nullptr,
       "Respuesta no válida de la API (HTTP 200)", std::nullopt, nullptr},
      {"página HTML 502", 502, "text/html", "<html><body>Bad gateway</body></html>", false, nullptr,
       "Respuesta no válida de la API (HTTP 502)", std::nullopt, nullptr},
      {"JSON sin status", 200, "application/json", "{}", false, nullptr,
       "error desconocido (HTTP 200)", std::nullopt, nullptr},
      {"lista JSON", 200, "application/json", "[1,2]", false, nullptr,
       "error desconocido (HTTP 200)", std::nullopt, nullptr},
      {"terminal_not_found", 404, "application/json",
       R"({"status":"terminal_not_found","http_code":404,"message":"Terminal not found","data":null})",
       false, nullptr, "Terminal not found (HTTP 404)", "terminal_not_found", nullptr},
      {"requests_limit_reached con HTTP 200", 200, "application/json",
       R"({"status":"requests_limit_reached","http_code":429,"message":"Too many requests"})",
       false, nullptr, "Too many requests (HTTP 200)", "requests_limit_reached", nullptr},
      {"sin mensaje: data como texto", 200, "application/json",
       R"({"status":"error","message":"","data":{"campo":"title"}})", false, nullptr,
       R"({"campo":"title"} (HTTP 200))", "error", json{{"campo", "title"}}},
      {"solo status", 400, "application/json", R"({"status":"invalid_price"})", false, nullptr,
       "invalid_price (HTTP 400)", "invalid_price", nullptr},
      {"status en mayúsculas no vale", 200, "application/json", R"({"status":"OK","data":1})",
       false, nullptr, "1 (HTTP 200)", "OK", 1},
      {"409 listing_already_added", 409, "application/json",
       R"({"status":"listing_already_added","http_code":409,"message":"Listing already added","data":{"id_listing":40123,"url":"u"}})",
       false, nullptr, "Listing already added (HTTP 409)", "listing_already_added",
       json{{"id_listing", 40123}, {"url", "u"}}},
      {"HTTP 500 con status ok", 500, "application/json", R"({"status":"ok","data":[1]})", true,
       json::array({1}), "", std::nullopt, nullptr},
      {"ok sin data", 200, "application/json", R"({"status":"ok"})", true, nullptr, "",
       std::nullopt, nullptr},
      {"texto no ASCII", 422, "application/json", R"({"status":"x","message":"Título inválido"})",
       false, nullptr, "Título inválido (HTTP 422)", "x", nullptr},
  };
  auto c = cliente();
  for (const auto& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    // Removes the previous row's script so that it cannot answer for this one.
    servicio_.limpiar_fallos(H::UexApi1);
    Fallo f;
    f.estado = caso.estado;
    f.tipo_contenido = caso.tipo_contenido;
    f.cuerpo = caso.cuerpo;
    servicio_.programar(H::UexApi1, f);
    try {
      // Calls _request directly because get_categories would store the first good list and answer
      // later rows from disk.
      json r = c._request("GET", "categories");
      // Reached only when nothing was thrown, so a row that expects a failure is reported here.
      EXPECT_TRUE(caso.exito) << "no falló";
      EXPECT_EQ(r, caso.devuelto);
    } catch (const uex_api::UexApiError& e) {
      EXPECT_FALSE(caso.exito) << e.what();
      // mensaje is a std::string, so this compares the text and not two pointers.
      EXPECT_EQ(e.what(), caso.mensaje);
      EXPECT_EQ(e.status, caso.status);
      // The code comes from the HTTP response, not from http_code in the body: the
      // requests_limit_reached row carries 429 in its JSON but must report 200.
      EXPECT_EQ(e.http_status, caso.estado);
      EXPECT_EQ(e.data, caso.data);
    }
    // An answer of any kind leaves the failover state alone.
    EXPECT_EQ(uex_api::estado_bases().base_activa_idx, 0);
    EXPECT_EQ(uex_api::estado_bases().api_caida_hasta, 0);
  }
  // Even the 500 and 502 rows must not send the client to the second base, since an answer was
  // received.
  EXPECT_EQ(servicio_.contar(H::UexApi2), 0u);
}

TEST_F(ClienteUexTest, ErroresDelSustitutoLleganConSuEstado) {
  // Real substitute answers (not scripted): wrong key, missing parameter.
  uex_api::UexClient sin_clave("", PeerUexApi::DEMO_BEARER_TOKEN, anotador_);
  try {
    sin_clave.get_user();
    FAIL();
  } catch (const uex_api::UexApiError& e) {
    EXPECT_EQ(e.status, "missing_secret_key");
    EXPECT_EQ(e.http_status, 403);
  }
  uex_api::UexClient clave_mala("otra", PeerUexApi::DEMO_BEARER_TOKEN, anotador_);
  EXPECT_THROW(clave_mala.get_user(), uex_api::UexApiError);
  // Here the key is right and the token wrong, and the call is one that the substitute refuses
  // without a good token.
  uex_api::UexClient token_malo(PeerUexApi::DEMO_SECRET_KEY, "x", anotador_);
  EXPECT_THROW(token_malo.get_negotiations(), uex_api::UexApiError);
  // Both failure kinds share one base class, so callers catch them together.
  EXPECT_THROW(clave_mala.get_user(), uex_api::ErrorUex);
  // Valid credentials work straight after the refusals, so those errors have not opened the
  // breaker for other clients.
  EXPECT_EQ(cliente().get_user()["username"], PeerUexApi::DEMO_USUARIO);
}

}  // namespace
}  // namespace prueba_uex
