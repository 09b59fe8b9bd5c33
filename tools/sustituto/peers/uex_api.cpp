/*
 * Answers HTTP requests for marketplace and reference data from memory. montar turns a path into a
 * resource name and atender routes it: reference lists and the listing feed are open, while the
 * other resources first pass comprobar_usuario, which turns the two credentials into a user name
 * for the handler. Handlers return a Respuesta holding an envelope, and montar serialises it and
 * fills in the host roots. Requests and test controls share the maps, lists and id counters under
 * mu_, which is not recursive, so a method that holds it must not call another that takes it.
 */
#include "uex_api.h"

#include <algorithm>
#include <ctime>
#include <set>

namespace sustituto {

namespace {

// Whole seconds, the unit of the date_* members here, so two records made within one second carry
// equal dates.
long ahora_unix() { return static_cast<long>(std::time(nullptr)); }

// http_code is fixed at 200 inside the body, so callers pair this with a Respuesta whose status is
// 200 too.
json envoltura_ok(json data) {
  return {{"status", "ok"}, {"http_code", 200}, {"data", std::move(data)}};
}

// The status code travels twice, here in the body and again in Respuesta::http; callers must pass
// the same number to both.
json envoltura_error(int http, const std::string& status, const std::string& mensaje,
                     json data = nullptr) {
  return {{"status", status}, {"http_code", http}, {"message", mensaje}, {"data", std::move(data)}};
}

// Used to compare user names without regard to case. The lambda takes unsigned char because
// std::tolower has undefined behaviour for a negative char, which UTF-8 bytes can be.
std::string minusculas(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A query parameter or body member as a whole number; nullopt when absent or not one.
std::optional<long> como_entero(const json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long>();
  // Drops the fraction towards zero, so 12.9 becomes 12.
  if (v.is_number_float()) return static_cast<long>(v.get<double>());
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    // Without this test strtol would stop at once on the terminator and an empty parameter would
    // read as 0 instead of absent.
    if (s.empty()) return std::nullopt;
    char* fin = nullptr;
    long n = std::strtol(s.c_str(), &fin, 10);
    // The whole string must be consumed: "401" gives 401, while "401x" leaves fin on the x and
    // gives nullopt.
    if (fin != nullptr && *fin == '\0') return n;
  }
  return std::nullopt;
}

// The record's own id when it brings one, else the next free one; the counter
// always moves past every id in use.
long asignar_id(json& registro, long& siguiente) {
  // An id that is zero, negative or unreadable counts as none. With the counter at 40001, a record
  // bringing 40005 keeps it and moves the counter to 40006, while one bringing 12 leaves it at
  // 40001.
  long id = como_entero(registro.value("id", json())).value_or(0);
  if (id <= 0) id = siguiente++;
  siguiente = std::max(siguiente, id + 1);
  // Written back as a number even when the record brought it as text, so the stored member matches
  // the map key.
  registro["id"] = id;
  return id;
}

// Absent and unreadable both give nullopt, so handlers that need the parameter report either case
// with the same missing_ error.
std::optional<long> parametro_entero(const httplib::Request& req, const char* nombre) {
  if (!req.has_param(nombre)) return std::nullopt;
  return como_entero(json(req.get_param_value(nombre)));
}

// Lower-cases letters and digits and folds each run of other characters into one dash. "P4-AR
// Rifle + 5 magazines" with id 40002 becomes "p4-ar-rifle-5-magazines-40002"; the id keeps equal
// titles apart.
std::string slug_de(const std::string& titulo, long id) {
  std::string s;
  for (unsigned char c : titulo) {
    if (std::isalnum(c)) {
      s += static_cast<char>(std::tolower(c));
    } else if (!s.empty() && s.back() != '-') {
      // Reached only after a kept character and never after another dash, so the slug cannot start
      // with a dash or hold two in a row.
      s += '-';
    }
  }
  while (!s.empty() && s.back() == '-') s.pop_back();
  // A title without a single usable character still needs a readable part before the id.
  if (s.empty()) s = "listing";
  return s + "-" + std::to_string(id);
}

// Exact, case-sensitive match: "Sell" is not "sell".
bool en(const std::string& v, std::initializer_list<const char*> lista) {
  for (const char* x : lista)
    if (v == x) return true;
  return false;
}

}  // namespace

std::vector<hosts::Servicio> PeerUexApi::anfitriones() const {
  return {hosts::Servicio::UexApi1, hosts::Servicio::UexApi2, hosts::Servicio::UexWeb};
}

void PeerUexApi::montar(hosts::Servicio h, httplib::Server& srv) {
  // The website host carries the API below /api/2.0 (its other pages belong to
  // the website peer).
  const std::string prefijo = h == hosts::Servicio::UexWeb ? "/api/2\\.0" : "/2\\.0";
  // The group captures the resource name for atender. It admits no slash, so a deeper path does
  // not match, while one trailing slash is accepted and left out of the name.
  const std::string patron = prefijo + "/([a-z_0-9]+)/?";
  // Builds one handler per verb. The inner lambda copies metodo because the parameter is gone once
  // the factory returns; it keeps only a pointer to the peer, which must therefore outlive the
  // server's handlers.
  auto manejador = [this](const std::string& metodo) {
    return [this, metodo](const httplib::Request& req, httplib::Response& res) {
      Respuesta r = atender(metodo, req.matches[1], req);
      // Bytes that are not valid UTF-8 are replaced while dumping; the default mode would throw in
      // the middle of the answer.
      std::string texto = r.cuerpo.dump(-1, ' ', false, json::error_handler_t::replace);
      // Seeded records name the CDN and website as placeholders: the ports are
      // only known once the hosts listen.
      for (auto [marca, raiz] :
           {std::pair<std::string, std::string>{"{CDN}", servicio_.raiz(hosts::Servicio::UexCdn)},
            {"{WEB}", servicio_.raiz(hosts::Servicio::UexWeb)}}) {
        // Works on the serialised text, so markers are found at any depth of the JSON. The root
        // goes in unescaped and the search resumes at the same position, so a root must not
        // contain its own marker or characters JSON would escape.
        for (size_t p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p))
          texto.replace(p, marca.size(), raiz);
      }
      res.status = r.http;
      res.set_content(texto, "application/json; charset=utf-8");
    };
  };
  srv.Get(patron, manejador("GET"));
  srv.Post(patron, manejador("POST"));
  srv.Delete(patron, manejador("DELETE"));
  // No resource accepts PUT; it is routed so that atender answers a known resource with its 405
  // envelope once the checks before it pass.
  srv.Put(patron, manejador("PUT"));
}

