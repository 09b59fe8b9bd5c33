// The literal values the API sees: headers, query strings and JSON bodies, as
// the substitute logged them.
#include <fstream>

#include "cliente_fixture.h"

namespace prueba_uex {
namespace {

// Decodes standard base64 so a test can compare the sent image with the original bytes. Each
// character adds six bits to val, and bits tells when a whole byte is ready. For "YWJj", Y (24)
// leaves bits at -2; W (22) makes val 1558 and bits 4, so 1558 >> 4 = 97 gives 'a'.
std::string decodificar_base64(const std::string& s) {
  static const std::string alfabeto =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (unsigned char c : s) {
    // Padding carries no data, so decoding ends here and any leftover bits are dropped.
    if (c == '=') break;
    auto p = alfabeto.find(static_cast<char>(c));
    // The marker differs from the expected bytes, so a bad character fails the caller's comparison
    // instead of being skipped.
    if (p == std::string::npos) return "<no base64>";
    val = (val << 6) + static_cast<int>(p);
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((val >> bits) & 0xFF);
      bits -= 8;
    }
  }
  return out;
}

void escribir(const fs::path& p, const std::string& bytes) {
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the client opens it. Binary mode keeps line-end bytes unchanged.
  std::ofstream(p, std::ios::binary) << bytes;
}

// Six members, none null or empty. The size check in AdvertiseQuitaNulosYVaciosPeroEnviaCeros
// counts on that number.
json payload_base() {
  return {{"title", "Karna Rifle"}, {"price", 15500}, {"id_category", 2},
          {"operation", "sell"},    {"type", "item"}, {"currency", "UEC"}};
}

TEST_F(ClienteUexTest, CabecerasDeCadaLlamada) {
  // The blanks, tab and newline around both credentials are deliberate: the header checks below
  // expect the bare values.
  uex_api::UexClient c("  clave-1 \n", "\ttoken-1 ", anotador_);
  peer_->agregar_cuenta("clave-1", "piloto");
  peer_->fijar_bearer("token-1");
  EXPECT_EQ(c.get_user()["username"], "piloto");
  auto p = servicio_.peticiones(H::UexApi1).at(0);
  EXPECT_EQ(p.metodo, "GET");
  EXPECT_EQ(p.ruta, "/2.0/user/");
  EXPECT_EQ(p.cabecera("Accept"), "application/json");
  const std::string ua = p.cabecera("User-Agent");
  ASSERT_EQ(ua.rfind("VANTORIX/", 0), 0u) << ua;
  // Nine is the length of "VANTORIX/". This check is needed because the digits-and-dots search
  // below would also return npos for an empty version.
  EXPECT_GT(ua.size(), 9u);
  EXPECT_EQ(ua.find_first_not_of("0123456789.", 9), std::string::npos) << ua;
  EXPECT_EQ(p.cabecera("Authorization"), "Bearer token-1");
  EXPECT_EQ(p.cabecera("secret-key"), "clave-1");
  EXPECT_EQ(p.cabecera("secret_key"), "clave-1");

  // Without credentials: no Authorization and no key headers at all.
  uex_api::UexClient anonimo("", " ", anotador_);
  anonimo.get_categories();
  auto q = servicio_.peticiones(H::UexApi1).at(1);
  EXPECT_EQ(q.cabecera("Authorization"), "");
  // Counting by name proves the headers are absent, which comparing the value with an empty string
  // would not.
  EXPECT_EQ(q.cabeceras.count("secret-key") + q.cabeceras.count("secret_key"), 0u);
  EXPECT_FALSE(q.cabecera("User-Agent").empty());
}

TEST_F(ClienteUexTest, DeleteListingEnviaIdEIsProduction) {
  auto l1 = peer_->agregar_listing({{"title", "A"}, {"user_username", PeerUexApi::DEMO_USUARIO}});
  auto l2 = peer_->agregar_listing({{"title", "B"}, {"user_username", PeerUexApi::DEMO_USUARIO}});
  long id1 = l1["id"], id2 = l2["id"];
  auto c = cliente();
  c.delete_listing(id1);
  // The id may be a number or text, and both reach the query as the same plain digits. The false
  // argument becomes is_production=0; without it the first call sends 1.
  c.delete_listing(std::to_string(id2), false);
  auto log = servicio_.peticiones(H::UexApi1);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].metodo, "DELETE");
  EXPECT_EQ(log[0].ruta, "/2.0/marketplace_listings/");
  EXPECT_EQ(log[0].consulta, "id=" + std::to_string(id1) + "&is_production=1");
  EXPECT_EQ(log[1].consulta, "id=" + std::to_string(id2) + "&is_production=0");
  // Only is_production=1 removes: the trial run leaves the listing in place.
  EXPECT_FALSE(peer_->listing(id1).has_value());
  EXPECT_TRUE(peer_->listing(id2).has_value());
}

