#pragma once
// The substitute UEX API 2.0: the resources the program reads and writes, under
// /2.0 on the two API hosts and under /api/2.0 on the website host. Listings,
// negotiations and messages live in memory, so advertise, list and delete really
// create and remove. Answers use UEX's envelope {status, http_code, data, message}.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "sustituto.h"

namespace sustituto {

class PeerUexApi : public Peer {
 public:
  // Credentials of the demo account (sembrar_demo); tests add their own.
  static constexpr const char* DEMO_SECRET_KEY = "demo-secret-key-0001";
  static constexpr const char* DEMO_BEARER_TOKEN = "demo-app-token-0001";
  static constexpr const char* DEMO_USUARIO = "demo_vendedor";

  explicit PeerUexApi(Servicio& servicio) : servicio_(servicio) { reiniciar(); }

  std::string nombre() const override { return "uex_api"; }
  std::vector<hosts::Servicio> anfitriones() const override;
  void montar(hosts::Servicio h, httplib::Server& srv) override;
  void sembrar_demo() override;
  void reiniciar() override;

  // --- State controls for tests ------------------------------------------
  // The application token every authenticated call must carry as Bearer.
  void fijar_bearer(const std::string& token);
  // An account: its secret key identifies the user.
  void agregar_cuenta(const std::string& secret_key, const std::string& username);
  // Reference lists (stored as given).
  void fijar_categorias(const json& lista);
  void fijar_items(long id_category, const json& lista);
  void fijar_terminales(const json& lista);
  void fijar_sistemas(const json& lista);
  void fijar_commodities(const json& lista);
  void fijar_precios(const json& lista);
  // A listing as UEX would hold it; missing members get defaults. Returns it.
  json agregar_listing(json listing);
  std::optional<json> listing(long id) const;
  json listings() const;
  // The data URI last uploaded with a listing, if any.
  std::optional<std::string> imagen(long id_listing) const;
  json agregar_negociacion(json negociacion);
  json agregar_mensaje(json mensaje);
  json mensajes(long id_negotiation) const;  // oldest first

 private:
  struct Respuesta {
    int http = 200;
    json cuerpo;
  };
  Respuesta atender(const std::string& metodo, const std::string& recurso,
                    const httplib::Request& req);
  std::optional<Respuesta> comprobar_app(const httplib::Request& req) const;
  std::optional<Respuesta> comprobar_usuario(const httplib::Request& req,
                                             std::string& usuario) const;
  Respuesta advertise(const httplib::Request& req, const std::string& usuario);
  Respuesta get_listings(const httplib::Request& req) const;
  Respuesta delete_listing(const httplib::Request& req, const std::string& usuario);
  Respuesta get_negociaciones(const std::string& usuario) const;
  Respuesta get_mensajes(const httplib::Request& req, const std::string& usuario) const;
  Respuesta post_mensaje(const httplib::Request& req, const std::string& usuario);
  json completar_listing(json l, long ahora) const;

  Servicio& servicio_;
  mutable std::mutex mu_;
  std::string bearer_;
  std::map<std::string, std::string> cuentas_;  // secret key -> username
  json categorias_ = json::array();
  std::map<long, json> items_;  // id_category -> items
  json terminales_ = json::array();
  json sistemas_ = json::array();
  json commodities_ = json::array();
  json precios_ = json::array();
  std::map<long, json> listings_;  // id -> listing
  std::map<long, std::string> imagenes_;
  std::map<long, json> negociaciones_;
  std::map<long, json> mensajes_;  // id -> message
  long siguiente_listing_ = 40001;
  long siguiente_negociacion_ = 7001;
  long siguiente_mensaje_ = 90001;
};

}  // namespace sustituto