// Also run by the constructor, so a new peer already has the demo token and account, but no
// catalogue until it is filled.
void PeerUexApi::reiniciar() {
  std::lock_guard<std::mutex> lock(mu_);
  bearer_ = DEMO_BEARER_TOKEN;
  cuentas_ = {{DEMO_SECRET_KEY, DEMO_USUARIO}};
  categorias_ = json::array();
  items_.clear();
  terminales_ = json::array();
  sistemas_ = json::array();
  commodities_ = json::array();
  precios_ = json::array();
  listings_.clear();
  imagenes_.clear();
  negociaciones_.clear();
  mensajes_.clear();
  // The counters restart along with the maps; the demo data counts on listings beginning at 40001
  // again.
  siguiente_listing_ = 40001;
  siguiente_negociacion_ = 7001;
  siguiente_mensaje_ = 90001;
}

// Returns the answer to send when the check fails and nullopt when the request may go on.
std::optional<PeerUexApi::Respuesta> PeerUexApi::comprobar_app(const httplib::Request& req) const {
  std::string auth = req.get_header_value("Authorization");
  std::lock_guard<std::mutex> lock(mu_);
  // An empty token set through fijar_bearer means the demo token, not that the check is off.
  std::string esperado = bearer_.empty() ? DEMO_BEARER_TOKEN : bearer_;
  // The prefix test comes first because substr(7) throws on a header shorter than 7 characters;
  // "Bearer " is exactly 7 long.
  if (auth.rfind("Bearer ", 0) != 0 || auth.substr(7) != esperado)
    return Respuesta{403,
                     envoltura_error(403, "invalid_token", "Invalid or missing application token")};
  return std::nullopt;
}

