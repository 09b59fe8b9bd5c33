// Ad drafts: what each operation writes, and what it must leave alone.
#include <thread>

#include "db_prueba.h"
#include "storage/anuncios.h"

namespace {

// Form data for a typical ad. It leaves out location, hours_expiration and auto_republish, so
// tests can see what a missing key turns into or add the key themselves.
Registro datos_completos(const std::string& titulo) {
  return {{"title", titulo},      {"description", "texto"}, {"price", 2500},
          {"currency", "UEC"},    {"operation", "sell"},    {"type", "item"},
          {"unit", "unit"},       {"id_category", 3},       {"id_item", 91},
          {"item_name", "Casco"}, {"language", "es_ES"},    {"use_template", 1},
          {"quality", 750}};
}

// Pushes an ad's change time into the past so a later write is visible.
void envejecer(std::int64_t id) {
  // Writes over its own connection, because update_ad would stamp the current time. OPEN_READWRITE
  // does not create a database, so calling this before one exists fails.
  SQLite::Database db(storage::DB_PATH(), SQLite::OPEN_READWRITE);
  SQLite::Statement st(db, "UPDATE ads SET date_updated = 1000 WHERE id = ?");
  st.bind(1, id);
  st.exec();
}

TEST_F(DbPrueba, CrearAnuncioGuardaLosCamposYLasBanderasDeUnAnuncioNuevo) {
  Registro datos = datos_completos("Casco Morozov");
  // Any true value is stored as 1, here a non-empty text.
  datos["auto_republish"] = "sí";
  datos["status"] = "published";  // not a form field: ignored
  datos["foto_logo"] = 1;         // set only by set_foto_flags
  const std::int64_t antes = storage::ahora();
  const std::int64_t id = storage::create_ad(datos);
  const Registro ad = *storage::get_ad(id);
  EXPECT_EQ(ad["title"], "Casco Morozov");
  EXPECT_EQ(ad["price"], 2500);
  EXPECT_EQ(ad["quality"], 750);
  EXPECT_TRUE(ad["location"].is_null());
  EXPECT_TRUE(ad["hours_expiration"].is_null()) << "a missing key is inserted as null";
  EXPECT_EQ(ad["status"], "draft");
  EXPECT_EQ(ad["auto_republish"], 1);
  EXPECT_EQ(ad["foto_marco"], 1);
  EXPECT_EQ(ad["foto_logo"], 0);
  EXPECT_EQ(ad["foto_sello"], 0);
  EXPECT_GE(ad["date_created"].get<std::int64_t>(), antes);
  EXPECT_EQ(ad["date_created"], ad["date_updated"]);
  // Records list every column in table order.
  EXPECT_EQ(ad.begin().key(), "id");
  EXPECT_EQ(ad.size(), 38u);

  // Ids are never reused, even after the newest ad is removed.
  storage::delete_ad(id);
  EXPECT_FALSE(storage::get_ad(id).has_value());
  // Without AUTOINCREMENT, SQLite normally gives a new row the largest existing id plus one, so
  // deleting the newest ad would hand its id to the next.
  EXPECT_GT(storage::create_ad(datos_completos("Otro")), id);
}

TEST_F(DbPrueba, ActualizarAnuncioSoloEscribeLosCamposDelFormulario) {
  struct Caso {
    std::string nombre;
    Registro datos;
    Registro esperado;  // columns that must have these values afterwards
  };
  // Keys become column names, which SQL cannot bind as parameters, so only known form fields may
  // reach the statement. If the key "title = 'x', price" were pasted in, it would overwrite the
  // title. Keys such as status, id_listing and foto_logo are real columns but are not written by
  // this route. A null value is different from an absent key: it clears the column.
  const std::vector<Caso> casos = {
      {"vacío: solo date_updated", Registro::object(), {{"title", "Casco"}, {"price", 2500}}},
      {"solo status: se ignora",
       {{"status", "published"}},
       {{"status", "draft"}, {"title", "Casco"}}},
      {"campos del formulario",
       {{"title", "Casco nuevo"}, {"price", 3000}, {"location", "Area18"}},
       {{"title", "Casco nuevo"}, {"price", 3000}, {"location", "Area18"}, {"quality", 750}}},
      {"null escribe null", {{"quality", nullptr}}, {{"quality", nullptr}, {"item_name", "Casco"}}},
      {"auto_republish por verdad",
       {{"auto_republish", 1}, {"id_listing", 99}},
       {{"auto_republish", 1}, {"id_listing", nullptr}}},
      {"auto_republish falso", {{"auto_republish", false}}, {{"auto_republish", 0}}},
      {"claves ajenas ignoradas (aunque parezcan SQL)",
       {{"title = 'x', price", 1}, {"foto_logo", 1}},
       {{"title", "Casco"}, {"foto_logo", 0}}},
  };
  for (const Caso& c : casos) {
    const std::int64_t id = storage::create_ad(datos_completos("Casco"));
    envejecer(id);
    storage::update_ad(id, c.datos);
    const Registro ad = *storage::get_ad(id);
    // Even an empty or fully ignored update stamps the date.
    EXPECT_GT(ad["date_updated"].get<std::int64_t>(), 1000) << c.nombre;
    for (const auto& [col, valor] : c.esperado.items()) {
      EXPECT_EQ(ad[col], valor) << c.nombre << ": " << col;
    }
    // Nothing outside the case's own columns moved.
    Registro otro = datos_completos("Casco");
    for (const auto& [col, valor] : otro.items()) {
      // Columns named by the case were checked above or are its input; the remaining ones must
      // still hold the values the ad was created with.
      if (c.datos.contains(col) || c.esperado.contains(col)) continue;
      EXPECT_EQ(ad[col], valor) << c.nombre << ": " << col << " cambió";
    }
  }
}

TEST_F(DbPrueba, BanderasDeFotoSoloCambianLasDadas) {
  struct Caso {
    std::string nombre;
    std::optional<bool> logo, sello, marco;
    int esperado_logo, esperado_sello, esperado_marco;
    bool toca_fecha;
  };
  // nullopt leaves a flag alone, while false writes 0. A new ad starts with logo 0, sello 0 and
  // marco 1, which is why the first case expects 0, 0, 1.
  const std::vector<Caso> casos = {
      {"ninguna: nada cambia", std::nullopt, std::nullopt, std::nullopt, 0, 0, 1, false},
      {"solo logo", true, std::nullopt, std::nullopt, 1, 0, 1, true},
      {"sello y marco", std::nullopt, true, false, 0, 1, 0, true},
      {"todas", true, true, true, 1, 1, 1, true},
      {"todas apagadas", false, false, false, 0, 0, 0, true},
  };
  for (const Caso& c : casos) {
    const std::int64_t id = storage::create_ad(datos_completos("Casco"));
    envejecer(id);
    storage::set_foto_flags(id, c.logo, c.sello, c.marco);
    const Registro ad = *storage::get_ad(id);
    EXPECT_EQ(ad["foto_logo"], c.esperado_logo) << c.nombre;
    EXPECT_EQ(ad["foto_sello"], c.esperado_sello) << c.nombre;
    EXPECT_EQ(ad["foto_marco"], c.esperado_marco) << c.nombre;
    // The ad was aged to 1000, so a later date means the call stamped it. With no flag given it
    // must not write even the date.
    EXPECT_EQ(ad["date_updated"].get<std::int64_t>() > 1000, c.toca_fecha) << c.nombre;
  }
}

TEST_F(DbPrueba, RetoqueMarcaDesmarcaYNoTocaLaFecha) {
  const std::int64_t a = storage::create_ad(datos_completos("A"));
  const std::int64_t b = storage::create_ad(datos_completos("B"));
  const std::int64_t c = storage::create_ad(datos_completos("C"));
  envejecer(a);
  storage::set_retocada(a);
  storage::set_retocada(b, 1234);
  storage::set_retocada(c, 1234);
  // Zero removes the mark, so this ad must be missing from ids_retocadas although it was marked
  // just before.
  storage::set_retocada(c, 0);
  EXPECT_EQ(storage::ids_retocadas(), (std::set<std::int64_t>{a, b}));
  // No time was passed for this ad, so the current one is used; five seconds of slack allow for a
  // slow run.
  EXPECT_GE(storage::get_ad(a)->at("retocada_at").get<std::int64_t>(), storage::ahora() - 5);
  EXPECT_EQ(storage::get_ad(a)->at("date_updated"), 1000);
  EXPECT_EQ(storage::get_ad(c)->at("retocada_at"), 0);
}

TEST_F(DbPrueba, PublicarRepublicarYFallarDejanElEstadoEsperado) {
  const std::int64_t id = storage::create_ad(datos_completos("Casco"));
  storage::set_publish_error(id, "sin conexión");
  EXPECT_EQ(storage::get_ad(id)->at("status"), "error");
  EXPECT_EQ(storage::get_ad(id)->at("last_error"), "sin conexión");

  // Publishing after a failure must also clear last_error, or a live ad would still show the old
  // message.
  storage::set_publish_result(id, 4411, "https://uex.example/l/4411", 2000000000);
  storage::record_republish(id, 0, std::nullopt);
  Registro ad = *storage::get_ad(id);
  EXPECT_EQ(ad["status"], "published");
  EXPECT_EQ(ad["id_listing"], 4411);
  EXPECT_EQ(ad["listing_url"], "https://uex.example/l/4411");
  EXPECT_EQ(ad["date_expiration"], 2000000000);
  EXPECT_TRUE(ad["last_error"].is_null());
  EXPECT_EQ(ad["views_anteriores"], 0);
  EXPECT_TRUE(ad["republicado_motivo"].is_null());
  EXPECT_EQ(storage::find_ad_by_listing(4411)->at("id"), id);
  EXPECT_FALSE(storage::find_ad_by_listing(1).has_value());

  storage::record_republish(id, 17, "caducado");
  storage::record_republish(id, 3, "precio");
  ad = *storage::get_ad(id);
  // Views add up over republishes, 0 + 17 + 3 = 20, while the reason keeps only the latest value.
  EXPECT_EQ(ad["views_anteriores"], 20);
  EXPECT_EQ(ad["republicado_motivo"], "precio");

  // A later error keeps the listing columns.
  storage::set_publish_error(id, "409");
  ad = *storage::get_ad(id);
  EXPECT_EQ(ad["status"], "error");
  EXPECT_EQ(ad["id_listing"], 4411);

  // views_anteriores null (an old row) counts as 0.
  ejecutar("UPDATE ads SET views_anteriores = NULL");
  storage::record_republish(id, 5, std::nullopt);
  EXPECT_EQ(storage::get_ad(id)->at("views_anteriores"), 5);
}

TEST_F(DbPrueba, CaducarSoloAfectaAPublicadosConFechaPasada) {
  struct Caso {
    std::string nombre;
    std::string status;
    std::optional<std::int64_t> id_listing;
    // Offsets are in seconds: -60 is a minute ago and 3600 an hour ahead, so a slow run does not
    // change which side of now they fall on.
    std::optional<std::int64_t> expira;  // relative to now
    std::string esperado;
    bool auto_republish;
  };
  const std::vector<Caso> casos = {
      {"publicado y pasado", "published", 1, -60, "expired", true},
      {"publicado sin expiración", "published", 2, std::nullopt, "published", true},
      {"publicado aún vigente", "published", 3, 3600, "published", true},
      {"borrador con fecha pasada", "draft", std::nullopt, -60, "draft", true},
      {"error con fecha pasada", "error", 5, -60, "error", true},
      {"publicado y pasado, sin auto", "published", 6, -60, "expired", false},
  };
  const std::int64_t t = storage::ahora();
  std::vector<std::int64_t> ids;
  for (const Caso& c : casos) {
    Registro d = datos_completos(c.nombre);
    d["auto_republish"] = c.auto_republish;
    const std::int64_t id = storage::create_ad(d);
    envejecer(id);
    // Status, listing and expiry are written directly so that each combination can be set up,
    // including a draft with a past date. This also leaves date_updated at 1000.
    SQLite::Database db = abrir_directo();
    SQLite::Statement st(
        db, "UPDATE ads SET status = ?, id_listing = ?, date_expiration = ? WHERE id = ?");
    st.bind(1, c.status);
    if (c.id_listing)
      st.bind(2, *c.id_listing);
    else
      st.bind(2);
    // Calling bind with only an index binds NULL, which stands for an ad with no expiry date.
    if (c.expira)
      st.bind(3, t + *c.expira);
    else
      st.bind(3);
    st.bind(4, id);
    st.exec();
    ids.push_back(id);
  }
  // Cases 1, 2, 3 and 6 start as published. Marking expires 1 and 6, which leaves the two counted
  // at the end.
  EXPECT_EQ(storage::get_published_ads().size(), 4u);
  storage::mark_expired_ads();
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const Registro ad = *storage::get_ad(ids[i]);
    EXPECT_EQ(ad["status"], casos[i].esperado) << casos[i].nombre;
    // Expiring an ad is not an edit, so the date must stay at 1000.
    EXPECT_EQ(ad["date_updated"], 1000) << casos[i].nombre;
  }
  // Case 6 expired as well but has auto_republish off, so only the first case is returned.
  const std::vector<Registro> auto_exp = storage::get_auto_republish_expired();
  ASSERT_EQ(auto_exp.size(), 1u);
  EXPECT_EQ(auto_exp[0]["title"], "publicado y pasado");
  EXPECT_EQ(storage::get_published_ads().size(), 2u);
}

TEST_F(DbPrueba, ListaDeAnunciosVaDelMasRecienteAlMasAntiguo) {
  const std::int64_t a = storage::create_ad(datos_completos("A"));
  const std::int64_t b = storage::create_ad(datos_completos("B"));
  // The second ad has the higher id but now the older date, which shows that the list is ordered
  // by change time and not by id.
  envejecer(b);
  EXPECT_EQ(storage::list_ads()[0]["id"], a);
  // An empty update changes nothing but the date, and that is enough to bring the ad back to the
  // top.
  storage::update_ad(b, Registro::object());
  const std::vector<Registro> ads = storage::list_ads();
  ASSERT_EQ(ads.size(), 2u);
  EXPECT_EQ(ads[0]["id"], b);
}

}  // namespace