TEST_F(ClienteUexTest, AdvertiseQuitaNulosYVaciosPeroEnviaCeros) {
  json payload = payload_base();
  // Null, an empty string and an empty array are the three kinds of value that must be dropped,
  // while the zero in in_stock must stay.
  payload["quality"] = nullptr;
  payload["source"] = "";
  payload["photos"] = json::array();
  payload["in_stock"] = 0;
  payload["is_production"] = 1;
  payload["description"] = "Rifle en buen estado";
  auto c = cliente();
  json r = c.advertise(payload);
  auto p = servicio_.peticiones(H::UexApi1).at(0);
  EXPECT_EQ(p.metodo, "POST");
  EXPECT_EQ(p.ruta, "/2.0/marketplace_advertise/");
  EXPECT_EQ(p.cabecera("Content-Type"), "application/json");
  json enviado = json::parse(p.cuerpo);
  EXPECT_EQ(enviado["in_stock"], 0);
  // Looks at the raw text as well, so the zero has to be written without quotes and with no space
  // after the colon.
  EXPECT_NE(p.cuerpo.find("\"in_stock\":0"), std::string::npos) << p.cuerpo;
  for (const char* quitado : {"quality", "source", "photos"})
    EXPECT_FALSE(enviado.contains(quitado)) << quitado;
  EXPECT_EQ(enviado["title"], "Karna Rifle");
  // Six members from payload_base plus in_stock, is_production and description make nine; the
  // three empty ones are gone.
  EXPECT_EQ(enviado.size(), 9u) << enviado.dump();

  // The substitute really created it, with the answer members callers read.
  long id = r["id_listing"];
  // The address is built from the title in lower case with a hyphen for the blank, followed by the
  // id.
  EXPECT_EQ(r["url"], servicio_.raiz(H::UexWeb) + "/marketplace/item/info/karna-rifle-" +
                          std::to_string(id) + "/");
  EXPECT_TRUE(r["date_expiration"].is_number());
  json mios = c.get_my_listings(PeerUexApi::DEMO_USUARIO);
  ASSERT_EQ(mios.size(), 1u);
  EXPECT_EQ(mios[0]["id"], id);
  EXPECT_EQ(mios[0]["in_stock"], 0);
  // Index 1 because the advertise call was request 0 on this host.
  EXPECT_EQ(servicio_.peticiones(H::UexApi1).at(1).consulta, "username=demo_vendedor");

  // The same ad again collides: 409 naming the existing listing.
  try {
    // The payload must stay unchanged here, since the substitute has to recognise it as the same
    // ad.
    c.advertise(payload);
    FAIL();
  } catch (const uex_api::UexApiError& e) {
    EXPECT_EQ(e.http_status, 409);
    EXPECT_EQ(e.status, "listing_already_added");
    EXPECT_EQ(e.data["id_listing"], id);
  }
  // After a real delete it can be published again.
  c.delete_listing(id);
  EXPECT_NE(c.advertise(payload)["id_listing"], id);
}

TEST_F(ClienteUexTest, AdvertiseConImagen) {
  auto c = cliente();
  // Holds bytes above 0x7F and a CR LF pair, which text-mode reading or signed characters would
  // damage. The upper-case .PNG extension must still give image/png.
  std::string png = "\x89PNG\r\n\x1a\n-bytes-\xff";
  escribir(datos_ / "foto.PNG", png);
  c.advertise(payload_base(), (datos_ / "foto.PNG").string());
  json enviado = json::parse(servicio_.peticiones(H::UexApi1).back().cuerpo);
  std::string uri = enviado["image_data"];
  const std::string prefijo = "data:image/png;base64,";
  ASSERT_EQ(uri.rfind(prefijo, 0), 0u) << uri.substr(0, 40);
  EXPECT_EQ(decodificar_base64(uri.substr(prefijo.size())), png);

  json otro = payload_base();
  // A second ad with the title used above would be refused with 409, so this one needs its own.
  otro["title"] = "Otro";
  escribir(datos_ / "foto.dat", "abc");
  c.advertise(otro, (datos_ / "foto.dat").string());
  enviado = json::parse(servicio_.peticiones(H::UexApi1).back().cuerpo);
  // An extension that names no known image type falls back to image/jpeg. Three bytes encode to
  // exactly four characters, so no padding appears.
  EXPECT_EQ(enviado["image_data"], "data:image/jpeg;base64,YWJj");

  // Time-outs: publishing waits 180 s for the answer, 5 s to connect.
  auto ultimo = anotador_->intentos().back().peticion;
  EXPECT_EQ(ultimo.lectura, std::chrono::seconds(180));
  EXPECT_EQ(ultimo.conexion, std::chrono::seconds(5));
  // The data folder is new, so there is no cached category list and this call has to reach the
  // transport, making it the last attempt recorded.
  c.get_categories();
  EXPECT_EQ(anotador_->intentos().back().peticion.lectura, std::chrono::seconds(60));
}