// Checks the application token before the user's key, so a request with both wrong reports
// invalid_token. usuario is written only on success.
std::optional<PeerUexApi::Respuesta> PeerUexApi::comprobar_usuario(const httplib::Request& req,
                                                                   std::string& usuario) const {
  // Must run before the lock below, since comprobar_app takes mu_ itself.
  if (auto fallo = comprobar_app(req)) return fallo;
  std::string clave = req.get_header_value("secret-key");
  // The header is accepted with a hyphen or an underscore; the hyphen form wins when both are
  // filled.
  if (clave.empty()) clave = req.get_header_value("secret_key");
  if (clave.empty())
    return Respuesta{403, envoltura_error(403, "missing_secret_key", "Missing secret key")};
  std::lock_guard<std::mutex> lock(mu_);
  auto it = cuentas_.find(clave);
  if (it == cuentas_.end())
    return Respuesta{403, envoltura_error(403, "invalid_secret_key", "Invalid secret key")};
  usuario = it->second;
  return std::nullopt;
}

// The order of the checks decides which error a client sees: User-Agent, then reference resources,
// then the open listing feed, then credentials, and only after those the verb of a private
// resource.
PeerUexApi::Respuesta PeerUexApi::atender(const std::string& metodo, const std::string& recurso,
                                          const httplib::Request& req) {
  if (req.get_header_value("User-Agent").empty())
    return {403, envoltura_error(403, "missing_user_agent", "A User-Agent header is required")};
  auto solo = [&](const char* m) { return metodo == m; };
  auto no_permitido = [] {
    return Respuesta{405, envoltura_error(405, "method_not_allowed", "Method not allowed")};
  };

  // Public reference resources.
  if (en(recurso, {"categories", "star_systems", "terminals", "commodities",
                   "commodities_prices_all", "items"})) {
    if (!solo("GET")) return no_permitido();
    // The envelope copies the list while the lock is held, so a test replacing it meanwhile cannot
    // disturb the answer.
    std::lock_guard<std::mutex> lock(mu_);
    if (recurso == "categories") return {200, envoltura_ok(categorias_)};
    if (recurso == "star_systems") return {200, envoltura_ok(sistemas_)};
    if (recurso == "terminals") return {200, envoltura_ok(terminales_)};
    if (recurso == "commodities") return {200, envoltura_ok(commodities_)};
    if (recurso == "commodities_prices_all") return {200, envoltura_ok(precios_)};
    // Only "items" gets this far; the other reference resources have returned above.
    auto id = parametro_entero(req, "id_category");
    if (!id) return {400, envoltura_error(400, "missing_id_category", "id_category is required")};
    auto it = items_.find(*id);
    // An unknown category is an empty list with status 200, not an error.
    return {200, envoltura_ok(it == items_.end() ? json::array() : it->second)};
  }
  // Reading listings needs no credentials. This must stay ahead of comprobar_usuario, which DELETE
  // on the same resource goes through.
  if (recurso == "marketplace_listings" && solo("GET")) return get_listings(req);

  std::string usuario;
  if (en(recurso, {"user", "marketplace_advertise", "marketplace_listings",
                   "marketplace_negotiations", "marketplace_negotiations_messages"})) {
    if (auto fallo = comprobar_usuario(req, usuario)) return *fallo;
  } else {
    // An unknown name answers 404 without its credentials being looked at.
    return {404, envoltura_error(404, "resource_not_found", "Resource not found")};
  }

  if (recurso == "user") {
    if (!solo("GET")) return no_permitido();
    // The id is derived from the name, so it stays the same from call to call within a run. The
    // remainder is taken on the unsigned hash, which keeps the result between 1000 and 9999.
    return {200, envoltura_ok(
                     {{"id", 1000 + static_cast<long>(std::hash<std::string>{}(usuario) % 9000)},
                      {"username", usuario},
                      {"name", usuario},
                      {"is_verified", 1}})};
  }
  if (recurso == "marketplace_advertise")
    return solo("POST") ? advertise(req, usuario) : no_permitido();
  if (recurso == "marketplace_listings")
    return solo("DELETE") ? delete_listing(req, usuario) : no_permitido();
  if (recurso == "marketplace_negotiations")
    return solo("GET") ? get_negociaciones(usuario) : no_permitido();
  // Only marketplace_negotiations_messages is left at this point.
  if (solo("GET")) return get_mensajes(req, usuario);
  if (solo("POST")) return post_mensaje(req, usuario);
  return no_permitido();
}

