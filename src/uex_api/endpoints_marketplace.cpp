// Account and marketplace calls: user, advertise, listings, negotiations.
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "uex_api/cliente.h"
#include "uex_api/texto_interno.h"

namespace uex_api {

using namespace interno;

using nlohmann::json;

namespace fs = std::filesystem;

// Only top-level members are filtered; nested values are copied as they are, and an empty object
// stays. For example {"price": 0, "notes": "", "tags": []} becomes {"price": 0}. A payload that is
// not an object comes back unchanged.
json limpiar_payload(const json& payload) {
  if (!payload.is_object()) return payload;
  json cuerpo = json::object();
  for (auto it = payload.begin(); it != payload.end(); ++it) {
    const json& v = it.value();
    if (v.is_null()) continue;
    if (v.is_string() && v.get_ref<const std::string&>().empty()) continue;
    if (v.is_array() && v.empty()) continue;
    cuerpo[it.key()] = v;  // 0 and false are real values and go out
  }
  return cuerpo;
}

// Goes by the extension alone and does not look at the file's bytes. The extension is lower-cased
// first, so "foto.PNG" gives image/png; an unlisted or missing one gives image/jpeg.
std::string tipo_de_imagen(const std::string& nombre_archivo) {
  static const std::map<std::string, std::string> tipos = {{".png", "image/png"},
                                                           {".jpg", "image/jpeg"},
                                                           {".jpeg", "image/jpeg"},
                                                           {".jpe", "image/jpeg"},
                                                           {".gif", "image/gif"},
                                                           {".webp", "image/webp"},
                                                           {".bmp", "image/bmp"},
                                                           {".tif", "image/tiff"},
                                                           {".tiff", "image/tiff"},
                                                           {".avif", "image/avif"},
                                                           {".ico", "image/vnd.microsoft.icon"}};
  std::string ext = fs::path(nombre_archivo).extension().string();
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // a plain char can hold for non-ASCII bytes.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = tipos.find(ext);
  return it == tipos.end() ? "image/jpeg" : it->second;
}

namespace {

// Binary mode keeps the bytes exact on platforms that translate line endings in text mode.
std::string leer_imagen(const std::string& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  if (!in)
    throw TransporteError(TransporteError::Tipo::Archivo, "No se pudo leer la imagen " + ruta);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw TransporteError(TransporteError::Tipo::Archivo, "No se pudo leer la imagen " + ruta);
  return bytes;
}

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes: 4 bytes need 4 * ((4 + 2) / 3) = 8.
  // EVP_EncodeBlock also writes a terminating zero, which lands on the string's own terminator.
  // Its length argument is an int, so the input must fit one; the size limit in advertise keeps it
  // far below that.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

}  // namespace

json UexClient::get_user() const { return _request("GET", "user"); }

// All image checks run before the request, so a bad image means that nothing is sent. The image is
// added after the cleaning and replaces an image_data member that the payload already had.
json UexClient::advertise(const json& payload, const std::optional<std::string>& image_path) const {
  json cuerpo = limpiar_payload(payload);
  if (image_path) {
    std::error_code ec;
    // A directory or a missing file fails here, before anything is read or sent.
    if (!fs::is_regular_file(*image_path, ec))
      throw TransporteError(TransporteError::Tipo::Archivo,
                            "No se pudo leer la imagen " + *image_path);
    // Checking the size first avoids loading an oversized file into memory. If the size query
    // fails, the check after reading decides instead.
    auto tam = fs::file_size(*image_path, ec);
    if (!ec && tam > IMAGEN_MAX_BYTES) throw UexApiError("La imagen supera el límite de 10 MB");
    std::string bytes = leer_imagen(*image_path);
    // Counts the bytes really read, because the file can grow after the first check. Exactly
    // IMAGEN_MAX_BYTES is still accepted.
    if (bytes.size() > IMAGEN_MAX_BYTES) throw UexApiError("La imagen supera el límite de 10 MB");
    cuerpo["image_data"] = "data:" + tipo_de_imagen(*image_path) + ";base64," + base64(bytes);
  }
  return _request("POST", "marketplace_advertise", {}, cuerpo,
                  _timeout_conexion(TIMEOUT_PUBLICAR_S));
}

json UexClient::get_my_listings(const std::string& username) const {
  return _request("GET", "marketplace_listings", {{"username", username}});
}

// The id may be a JSON number or string, since both give the same query text. The flag travels
// here as the text "1" or "0", while send_negotiation_message puts a number in its body.
json UexClient::delete_listing(const json& id_listing, bool is_production) const {
  return _request("DELETE", "marketplace_listings",
                  {{"id", _como_texto(id_listing)}, {"is_production", is_production ? "1" : "0"}});
}

json UexClient::get_negotiations() const { return _request("GET", "marketplace_negotiations"); }

json UexClient::get_negotiation_messages(const json& id_negotiation) const {
  // Ids are compared as text, so a 42 from the caller equals a "42" in the answer.
  const std::string buscado = _como_texto(id_negotiation);
  json data = _request("GET", "marketplace_negotiations_messages", {{"id_negotiation", buscado}});
  json mensajes = json::array();
  if (!data.is_array()) return mensajes;
  // Keep only this negotiation's messages: some answers mix in others'.
  for (auto& m : data) {
    if (m.is_object()) {
      // Only a message that names another negotiation is dropped. One whose id is missing or null
      // cannot be told apart and is kept, as is an element that is not an object.
      auto it = m.find("id_negotiation");
      if (it != m.end() && !it->is_null() && _como_texto(*it) != buscado) continue;
    }
    mensajes.push_back(std::move(m));
  }
  return mensajes;
}

json UexClient::send_negotiation_message(const json& id_negotiation, const std::string& message,
                                         bool is_production) const {
  // Built without limpiar_payload, so an empty message still goes out as "", and the id keeps the
  // JSON type that the caller gave it.
  json cuerpo = {{"id_negotiation", id_negotiation},
                 {"message", message},
                 {"is_production", is_production ? 1 : 0}};
  return _request("POST", "marketplace_negotiations_messages", {}, cuerpo);
}

json UexClient::get_item_listings(const json& id_item) const {
  return _request("GET", "marketplace_listings",
                  {{"id_item", _como_texto(id_item)}, {"operation", "sell"}});
}

json UexClient::get_recent_listings() const {
  return _cached(
      "recent_listings", [this] { return _request("GET", "marketplace_listings"); }, 600);
}

}  // namespace uex_api
