// The website readers over real loopback against the substitute website: search
// with its memory cache, the category crawl and its stop rules, seller
// inactivity with its file cache, listing pages and the active-seller filter.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <thread>

#include "cliente_fixture.h"
#include "peers/uex_web.h"
#include "uex_api/titulos.h"
#include "uex_api/web_paginas.h"

namespace {

using namespace prueba_uex;
using sustituto::PeerUexWeb;

// Builds a listing without publishing it; a test still has to pass it to agregar. Left without a
// date, the listing stands for a seller whose page shows no Last Activity.
PeerUexWeb::Anuncio anuncio(long long id, const std::string& slug, const std::string& titulo,
                            const std::string& fecha = "") {
  PeerUexWeb::Anuncio a;
  a.id = id;
  a.slug = slug;
  a.titulo = titulo;
  a.ultima_actividad = fecha;
  return a;
}

// Fixture that pairs the client set-up of its base class with the substitute website. The readers
// keep caches for the whole process, so they are emptied both before and after each test;
// otherwise an answer cached by one test could hide a request that the next one counts.
class WebPaginasTest : public ClienteUexTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, because the peer is looked up in the service it prepares.
    ClienteUexTest::SetUp();
    web_ = servicio_.peer<PeerUexWeb>();
    ASSERT_NE(web_, nullptr);
    uex_api::_reiniciar_caches_web_para_pruebas();
  }
  void TearDown() override {
    uex_api::_reiniciar_caches_web_para_pruebas();
    ClienteUexTest::TearDown();
  }
  // Listings 1..n of a category, each with its own slug and seller activity.
  void sembrar(int n, long categoria = 15, int dias_inactivo = 1) {
    // Ids start at 1001, so listing i has id 1000 + i and slug "anuncio-i". Tests rely on that
    // pairing and on the insertion order.
    for (int i = 1; i <= n; ++i) {
      PeerUexWeb::Anuncio a;
      a.id = 1000 + i;
      a.slug = "anuncio-" + std::to_string(i);
      a.titulo = "Morozov Helmet Red Alert " + std::to_string(i);
      a.precio = 1000 * i;
      a.id_categoria = categoria;
      a.ultima_actividad = fecha_hace(dias_inactivo);
      web_->agregar(a);
    }
  }
  std::string fecha_hace(double dias) const {
    // Dates are counted back from the test clock, not the real one. Advancing the clock later
    // makes a date already stored older.
    return PeerUexWeb::fecha_de_juego(static_cast<std::time_t>(reloj_->ahora() - dias * 86400));
  }
  // Counts by path prefix, so "/marketplace/" also takes in category and item pages. Tests that
  // mix page kinds need a longer prefix.
  size_t pedidas(const std::string& prefijo) const { return servicio_.contar(H::UexWeb, prefijo); }
  json archivo_actividad() const {
    std::ifstream in(datos_ / "cache" / "seller_activity.json");
    // Parsing does not throw: a missing or broken file gives a discarded value, which is not an
    // object.
    return json::parse(in, nullptr, false);
  }

  // Borrowed from servicio_ in SetUp and not deleted here.
  PeerUexWeb* web_ = nullptr;
};