// Fills a listing without touching shared state. The id must already be set, because the slug ends
// in it.
json PeerUexApi::completar_listing(json l, long ahora) const {
  const json defectos = {{"title", ""},
                         {"description", ""},
                         {"price", 0},
                         {"currency", "UEC"},
                         {"operation", "sell"},
                         {"type", "item"},
                         {"unit", ""},
                         {"id_category", 0},
                         {"id_item", 0},
                         {"id_star_system", 0},
                         {"id_terminal", 0},
                         {"in_stock", 1},
                         {"durability", 0},
                         {"quality", 0},
                         {"source", ""},
                         {"availability", ""},
                         {"location", ""},
                         {"hours_expiration", 720},
                         {"video_url", ""},
                         {"language", "en_US"},
                         {"photos", ""},
                         {"user_username", DEMO_USUARIO},
                         {"is_sold_out", 0},
                         {"total_views", 0},
                         {"total_negotiations", 0}};
  // A null member counts as missing and takes the default; members the table does not name are
  // kept as they came.
  for (auto it = defectos.begin(); it != defectos.end(); ++it)
    if (!l.contains(it.key()) || l[it.key()].is_null()) l[it.key()] = it.value();
  long id = como_entero(l.value("id", json())).value_or(0);
  // Comes before the other dates, which are derived from it.
  if (!l.contains("date_added")) l["date_added"] = ahora;
  if (!l.contains("date_modified")) l["date_modified"] = l["date_added"];
  if (!l.contains("date_approved")) l["date_approved"] = l["date_added"];
  if (!l.contains("date_expiration")) {
    long horas = como_entero(l["hours_expiration"]).value_or(720);
    // With the default 720 hours this adds 2,592,000 seconds, or 30 days. A caller that leaves out
    // date_expiration must give date_added as a number, if it gives one at all.
    l["date_expiration"] = l["date_added"].get<long>() + horas * 3600;
  }
  if (!l.contains("slug"))
    l["slug"] = slug_de(l["title"].is_string() ? l["title"].get<std::string>() : "", id);
  return l;
}

json PeerUexApi::agregar_listing(json listing) {
  std::lock_guard<std::mutex> lock(mu_);
  const long id = asignar_id(listing, siguiente_listing_);
  listing = completar_listing(std::move(listing), ahora_unix());
  // A listing that brings an id already in use replaces the stored one. The caller gets a separate
  // copy, so changing it does not alter the store.
  listings_[id] = listing;
  return listing;
}

std::optional<json> PeerUexApi::listing(long id) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = listings_.find(id);
  if (it == listings_.end()) return std::nullopt;
  return it->second;
}

json PeerUexApi::listings() const {
  std::lock_guard<std::mutex> lock(mu_);
  json lista = json::array();
  // The map is ordered by id, so the list runs from the lowest id up, unlike the HTTP feed, which
  // sorts by date.
  for (const auto& [id, l] : listings_) lista.push_back(l);
  return lista;
}

// Only uploads through advertise fill this map; agregar_listing adds no entry even when the
// listing names a photo.
std::optional<std::string> PeerUexApi::imagen(long id_listing) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = imagenes_.find(id_listing);
  if (it == imagenes_.end()) return std::nullopt;
  return it->second;
}

