// The demo catalogue of the substitute UEX API: a few categories and items,
// terminals, star systems, commodities with prices, live listings from several
// sellers and a few negotiations with their messages.
#include <ctime>

#include "uex_api.h"

namespace sustituto {

namespace {

// Builds one terminal record. The place arguments are json rather than strings so that nullptr can
// be passed and appears as a JSON null.
json terminal(long id, const std::string& servicio, const std::string& lugar,
              const std::string& tipo, const std::string& sistema, json planeta, json luna,
              json estacion, json ciudad, json puesto, long contenedor) {
  // The labels are put together from two parts: "Admin" and "Port Tressler" give the name "Admin -
  // Port Tressler" and the displayname "Admin Port Tressler". orbit_name repeats the planet.
  return {{"id", id},
          {"name", servicio + " - " + lugar},
          {"nickname", lugar},
          {"displayname", servicio + " " + lugar},
          {"type", tipo},
          {"star_system_name", sistema},
          {"planet_name", planeta},
          {"moon_name", luna},
          {"orbit_name", planeta},
          {"space_station_name", estacion},
          {"city_name", ciudad},
          {"outpost_name", puesto},
          {"max_container_size", contenedor},
          {"is_available", 1}};
}

// The screenshot keeps the {CDN} marker, which montar replaces with the real root when it answers,
// so slug has to be the bare file name.
json item(long id, long id_category, const std::string& nombre, const std::string& slug) {
  return {{"id", id},
          {"id_category", id_category},
          {"name", nombre},
          {"slug", slug},
          {"screenshot", "{CDN}/items/" + slug + ".jpg"}};
}

}  // namespace

// Fills the peer through its public controls, each of which takes the lock itself, so this method
// must not hold mu_. Run it after reiniciar: listings and negotiations have fixed ids and would be
// replaced, but messages take theirs from the counter, so a second run would add them again.
void PeerUexApi::sembrar_demo() {
  // Listing, price and conversation dates are offsets from this moment, so the data looks equally
  // recent whenever it is seeded.
  const long ahora = static_cast<long>(std::time(nullptr));
  const long dia = 86400;

  // These ids are repeated in the fijar_items calls and in the listings below, so changing one
  // means changing all three. Category 5 gets no items, and asking for them gives an empty list.
  fijar_categorias(json::array({
      {{"id", 1}, {"type", "item"}, {"section", "Personal"}, {"name", "Armor"}},
      {{"id", 2}, {"type", "item"}, {"section", "Personal"}, {"name", "Personal Weapons"}},
      {{"id", 3}, {"type", "item"}, {"section", "Vehicle"}, {"name", "Ship Components"}},
      {{"id", 4}, {"type", "item"}, {"section", "Commodities"}, {"name", "Minerals"}},
      {{"id", 5}, {"type", "service"}, {"section", "Services"}, {"name", "Escort"}},
  }));
  // The second argument of item must equal the key given to fijar_items; nothing checks that they
  // agree.
  fijar_items(1, json::array({item(101, 1, "ORC-mkX Core Arctic", "orc-mkx-core-arctic"),
                              item(102, 1, "Pembroke Helmet RSI Edition", "pembroke-helmet-rsi"),
                              item(103, 1, "Antium Legs Jet", "antium-legs-jet")}));
  fijar_items(2, json::array({item(201, 2, "P4-AR Rifle", "p4-ar-rifle"),
                              item(202, 2, "Karna Rifle", "karna-rifle"),
                              item(203, 2, "Arclight Pistol", "arclight-pistol")}));
  fijar_items(3, json::array({item(301, 3, "FR-76 Shield Generator", "fr-76"),
                              item(302, 3, "Atlas Quantum Drive", "atlas-quantum-drive"),
                              item(303, 3, "Bracer Power Plant", "bracer-power-plant")}));
  // Items 401 and 402 share their names with commodities 1 and 2 further down, but the ids belong
  // to separate lists.
  fijar_items(4, json::array({item(401, 4, "Quantanium", "quantanium"),
                              item(402, 4, "Laranite", "laranite")}));

  // The listings below all point to system 68. The last two entries differ on purpose in shape:
  // one has is_available 0 and the other has no such member, so a reader meets both cases.
  fijar_sistemas(
      json::array({{{"id", 68}, {"name", "Stanton"}, {"code", "ST"}, {"is_available", 1}},
                   {{"id", 64}, {"name", "Pyro"}, {"code", "PY"}, {"is_available", 1}},
                   {{"id", 55}, {"name", "Nyx"}, {"code", "NY"}, {"is_available", 0}},
                   {{"id", 20}, {"name", "Castra"}, {"code", "CA"}}}));

  // Each terminal fills exactly one of station, city and outpost, and leaves the other two null.
  // The listings use terminal 2, and the prices use 1, 2 and 5.
  fijar_terminales(json::array({
      terminal(1, "Admin", "Port Tressler", "commodity", "Stanton", "microTech", nullptr,
               "Port Tressler", nullptr, nullptr, 32),
      terminal(2, "TDD", "Area 18", "commodity", "Stanton", "ArcCorp", nullptr, nullptr, "Area 18",
               nullptr, 32),
      terminal(3, "Admin", "Shubin Mining Facility SCD-1", "commodity", "Stanton", "microTech",
               "Clio", nullptr, nullptr, "Shubin Mining Facility SCD-1", 8),
      terminal(4, "Centermass", "New Babbage", "item", "Stanton", "microTech", nullptr, nullptr,
               "New Babbage", nullptr, 0),
      terminal(5, "Admin", "Checkmate", "commodity", "Pyro", "Pyro I", nullptr, "Checkmate",
               nullptr, nullptr, 16),
  }));

  // The prices below refer to these ids and agree with the flags: Quantanium has is_buyable 0, and
  // its single price row has no buying price.
  fijar_commodities(json::array({
      {{"id", 1},
       {"name", "Quantanium"},
       {"code", "QUAN"},
       {"kind", "Mineral"},
       {"is_illegal", 0},
       {"is_mineral", 1},
       {"is_raw", 1},
       {"is_refined", 0},
       {"is_buyable", 0},
       {"is_sellable", 1},
       {"is_available", 1}},
      {{"id", 2},
       {"name", "Laranite"},
       {"code", "LARA"},
       {"kind", "Metal"},
       {"is_illegal", 0},
       {"is_mineral", 1},
       {"is_raw", 0},
       {"is_refined", 1},
       {"is_buyable", 1},
       {"is_sellable", 1},
       {"is_available", 1}},
      {{"id", 3},
       {"name", "Medical Supplies"},
       {"code", "MEDS"},
       {"kind", "Medical"},
       {"is_illegal", 0},
       {"is_mineral", 0},
       {"is_raw", 0},
       {"is_refined", 0},
       {"is_buyable", 1},
       {"is_sellable", 1},
       {"is_available", 1}},
      {{"id", 4},
       {"name", "WiDoW"},
       {"code", "WIDO"},
       {"kind", "Drug"},
       {"is_illegal", 1},
       {"is_mineral", 0},
       {"is_raw", 0},
       {"is_refined", 0},
       {"is_buyable", 1},
       {"is_sellable", 1},
       {"is_available", 1}},
  }));
  // Arguments run commodity, terminal, buying price, selling price, then the two quantities in the
  // same order. A price of 0 means that side is not traded there.
  auto precio = [&](long c, long t, long compra, long venta, long scu_c, long scu_v) {
    // The two status members follow from the prices: precio(1, 2, 0, 88000, 0, 1200) gives
    // status_buy 0 and status_sell 3.
    return json{{"id_commodity", c},
                {"id_terminal", t},
                {"price_buy", compra},
                {"price_sell", venta},
                {"scu_buy", scu_c},
                {"scu_sell_stock", scu_v},
                {"status_buy", compra ? 4 : 0},
                {"status_sell", venta ? 3 : 0},
                {"date_modified", ahora - 3600},
                {"commodity_name", "x"},
                {"terminal_name", "x"}};
  };
  // The rows leave room for a trade between terminals: commodity 2 is bought for 2400 at terminal
  // 1 and sold for 3100 at terminal 2, a difference of 700.
  fijar_precios(json::array({precio(1, 2, 0, 88000, 0, 1200), precio(2, 1, 2400, 0, 900, 0),
                             precio(2, 2, 0, 3100, 0, 2500), precio(3, 1, 1800, 2100, 400, 300),
                             precio(3, 5, 0, 2900, 0, 150), precio(4, 5, 3800, 5200, 60, 40)}));

  // One row of the table below, holding only what varies between the demo listings; the rest is
  // filled in by the loop.
  struct Anuncio {
    const char* vendedor;
    const char* titulo;
    long precio;
    long id_category;
    long id_item;
    const char* unidad;
    // Age in days. Besides the dates, the loop derives the view and negotiation counts from it.
    long dias;
    long calidad;
  };
  // The position in this table decides the id: the first row becomes 40001 and the fifth 40005.
  // The negotiations below name 40001, 40002 and 40005, so new rows belong at the end. Item 101 is
  // offered by two sellers, which gives a query by id_item more than one result.
  const Anuncio anuncios[] = {
      {DEMO_USUARIO, "ORC-mkX Core Arctic", 45000, 1, 101, "", 2, 0},
      {DEMO_USUARIO, "P4-AR Rifle + 5 magazines", 12000, 2, 201, "", 5, 0},
      {DEMO_USUARIO, "Quantanium 850 quality 32 SCU", 90000, 4, 401, "SCU", 1, 850},
      {"nova_traders", "ORC-mkX Core Arctic", 39000, 1, 101, "", 1, 0},
      {"nova_traders", "FR-76 Shield Generator Grade A", 310000, 3, 301, "", 3, 0},
      {"kaelen_ops", "Karna Rifle", 15500, 2, 202, "", 4, 0},
      {"kaelen_ops", "Atlas Quantum Drive", 520000, 3, 302, "", 8, 0},
      {"vera_mining", "Quantanium 700 quality", 78000, 4, 401, "SCU", 2, 700},
      {"vera_mining", "Laranite refined", 3300, 4, 402, "SCU", 6, 0},
      {"orbital_surplus", "Pembroke Helmet RSI Edition", 21000, 1, 102, "", 9, 0},
      {"orbital_surplus", "Arclight Pistol", 6000, 2, 203, "", 12, 0},
  };
  // Matches the start of the peer's own counter. agregar_listing moves that counter past each id,
  // so after these eleven rows the next advertised listing gets 40012.
  long siguiente = 40001;
  for (const Anuncio& a : anuncios) {
    long id = siguiente++;
    // A row 8 days old gets 80 views, 8 / 3 = 2 negotiations and an expiry 22 days ahead. The
    // oldest row is 12 days old, so all of them are still within their 30 days when seeded.
    json l = {{"id", id},
              {"title", a.titulo},
              {"description", std::string("Demo listing: ") + a.titulo},
              {"price", a.precio},
              {"currency", "UEC"},
              {"operation", "sell"},
              {"type", "item"},
              {"unit", a.unidad},
              {"id_category", a.id_category},
              {"id_item", a.id_item},
              {"id_star_system", 68},
              {"id_terminal", 2},
              {"in_stock", 3},
              {"quality", a.calidad},
              {"availability", "ready_pickup"},
              {"language", "en_US"},
              {"photos", "{CDN}/marketplace/listings/" + std::to_string(id) + ".jpg"},
              {"user_username", a.vendedor},
              {"date_added", ahora - a.dias * dia},
              {"date_expiration", ahora - a.dias * dia + 30 * dia},
              {"total_views", 10 * a.dias},
              {"total_negotiations", a.dias / 3}};
    // Fills in what the loop leaves out, such as the slug, which needs the id set above.
    agregar_listing(l);
  }

  // The negotiation goes in before its messages, because agregar_mensaje can only update
  // date_modified on one that already exists. Title and price are copies, so they must be kept in
  // step with row 40001 by hand.
  agregar_negociacion({{"id", 7001},
                       {"id_listing", 40001},
                       {"listing_title", "ORC-mkX Core Arctic"},
                       {"listing_price", 45000},
                       {"advertiser_username", DEMO_USUARIO},
                       {"client_username", "rook_pilot"},
                       {"date_added", ahora - 2 * 3600}});
  // Dated the same second as the negotiation, so date_modified stays where it was. No id is given,
  // and the message takes the next one from the counter.
  agregar_mensaje({{"id_negotiation", 7001},
                   {"user_username", "rook_pilot"},
                   {"message", "Hi! Is the armor still available? Can you do 42k?"},
                   {"date_added", ahora - 2 * 3600}});
  // The longest conversation, with three messages from both sides, so the order of the messages
  // can be seen.
  agregar_negociacion({{"id", 7002},
                       {"id_listing", 40002},
                       {"listing_title", "P4-AR Rifle + 5 magazines"},
                       {"listing_price", 12000},
                       {"advertiser_username", DEMO_USUARIO},
                       {"client_username", "maru_k"},
                       {"date_added", ahora - 3 * dia}});
  agregar_mensaje({{"id_negotiation", 7002},
                   {"user_username", "maru_k"},
                   {"message", "Hello, I want the rifle. Where can we meet?"},
                   {"date_added", ahora - 3 * dia}});
  // Ten minutes after the opening message, which moves the negotiation's date_modified forward by
  // 600 seconds.
  agregar_mensaje({{"id_negotiation", 7002},
                   {"user_username", DEMO_USUARIO},
                   {"message", "Hola! Area 18, TDD. ¿Te va bien en 20 minutos?"},
                   {"date_added", ahora - 3 * dia + 600}});
  // The latest message, 50 minutes after the opening, so get_mensajes returns it first and
  // date_modified ends at this time.
  agregar_mensaje({{"id_negotiation", 7002},
                   {"user_username", "maru_k"},
                   {"message", "Deal, thanks! Great trade."},
                   {"date_added", ahora - 3 * dia + 3000}});
  // Here the demo account is the client, so its own list shows is_listing_advertiser 0 for this
  // one and 1 for the other two.
  agregar_negociacion({{"id", 7003},
                       {"id_listing", 40005},
                       {"listing_title", "FR-76 Shield Generator Grade A"},
                       {"listing_price", 310000},
                       {"advertiser_username", "nova_traders"},
                       {"client_username", DEMO_USUARIO},
                       {"date_added", ahora - dia}});
  // With this the demo user's negotiations come back as 7001, 7003, 7002: last active two hours,
  // one day and almost three days ago.
  agregar_mensaje({{"id_negotiation", 7003},
                   {"user_username", DEMO_USUARIO},
                   {"message", "Hi, would you take 290k for the FR-76?"},
                   {"date_added", ahora - dia}});
}

}  // namespace sustituto