TEST_F(WebPaginasTest, SearchParsesPanelsAndCachesByNormalisedQuery) {
  sembrar(3);
  web_->agregar(anuncio(77, "rock-roll", "Rock & Roll Red Alert"));
  auto c = cliente();
  json r = uex_api::web_search_listings(c, "Red Alert");
  ASSERT_EQ(r.size(), 4u);
  // Results follow the order in which the listings were added, so the extra one comes last.
  EXPECT_EQ(r[0]["id"], 1001);
  EXPECT_EQ(r[0]["slug"], "anuncio-1");
  EXPECT_EQ(r[0]["title"], "Morozov Helmet Red Alert 1");
  EXPECT_EQ(r[3]["title"], "Rock &amp; Roll Red Alert");  // as the page writes it
  EXPECT_EQ(r[0]["photos"], servicio_.raiz(H::UexCdn) + "/listings/1001/foto_0.jpg");

  // The wire: the search page with the text as typed and the browser User-Agent.
  auto log = servicio_.peticiones(H::UexWeb);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].ruta, "/marketplace/");
  // The request carries the text as typed, capitals included. The normalised form serves only as
  // the cache key.
  EXPECT_EQ(log[0].consulta, "search=Red%20Alert");
  EXPECT_EQ(log[0].cabecera("User-Agent"), "Mozilla/5.0");

  // Same normalised key: served from memory for ten minutes.
  reloj_->avanzar(599);
  // "red-alert" and "Red Alert" both normalise to "red alert", so at 599 seconds the second search
  // finds the entry of the first.
  EXPECT_EQ(uex_api::web_search_listings(c, "red-alert"), r);
  EXPECT_EQ(pedidas("/marketplace/"), 1u);
  // This brings the age to 601 seconds, just past the ten minutes, and the next search goes out
  // again.
  reloj_->avanzar(2);
  uex_api::web_search_listings(c, "red-alert");
  EXPECT_EQ(pedidas("/marketplace/"), 2u);

  // The photo is on the CDN host and is a picture.
  httplib::Client cdn("127.0.0.1", servicio_.puerto(H::UexCdn));
  auto foto = cdn.Get("/listings/1001/foto_0.jpg");
  ASSERT_TRUE(foto);
  EXPECT_EQ(foto->status, 200);
  EXPECT_EQ(foto->get_header_value("Content-Type"), "image/jpeg");
  // FF D8 are the two bytes that open every JPEG.
  EXPECT_EQ(foto->body.substr(0, 2), "\xFF\xD8");
}

TEST_F(WebPaginasTest, SearchFailuresGiveEmptyListsThatAreCachedToo) {
  sembrar(2);
  auto c = cliente();
  Fallo f = Fallo::html_502();
  f.ruta = "/marketplace/";
  // The fault strikes once, so a second request would succeed. Getting an empty list again, with
  // the count still at one, shows that the answer came from memory.
  f.veces = 1;
  servicio_.programar(H::UexWeb, f);
  EXPECT_TRUE(uex_api::web_search_listings(c, "Morozov").empty());
  EXPECT_TRUE(uex_api::web_search_listings(c, "morozov").empty());  // cached
  EXPECT_EQ(pedidas("/marketplace/"), 1u);

  servicio_.programar(H::UexWeb, Fallo::rechazar());
  EXPECT_NO_THROW(EXPECT_TRUE(uex_api::web_search_listings(c, "Helmet").empty()));
  servicio_.limpiar_fallos(H::UexWeb);
  EXPECT_TRUE(uex_api::web_search_listings(c, "Helmet").empty());  // the failure was cached
  // A query not asked before does find its listing, so the site works again and the empty answer
  // above can only be the cached one.
  EXPECT_EQ(uex_api::web_search_listings(c, "Red Alert 1").size(), 1u);
}

TEST_F(WebPaginasTest, CategoryCrawlStopsAtTheRepeatedLastPage) {
  sembrar(25);  // pages of 10: 1, 2, 3, then page 4 repeats page 3
  sembrar(0);
  auto c = cliente();
  json r = uex_api::web_category_listings(c, 15);
  ASSERT_EQ(r.size(), 25u);
  EXPECT_EQ(r[0]["id"], 1001);
  EXPECT_EQ(r[24]["id"], 1025);
  auto log = servicio_.peticiones(H::UexWeb);
  // Pages hold 10, 10 and 5 listings. The fourth brings no new id, which ends the crawl, and its
  // repeats are not added to the 25.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].ruta, "/marketplace/home/id_category/15/");
  EXPECT_EQ(log[1].ruta, "/marketplace/home/id_category/15/page/2/");
  EXPECT_EQ(log[3].ruta, "/marketplace/home/id_category/15/page/4/");

  // Cached on disk for an hour.
  EXPECT_TRUE(fs::exists(datos_ / "cache" / "web_category_15.json"));
  EXPECT_EQ(uex_api::web_category_listings(c, 15), r);
  // log is a copy taken before the second call, so equal sizes mean that call sent no request.
  EXPECT_EQ(log.size(), servicio_.peticiones(H::UexWeb).size());
}