// Validates the whole body before taking the lock, so a refused request changes nothing and uses
// up no id.
PeerUexApi::Respuesta PeerUexApi::advertise(const httplib::Request& req,
                                            const std::string& usuario) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // turns into a 400.
  json cuerpo = json::parse(req.body, nullptr, false);
  if (cuerpo.is_discarded() || !cuerpo.is_object())
    return {400, envoltura_error(400, "invalid_body", "The body must be a JSON object")};
  for (const char* requerido : {"title", "id_category", "price", "operation", "type"}) {
    // Absent, null and empty text all count as missing, and the code names the member, as in
    // missing_title. A price of 0 or an id_category of 0 is present and passes.
    if (!cuerpo.contains(requerido) || cuerpo[requerido].is_null() ||
        (cuerpo[requerido].is_string() && cuerpo[requerido].get<std::string>().empty()))
      return {400, envoltura_error(400, std::string("missing_") + requerido,
                                   std::string("Missing ") + requerido)};
  }
  if (!cuerpo["title"].is_string())
    return {400, envoltura_error(400, "invalid_title", "Invalid title")};
  // The price must be a JSON number: 0 is accepted, but the text "45000" is refused.
  if (!cuerpo["price"].is_number() || cuerpo["price"].get<double>() < 0)
    return {400, envoltura_error(400, "invalid_price", "Invalid price")};
  // A value that is not text becomes empty, which is not in the list below, so it ends as
  // invalid_operation instead of throwing.
  std::string operacion =
      cuerpo["operation"].is_string() ? cuerpo["operation"].get<std::string>() : "";
  if (!en(operacion, {"sell", "buy", "rent", "trade"}))
    return {400, envoltura_error(400, "invalid_operation", "Invalid operation")};
  std::string tipo = cuerpo["type"].is_string() ? cuerpo["type"].get<std::string>() : "";
  if (!en(tipo, {"item", "service", "contract"}))
    return {400, envoltura_error(400, "invalid_type", "Invalid type")};
  std::string imagen;
  if (cuerpo.contains("image_data")) {
    // Once the member is present it must be a base64 image data URI; null or an empty string is
    // refused rather than taken as no image.
    imagen = cuerpo["image_data"].is_string() ? cuerpo["image_data"].get<std::string>() : "";
    if (imagen.rfind("data:image/", 0) != 0 || imagen.find(";base64,") == std::string::npos)
      return {400, envoltura_error(400, "invalid_image_data", "Invalid image data")};
    // Taken out of the body so the upload is not stored in, or sent back with, the listing; it
    // goes to imagenes_ instead.
    cuerpo.erase("image_data");
  }

  // Held from the duplicate search to the insertion, so two simultaneous posts of one title cannot
  // both find it free.
  std::lock_guard<std::mutex> lock(mu_);
  const std::string titulo = cuerpo["title"].get<std::string>();
  for (const auto& [id, l] : listings_) {
    // A duplicate is the same seller, ignoring case, with exactly the same title. Another seller
    // may reuse the title. The 409 carries the existing listing's id and url.
    if (minusculas(l.value("user_username", "")) == minusculas(usuario) &&
        l.value("title", "") == titulo) {
      json data = {{"id_listing", id},
                   {"url", "{WEB}/marketplace/item/info/" + l.value("slug", "") + "/"},
                   {"date_expiration", l.value("date_expiration", json())}};
      return {409, envoltura_error(409, "listing_already_added", "Listing already added", data)};
    }
  }
  long id = siguiente_listing_++;
  json l = cuerpo;
  l.erase("is_production");
  // Overwrites any id or owner sent in the body: the id comes from the counter and the owner from
  // the secret key.
  l["id"] = id;
  l["user_username"] = usuario;
  if (!imagen.empty()) {
    l["photos"] = "{CDN}/marketplace/listings/" + std::to_string(id) + ".jpg";
    imagenes_[id] = imagen;
  }
  l = completar_listing(std::move(l), ahora_unix());
  listings_[id] = l;
  return {200, envoltura_ok(
                   {{"id_listing", id},
                    {"url", "{WEB}/marketplace/item/info/" + l["slug"].get<std::string>() + "/"},
                    {"date_expiration", l["date_expiration"]}})};
}

// The filters given are combined, so a listing must pass them all.
PeerUexApi::Respuesta PeerUexApi::get_listings(const httplib::Request& req) const {
  std::string usuario = req.get_param_value("username");
  // A value that is not a whole number leaves the filter unset, exactly as if the parameter were
  // absent.
  auto id_item = parametro_entero(req, "id_item");
  auto id = parametro_entero(req, "id");
  std::string operacion = req.get_param_value("operation");
  std::vector<json> elegidos;
  {
    // Matches are copied under the lock, and sorting and wrapping happen after it is released.
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [lid, l] : listings_) {
      if (id && lid != *id) continue;
      if (!usuario.empty() && minusculas(l.value("user_username", "")) != minusculas(usuario))
        continue;
      if (id_item && como_entero(l.value("id_item", json())).value_or(-1) != *id_item) continue;
      if (!operacion.empty() && l.value("operation", "") != operacion) continue;
      elegidos.push_back(l);
    }
  }
  // Newest first, as UEX lists them; the general feed holds the latest 500 and an
  // item's listings at most 1000.
  std::stable_sort(elegidos.begin(), elegidos.end(), [](const json& a, const json& b) {
    // The sort is stable, so listings with equal dates stay in ascending id order.
    return a.value("date_added", 0L) > b.value("date_added", 0L);
  });
  // id_item decides first, so adding a username still caps at 1000. Without it, a username or id
  // lifts the cap, while a filter on operation alone keeps the 500.
  size_t limite = id_item ? 1000 : (usuario.empty() && !id ? 500 : elegidos.size());
  json lista = json::array();
  for (size_t i = 0; i < elegidos.size() && i < limite; ++i) lista.push_back(elegidos[i]);
  return {200, envoltura_ok(lista)};
}