TEST_F(ClienteUexTest, AdvertiseImagenDemasiadoGrandeOIlegibleNoLlamaALaApi) {
  auto c = cliente();
  // 10 * 1024 * 1024 is 10485760, so this file is one byte over the limit.
  escribir(datos_ / "grande.jpg", std::string(10485761, 'x'));
  try {
    c.advertise(payload_base(), (datos_ / "grande.jpg").string());
    FAIL();
  } catch (const uex_api::UexApiError& e) {
    EXPECT_STREQ(e.what(), "La imagen supera el límite de 10 MB");
  }
  // A missing file and a directory are two ways for the read to fail, and both must give the
  // Archivo kind.
  for (const auto& ruta : {datos_ / "no-existe.jpg", datos_}) {
    try {
      c.advertise(payload_base(), ruta.string());
      FAIL() << ruta;
    } catch (const uex_api::TransporteError& e) {
      EXPECT_EQ(e.tipo(), uex_api::TransporteError::Tipo::Archivo) << ruta;
    }
  }
  EXPECT_TRUE(anotador_->intentos().empty());
  // A file error has the same exception type as a connection failure, but it must not open the
  // breaker.
  EXPECT_EQ(uex_api::estado_bases().api_caida_hasta, 0);

  // Exactly 10 MiB goes out.
  escribir(datos_ / "justo.jpg", std::string(10485760, 'y'));
  EXPECT_NO_THROW(c.advertise(payload_base(), (datos_ / "justo.jpg").string()));
  EXPECT_EQ(anotador_->intentos().size(), 1u);
}

TEST_F(ClienteUexTest, ConsultasYCuerposDeNegociacionesYListings) {
  // The demo user is the advertiser here, which is why is_listing_advertiser is expected to be 1
  // at the end.
  peer_->agregar_negociacion({{"id", 7001},
                              {"advertiser_username", PeerUexApi::DEMO_USUARIO},
                              {"client_username", "rook"},
                              {"listing_title", "ORC"}});
  auto c = cliente();
  c.send_negotiation_message(7001, "¡Hola! ¿Sigue disponible?");
  c.send_negotiation_message(7001, "prueba", false);
  c.get_item_listings(101);
  auto log = servicio_.peticiones(H::UexApi1);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].ruta, "/2.0/marketplace_negotiations_messages/");
  // Compares the whole object, so an extra member would fail too. It also shows that is_production
  // is 1 when the caller leaves the argument out.
  EXPECT_EQ(json::parse(log[0].cuerpo), json({{"id_negotiation", 7001},
                                              {"message", "¡Hola! ¿Sigue disponible?"},
                                              {"is_production", 1}}));
  EXPECT_EQ(json::parse(log[1].cuerpo)["is_production"], 0);
  // The call gives only the item id; operation=sell is filled in by the client.
  EXPECT_EQ(log[2].consulta, "id_item=101&operation=sell");
  // Only the production message was stored, and reads back newest first.
  json mensajes = c.get_negotiation_messages(7001);
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_EQ(mensajes[0]["message"], "¡Hola! ¿Sigue disponible?");
  EXPECT_EQ(mensajes[0]["user_username"], PeerUexApi::DEMO_USUARIO);
  EXPECT_EQ(servicio_.peticiones(H::UexApi1).back().consulta, "id_negotiation=7001");
  json negs = c.get_negotiations();
  ASSERT_EQ(negs.size(), 1u);
  EXPECT_EQ(negs[0]["is_listing_advertiser"], 1);
}

TEST_F(ClienteUexTest, FiltroDeMensajesDeOtraNegociacion) {
  // Five messages cover the cases: another negotiation, the wanted id as text, no id, a null id,
  // and the wanted id as a number.
  servicio_.programar(
      H::UexApi1,
      Fallo::json_status(200, {{"status", "ok"},
                               {"data", json::array({{{"id", 1}, {"id_negotiation", 41}},
                                                     {{"id", 2}, {"id_negotiation", "42"}},
                                                     {{"id", 3}},
                                                     {{"id", 4}, {"id_negotiation", nullptr}},
                                                     {{"id", 5}, {"id_negotiation", 42}}})}}));
  json r = cliente().get_negotiation_messages(42);
  std::vector<int> ids;
  for (const auto& m : r) ids.push_back(m["id"]);
  // Only message 1 goes, because it names negotiation 41. Text "42" equals the number 42, and a
  // message that names no negotiation is kept.
  EXPECT_EQ(ids, (std::vector<int>{2, 3, 4, 5}));

  servicio_.limpiar_fallos();
  servicio_.programar(H::UexApi1, Fallo::json_status(200, {{"status", "ok"}, {"data", nullptr}}));
  // Null data must come back as an empty array, so callers can loop over the result without
  // testing for null.
  EXPECT_EQ(cliente().get_negotiation_messages(42), json::array());
}

}  // namespace
}  // namespace prueba_uex