TEST_F(WebPaginasTest, CategoryCrawlNeverFetchesPastFifteenPages) {
  web_->fijar_por_pagina(2);
  sembrar(40);  // 20 pages
  json r = uex_api::web_category_listings(cliente(), 15);
  // Fifteen pages of two give 30 of the 40 listings; the other five pages are never asked for.
  EXPECT_EQ(r.size(), 30u);
  EXPECT_EQ(pedidas("/marketplace/home/"), 15u);
  EXPECT_EQ(servicio_.peticiones(H::UexWeb).back().ruta,
            "/marketplace/home/id_category/15/page/15/");
}

TEST_F(WebPaginasTest, CategoryCrawlKeepsWhatItHadWhenAPageFails) {
  sembrar(25);
  Fallo f = Fallo::html_502();
  f.ruta = "/marketplace/home/id_category/15/page/2/";
  servicio_.programar(H::UexWeb, f);
  EXPECT_EQ(uex_api::web_category_listings(cliente(), 15).size(), 10u);
  // Page 1 and the failed page 2 make two requests, and page 3 is not tried. The count is taken
  // before the next crawl, whose requests fall under the same prefix.
  EXPECT_EQ(pedidas("/marketplace/home/"), 2u);
  EXPECT_TRUE(uex_api::web_category_listings(cliente(), 99).empty());  // a category with nothing
}

TEST_F(WebPaginasTest, SellerInactivityIsReadAndCachedSixHours) {
  sembrar(2, 15, 5);
  web_->agregar(anuncio(3000, "sin-fecha", "Sin fecha"));
  auto c = cliente();
  // The slug picks the page to fetch, while the seller name is the key in the cache file.
  EXPECT_EQ(uex_api::get_seller_days_inactive(c, "anuncio-1", "vendedor"), 5);
  EXPECT_EQ(pedidas("/marketplace/item/info/anuncio-1/"), 1u);
  json a = archivo_actividad();
  EXPECT_EQ(a["vendedor"]["days"], 5);
  // The time of the check is stored beside the days, and the six hours run from it.
  EXPECT_DOUBLE_EQ(a["vendedor"]["checked"].get<double>(), reloj_->ahora());

  reloj_->avanzar(5 * 3600);  // checked 5 hours ago: from the file
  EXPECT_EQ(uex_api::get_seller_days_inactive(c, "anuncio-1", "vendedor"), 5);
  EXPECT_EQ(pedidas("/marketplace/item/info/"), 1u);
  reloj_->avanzar(2 * 3600);  // 7 hours: fetched again
  // The date changes only on the site, so an answer of 0 instead of 5 shows that the page was read
  // again. Zero days is a real value, distinct from having none.
  web_->fijar_actividad("anuncio-1", fecha_hace(0));
  EXPECT_EQ(uex_api::get_seller_days_inactive(c, "anuncio-1", "vendedor"), 0);
  EXPECT_EQ(pedidas("/marketplace/item/info/"), 2u);

  // No Last Activity: null, stored and served for six hours.
  EXPECT_EQ(uex_api::get_seller_days_inactive(c, "sin-fecha", "3000"), std::nullopt);
  EXPECT_TRUE(archivo_actividad()["3000"]["days"].is_null());
  // One second short of six hours: the stored null still counts as an answer and spares the
  // request.
  reloj_->avanzar(6 * 3600 - 1);
  EXPECT_EQ(uex_api::get_seller_days_inactive(c, "sin-fecha", "3000"), std::nullopt);
  EXPECT_EQ(pedidas("/marketplace/item/info/sin-fecha/"), 1u);

  // Unknown slug (404 page) and a refused host: null, never an exception.
  EXPECT_EQ(uex_api::get_seller_days_inactive(c, "no-existe", "x"), std::nullopt);
  servicio_.programar(H::UexWeb, Fallo::rechazar());
  // This seller has not been looked up before, so no cached value can hide the refused connection.
  EXPECT_EQ(uex_api::get_seller_days_inactive(c, "anuncio-2", "y"), std::nullopt);
}