PeerUexApi::Respuesta PeerUexApi::delete_listing(const httplib::Request& req,
                                                 const std::string& usuario) {
  auto id = parametro_entero(req, "id");
  if (!id) return {400, envoltura_error(400, "missing_id", "id is required")};
  std::lock_guard<std::mutex> lock(mu_);
  auto it = listings_.find(*id);
  // Someone else's listing gets the same 404 as one that does not exist.
  if (it == listings_.end() ||
      minusculas(it->second.value("user_username", "")) != minusculas(usuario))
    return {404, envoltura_error(404, "listing_not_found", "Listing not found")};
  // Only is_production=1 really deletes; anything else is a trial run.
  if (req.get_param_value("is_production") == "1") {
    listings_.erase(it);
    // Uses *id because the iterator is no longer valid after the erase above. The upload goes with
    // its listing.
    imagenes_.erase(*id);
  }
  // A trial run gives the same answer as a real deletion, after the same ownership check.
  return {200, envoltura_ok({{"id_listing", *id}})};
}

json PeerUexApi::agregar_negociacion(json n) {
  std::lock_guard<std::mutex> lock(mu_);
  const long id = asignar_id(n, siguiente_negociacion_);
  long ahora = ahora_unix();
  const json defectos = {
      {"id_listing", 0},        {"listing_title", ""}, {"advertiser_username", DEMO_USUARIO},
      {"client_username", ""},  {"date_added", ahora}, {"date_closed", 0},
      {"date_closed_client", 0}};
  // Only absent members are filled; unlike in completar_listing, an explicit null stays.
  for (auto it = defectos.begin(); it != defectos.end(); ++it)
    if (!n.contains(it.key())) n[it.key()] = it.value();
  // Has to follow the defaults, which guarantee that date_added is there to copy.
  if (!n.contains("date_modified")) n["date_modified"] = n["date_added"];
  negociaciones_[id] = n;
  return n;
}

// Stores the message and moves its negotiation's date_modified forward, which is what
// get_negociaciones sorts by. A message whose negotiation is unknown is stored all the same.
json PeerUexApi::agregar_mensaje(json m) {
  std::lock_guard<std::mutex> lock(mu_);
  const long id = asignar_id(m, siguiente_mensaje_);
  if (!m.contains("date_added")) m["date_added"] = ahora_unix();
  mensajes_[id] = m;
  auto neg = como_entero(m.value("id_negotiation", json()));
  if (neg) {
    auto it = negociaciones_.find(*neg);
    if (it != negociaciones_.end() &&
        it->second.value("date_modified", 0L) < m.value("date_added", 0L))
      it->second["date_modified"] = m["date_added"];
  }
  return m;
}

json PeerUexApi::mensajes(long id_negotiation) const {
  std::lock_guard<std::mutex> lock(mu_);
  json lista = json::array();
  for (const auto& [id, m] : mensajes_)
    if (como_entero(m.value("id_negotiation", json())).value_or(-1) == id_negotiation)
      lista.push_back(m);
  return lista;
}

// Returns the negotiations in which the user is on either side, latest activity first.
PeerUexApi::Respuesta PeerUexApi::get_negociaciones(const std::string& usuario) const {
  const std::string yo = minusculas(usuario);
  std::vector<json> mias;
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (const auto& [id, n] : negociaciones_) {
      bool vendo = minusculas(n.value("advertiser_username", "")) == yo;
      bool compro = minusculas(n.value("client_username", "")) == yo;
      if (!vendo && !compro) continue;
      // The flag depends on who is asking, so it is set on a copy and never stored: one
      // negotiation shows 1 to its advertiser and 0 to its client.
      json copia = n;
      copia["is_listing_advertiser"] = vendo ? 1 : 0;
      mias.push_back(std::move(copia));
    }
  }
  std::stable_sort(mias.begin(), mias.end(), [](const json& a, const json& b) {
    return a.value("date_modified", 0L) > b.value("date_modified", 0L);
  });
  return {200, envoltura_ok(json(mias))};
}