TEST_F(WebPaginasTest, SellerFileIsAsciiAndRebuiltWhenCorrupt) {
  sembrar(1, 15, 3);
  fs::create_directories(datos_ / "cache");
  // The temporary stream closes at the end of the statement, so the broken text is on disk before
  // the reader opens the file.
  std::ofstream(datos_ / "cache" / "seller_activity.json") << "{ not json";
  auto c = cliente();
  EXPECT_EQ(uex_api::get_seller_days_inactive(c, "anuncio-1", "Vendedor ñ 🚀"), 3);
  std::ifstream in(datos_ / "cache" / "seller_activity.json", std::ios::binary);
  std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The loop variable is unsigned because a plain char may be signed; bytes from 0x80 up would
  // then be negative and pass the check.
  for (unsigned char ch : texto) EXPECT_LT(ch, 0x80);
  // The escaped key must decode to the very same name, accent and emoji included.
  EXPECT_EQ(json::parse(texto)["Vendedor ñ 🚀"]["days"], 3);
}

// All eight threads add their own seller to one shared file. If two of them read it before either
// wrote, the later write would drop the other's entry and fewer than eight would remain.
TEST_F(WebPaginasTest, ParallelChecksLoseNoEntries) {
  sembrar(8, 15, 2);
  auto c = cliente();
  std::vector<std::thread> hilos;
  for (int i = 1; i <= 8; ++i)
    hilos.emplace_back([&c, i] {
      // The number is captured by value because the loop goes on changing it. The client is shared
      // by reference and outlives the threads, which are joined below.
      uex_api::get_seller_days_inactive(c, "anuncio-" + std::to_string(i),
                                        "vendedor" + std::to_string(i));
    });
  for (auto& h : hilos) h.join();
  json a = archivo_actividad();
  ASSERT_TRUE(a.is_object());
  EXPECT_EQ(a.size(), 8u);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(a["vendedor" + std::to_string(i)]["days"], 2);
}

TEST_F(WebPaginasTest, ListingTextIsCachedAndFailuresAreEmpty) {
  sembrar(1);
  auto c = cliente();
  std::string t = uex_api::_get_listing_text(c, "anuncio-1");
  EXPECT_NE(t.find("Last Activity:"), std::string::npos);
  EXPECT_EQ(uex_api::_get_listing_text(c, "anuncio-1"), t);
  EXPECT_EQ(pedidas("/marketplace/item/info/anuncio-1/"), 1u);
  // One second past six hours, so the text is fetched again.
  reloj_->avanzar(21601);
  uex_api::_get_listing_text(c, "anuncio-1");
  EXPECT_EQ(pedidas("/marketplace/item/info/anuncio-1/"), 2u);

  EXPECT_EQ(uex_api::_get_listing_text(c, "no-existe"), "");  // 404
  // The empty text of a failed page is cached like any other, so the second call adds no request.
  EXPECT_EQ(uex_api::_get_listing_text(c, "no-existe"), "");
  EXPECT_EQ(pedidas("/marketplace/item/info/no-existe/"), 1u);
  EXPECT_EQ(uex_api::_get_listing_text(c, ""), "");
  // A slug cannot leave its path segment.
  uex_api::_get_listing_text(c, "../../api/2.0/x?y");
  // Slashes and the question mark are percent-encoded, which keeps the whole slug inside one
  // segment and starts no query. The dots need no encoding once the slashes are gone.
  EXPECT_EQ(anotador_->intentos().back().peticion.url,
            uex_api::web_base() + "/marketplace/item/info/..%2F..%2Fapi%2F2.0%2Fx%3Fy/");
}

TEST_F(WebPaginasTest, FilterStopsAtTargetOrMaxChecked) {
  sembrar(30, 15, 40);  // every seller inactive for 40 days
  json listings = uex_api::web_category_listings(cliente(), 15);
  ASSERT_EQ(listings.size(), 30u);
  // Forgets the crawl's requests, so the counts below belong to the filter alone.
  servicio_.olvidar_peticiones();
  auto c = cliente();
  auto op = uex_api::operacion("Comprobando vendedores", 25);
  // The numbers are a target of 5 kept, at most 25 checked and a limit of 20 days. At 40 days
  // nobody qualifies, the target is never reached and the check limit ends the run with five
  // listings untouched.
  auto [kept, discarded] = uex_api::_filter_active_sellers(c, listings, 5, 25, 20, &*op);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(discarded, 25);
  EXPECT_EQ(op->hecho(), 25);
  EXPECT_EQ(pedidas("/marketplace/item/info/"), 25u);
  // Web listings have no seller name: the id is the cache key.
  EXPECT_TRUE(archivo_actividad().contains("1001"));

  // Active sellers: stops as soon as the target is kept.
  for (int i = 1; i <= 30; ++i)
    web_->fijar_actividad("anuncio-" + std::to_string(i), fecha_hace(3));
  // At exactly six hours the stored 40-day answers no longer count, so the new dates are read.
  reloj_->avanzar(21600);
  servicio_.olvidar_peticiones();
  auto [kept2, discarded2] = uex_api::_filter_active_sellers(c, listings, 5, 25);
  EXPECT_EQ(kept2.size(), 5u);
  // The run ends at the fifth kept listing. The 25 that were not looked at are neither kept nor
  // counted as discarded.
  EXPECT_EQ(discarded2, 0);
  EXPECT_EQ(kept2[0]["id"], 1001);
  EXPECT_EQ(pedidas("/marketplace/item/info/"), 5u);

  // Unknown activity keeps the listing; exactly the limit keeps it too.
  json mezcla = {{{"id", 1}, {"slug", "no-existe"}, {"user_username", "a"}},
                 {{"id", 2}, {"slug", "anuncio-1"}, {"user_username", "b"}}};
  // The seller names "a" and "b" are new cache keys, so the answers stored earlier under the ids
  // play no part and this date is really fetched.
  web_->fijar_actividad("anuncio-1", fecha_hace(20));
  auto [kept3, discarded3] = uex_api::_filter_active_sellers(c, mezcla, 10, 10, 20);
  EXPECT_EQ(kept3.size(), 2u);
  EXPECT_EQ(discarded3, 0);
}

TEST_F(WebPaginasTest, ChangedLayoutGivesEmptyResults) {
  web_->agregar(anuncio(5, "otro", "Otro", "Jan 02, 2956"));
  // The raw page takes the place of the one that would show the date. It has no Last Activity
  // label, so the result is empty even though the listing has a date.
  web_->fijar_pagina_cruda("otro", "<html><body>Last seen: yesterday</body></html>");
  EXPECT_EQ(uex_api::get_seller_days_inactive(cliente(), "otro", "z"), std::nullopt);
  Fallo f;
  f.ruta = "/marketplace/";
  // The status is a success, so the empty list comes from finding no known panels in the markup,
  // not from the handling of failed requests.
  f.estado = 200;
  f.tipo_contenido = "text/html";
  f.cuerpo = "<html><div class=\"card\">new layout</div></html>";
  servicio_.programar(H::UexWeb, f);
  EXPECT_TRUE(uex_api::web_search_listings(cliente(), "Otro").empty());
}

}  // namespace