PeerUexApi::Respuesta PeerUexApi::get_mensajes(const httplib::Request& req,
                                               const std::string& usuario) const {
  auto id = parametro_entero(req, "id_negotiation");
  if (!id)
    return {400, envoltura_error(400, "missing_id_negotiation", "id_negotiation is required")};
  const std::string yo = minusculas(usuario);
  std::vector<json> lista;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = negociaciones_.find(*id);
    // A user who is on neither side gets the same 404 as for an unknown id.
    if (it == negociaciones_.end() ||
        (minusculas(it->second.value("advertiser_username", "")) != yo &&
         minusculas(it->second.value("client_username", "")) != yo))
      return {404, envoltura_error(404, "negotiation_not_found", "Negotiation not found")};
    for (const auto& [mid, m] : mensajes_)
      if (como_entero(m.value("id_negotiation", json())).value_or(-1) == *id) lista.push_back(m);
  }
  // Newest first: the program takes the first message as the latest one.
  std::stable_sort(lista.begin(), lista.end(), [](const json& a, const json& b) {
    return a.value("date_added", 0L) > b.value("date_added", 0L);
  });
  return {200, envoltura_ok(json(lista))};
}

PeerUexApi::Respuesta PeerUexApi::post_mensaje(const httplib::Request& req,
                                               const std::string& usuario) {
  json cuerpo = json::parse(req.body, nullptr, false);
  if (cuerpo.is_discarded() || !cuerpo.is_object())
    return {400, envoltura_error(400, "invalid_body", "The body must be a JSON object")};
  // Accepts the id as a number or as numeric text.
  auto id = como_entero(cuerpo.value("id_negotiation", json()));
  if (!id)
    return {400, envoltura_error(400, "missing_id_negotiation", "id_negotiation is required")};
  // The type is tested first because value() throws when the member exists but is not text; such a
  // message counts as missing.
  std::string texto =
      cuerpo.value("message", json("")).is_string() ? cuerpo.value("message", "") : "";
  if (texto.empty()) return {400, envoltura_error(400, "missing_message", "message is required")};
  const std::string yo = minusculas(usuario);
  {
    // This block ends before agregar_mensaje is called, because that method locks mu_ itself.
    std::lock_guard<std::mutex> lock(mu_);
    auto it = negociaciones_.find(*id);
    if (it == negociaciones_.end() ||
        (minusculas(it->second.value("advertiser_username", "")) != yo &&
         minusculas(it->second.value("client_username", "")) != yo))
      return {404, envoltura_error(404, "negotiation_not_found", "Negotiation not found")};
  }
  // Absent means a real send here, the opposite of delete_listing, where only an explicit 1 takes
  // effect. A trial run comes after all the checks and answers id_message 0.
  bool produccion = como_entero(cuerpo.value("is_production", json(1))).value_or(1) == 1;
  if (!produccion) return {200, envoltura_ok({{"id_message", 0}})};
  json m =
      agregar_mensaje({{"id_negotiation", *id}, {"user_username", usuario}, {"message", texto}});
  return {200, envoltura_ok({{"id_message", m["id"]}})};
}

void PeerUexApi::fijar_bearer(const std::string& token) {
  std::lock_guard<std::mutex> lock(mu_);
  bearer_ = token;
}
void PeerUexApi::agregar_cuenta(const std::string& secret_key, const std::string& username) {
  std::lock_guard<std::mutex> lock(mu_);
  // Adding a known key again renames its user; several keys may lead to one user name.
  cuentas_[secret_key] = username;
}
void PeerUexApi::fijar_categorias(const json& lista) {
  std::lock_guard<std::mutex> lock(mu_);
  categorias_ = lista;
}
void PeerUexApi::fijar_items(long id_category, const json& lista) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces the whole list of that category and leaves the others alone.
  items_[id_category] = lista;
}
void PeerUexApi::fijar_terminales(const json& lista) {
  std::lock_guard<std::mutex> lock(mu_);
  terminales_ = lista;
}
void PeerUexApi::fijar_sistemas(const json& lista) {
  std::lock_guard<std::mutex> lock(mu_);
  sistemas_ = lista;
}
void PeerUexApi::fijar_commodities(const json& lista) {
  std::lock_guard<std::mutex> lock(mu_);
  commodities_ = lista;
}
void PeerUexApi::fijar_precios(const json& lista) {
  std::lock_guard<std::mutex> lock(mu_);
  precios_ = lista;
}

VANTORIX_PEER(PeerUexApi);

}  // namespace sustituto
