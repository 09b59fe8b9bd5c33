// Negotiations, messages and their local state.
#include "db_prueba.h"
#include "storage/estado_mensajes.h"
#include "storage/mensajes.h"
#include "storage/negociaciones.h"
#include "storage/ventas.h"

namespace {

constexpr std::int64_t DIA = 86400;

// Sends copies of one negotiation in turn and checks which one stays. A copy is stored when its
// date_modified is equal to or later than the stored one, and a missing date counts as 0.
TEST_F(DbPrueba, UnaCopiaMasViejaNuncaPisaALaMasNueva) {
  struct Paso {
    Registro date_modified;  // null: the member is left out
    bool gana;               // this copy ends up stored
    std::int64_t guardado;   // date_modified stored afterwards
  };
  struct Caso {
    std::string nombre;
    std::vector<Paso> pasos;
  };
  // Over a stored 200, a copy of 150 loses and another of 200 wins. A copy without a date is 0, so
  // it loses to 200 but replaces another 0. The text "300" is compared as the number 300.
  const std::vector<Caso> casos = {
      {"150 no cambia una de 200", {{200, true, 200}, {150, false, 200}}},
      {"igual hora sobrescribe", {{200, true, 200}, {200, true, 200}}},
      {"250 reemplaza", {{200, true, 200}, {250, true, 250}}},
      {"sin fecha, sobre nada: 0", {{nullptr, true, 0}}},
      {"sin fecha, sobre una de 200: no", {{200, true, 200}, {nullptr, false, 200}}},
      {"sin fecha, sobre una sin fecha: sí", {{nullptr, true, 0}, {nullptr, true, 0}}},
      {"fecha como texto numérico", {{200, true, 200}, {"300", true, 300}}},
  };
  std::int64_t id = 1;
  for (const Caso& c : casos) {
    // A new id for each case, so that no case starts from a row left by the one before.
    ++id;
    std::string titulo_guardado;
    for (std::size_t n = 0; n < c.pasos.size(); ++n) {
      const Paso& p = c.pasos[n];
      const std::string titulo = "copia " + std::to_string(n);
      Registro neg = {{"id", id}, {"listing_title", titulo}};
      if (!p.date_modified.is_null()) neg["date_modified"] = p.date_modified;
      storage::upsert_negotiation(neg);
      // Remembers the title of the last copy that should have won. In the first case "copia 1"
      // loses, so "copia 0" is still expected after the second step.
      if (p.gana) titulo_guardado = titulo;
      const Registro r = *storage::get_negotiation_local(id);
      EXPECT_EQ(r["date_modified"], p.guardado) << c.nombre << ", paso " << n;
      EXPECT_EQ(r["listing_title"], titulo_guardado) << c.nombre << ", paso " << n;
    }
  }
}

// A negotiation is read back as its table columns plus the members found only in raw_json.
TEST_F(DbPrueba, LaNegociacionGuardaColumnasYElMapaCompleto) {
  const Registro neg = {{"id", 501},
                        {"id_listing", 4411},
                        {"listing_title", "Casco Ñandú"},
                        {"advertiser_username", "yo"},
                        {"client_username", "comprador"},
                        {"is_listing_advertiser", true},
                        {"date_added", 100},
                        {"date_modified", 200},
                        {"date_closed", nullptr},
                        {"date_closed_client", 0},
                        {"price", 15000},
                        {"listing_slug", "casco-nandu"}};
  // Taken before the write, so synced_at cannot be smaller if it was set during it.
  const std::int64_t antes = storage::ahora();
  storage::upsert_negotiation(neg);
  const Registro r = *storage::get_negotiation_local(501);
  // The map sent true, but the column holds 1 and the column is what the reader gets.
  EXPECT_EQ(r["is_listing_advertiser"], 1);
  // price and listing_slug are not columns of the table; they come back out of raw_json.
  EXPECT_EQ(r["price"], 15000);
  EXPECT_EQ(r["listing_slug"], "casco-nandu");
  EXPECT_GE(r["synced_at"].get<std::int64_t>(), antes);
  // Non-ASCII text is stored as it is, not escaped.
  EXPECT_NE(r["raw_json"].get<std::string>().find("Ñandú"), std::string::npos);
  EXPECT_FALSE(storage::get_negotiation_local(1).has_value());
}

// Puts different contents straight into raw_json and reads the row singly and in the list.
// Anything but a valid JSON object must be passed over without an exception, leaving the columns
// alone.
TEST_F(DbPrueba, UnRawJsonRotoNoRompeLaLectura) {
  struct Caso {
    std::string nombre;
    std::optional<std::string> raw;  // nullopt: SQL NULL
    bool conserva_precio;
  };
  const std::vector<Caso> casos = {
      {"JSON válido", R"({"id":9,"price":5,"listing_title":"del raw"})", true},
      {"no es JSON", "{esto no es json", false},
      {"una lista", "[1,2,3]", false},
      {"un número", "42", false},
      {"vacío", "", false},
      {"NULL", std::nullopt, false},
      {"UTF-8 inválido", "{\"price\":5,\"x\":\"\xff\xfe\"}", false},
  };
  for (const Caso& c : casos) {
    // Also repairs the row for the next case: the date is again 300, and an equal date overwrites,
    // so the raw_json damaged in the previous round is replaced.
    storage::upsert_negotiation({{"id", 9}, {"listing_title", "columna"}, {"date_modified", 300}});
    {
      // The block closes the statement and this connection before the storage functions read the
      // row.
      SQLite::Database db = abrir_directo();
      SQLite::Statement st(db, "UPDATE negotiations SET raw_json = ? WHERE id = 9");
      if (c.raw) {
        st.bind(1, *c.raw);
      } else {
        // Binding with no value stores SQL NULL, which is a different case from the empty text
        // above.
        st.bind(1);
      }
      st.exec();
    }
    std::optional<Registro> r;
    ASSERT_NO_THROW(r = storage::get_negotiation_local(9)) << c.nombre;
    ASSERT_TRUE(r) << c.nombre;
    // The valid case carries the title "del raw", so this shows that a column is preferred to a
    // member of the same name.
    EXPECT_EQ((*r)["listing_title"], "columna") << c.nombre << ": the columns win";
    EXPECT_EQ((*r)["date_modified"], 300) << c.nombre;
    EXPECT_EQ(r->contains("price"), c.conserva_precio) << c.nombre;
    std::vector<Registro> todas;
    ASSERT_NO_THROW(todas = storage::get_negotiations_local()) << c.nombre;
    ASSERT_EQ(todas.size(), 1u) << c.nombre;
    // The list read after the row changed under it answers the new content.
    EXPECT_EQ(todas[0].contains("price"), c.conserva_precio) << c.nombre;
    EXPECT_EQ(todas[0]["listing_title"], "columna") << c.nombre;
  }
}

// A negotiation is finished when either side has a closing date other than 0. Otherwise it depends
// on whether the last change, or the creation date if there is none, lies more than seven days
// back.
TEST_F(DbPrueba, CuandoSeDaPorTerminadaUnaNegociacion) {
  // A fixed time, passed in as the current one, makes the seven-day limit exact: t - 7 * DIA is
  // still open and t - 8 * DIA is finished.
  const std::int64_t t = 2'000'000'000;
  struct Caso {
    std::string nombre;
    Registro neg;
    bool terminada;
  };
  const std::vector<Caso> casos = {
      {"cerrada por el cliente hace 1 s",
       {{"date_closed_client", t - 1}, {"date_modified", t}},
       true},
      {"cerrada por el anunciante", {{"date_closed", t - 100}, {"date_modified", t}}, true},
      {"abierta, cambiada hace 6 días", {{"date_modified", t - 6 * DIA}}, false},
      {"abierta, cambiada hace 8 días", {{"date_modified", t - 8 * DIA}}, true},
      {"exactamente 7 días: aún no", {{"date_modified", t - 7 * DIA}}, false},
      {"alta reciente, sin cambios", {{"date_added", t - DIA}, {"date_modified", nullptr}}, false},
      {"cierres a 0 no cuentan",
       {{"date_closed", 0}, {"date_closed_client", 0}, {"date_modified", t}},
       false},
      {"sin fechas", Registro::object(), true},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(storage::_neg_terminada_local(c.neg, t), c.terminada) << c.nombre;
  }
}

// A negotiation waits for confirmation when it is finished, the user is its advertiser, and its
// sale is either absent or still "pendiente". Each case other than 1 and 3 breaks one of these
// conditions.
TEST_F(DbPrueba, NegociacionesPendientesDeConfirmar) {
  const std::int64_t t = storage::ahora();
  struct Caso {
    std::int64_t id;
    std::string nombre;
    bool mia;
    std::int64_t cerrada;              // 0: open, last changed now
    std::optional<std::string> venta;  // sale state, nullopt: no row
    bool pendiente;
  };
  const std::vector<Caso> casos = {
      {1, "terminada, mía, sin venta", true, t - 1, std::nullopt, true},
      {2, "terminada, mía, vendida", true, t - 1, "vendida", false},
      {3, "terminada, mía, pendiente", true, t - 1, "pendiente", true},
      {4, "terminada, mía, no vendida", true, t - 1, "no_vendida", false},
      {5, "terminada, de otro", false, t - 1, std::nullopt, false},
      {6, "abierta, mía", true, 0, std::nullopt, false},
  };
  for (const Caso& c : casos) {
    // The change date is the current time in all cases, so inactivity finishes none of them. Only
    // the closing date set on the next line does.
    Registro neg = {{"id", c.id}, {"is_listing_advertiser", c.mia}, {"date_modified", t}};
    if (c.cerrada) neg["date_closed_client"] = c.cerrada;
    storage::upsert_negotiation(neg);
    if (c.venta) storage::set_venta(c.id, *c.venta, {});
  }
  std::vector<std::int64_t> ids;
  for (const Registro& r : storage::negociaciones_pendientes_confirmar()) {
    EXPECT_FALSE(r.contains("price")) << "plain rows, not enriched";
    ids.push_back(r["id"].get<std::int64_t>());
  }
  std::vector<std::int64_t> esperados;
  for (const Caso& c : casos) {
    if (c.pendiente) esperados.push_back(c.id);
  }
  // The order is compared as well: 1 and then 3.
  EXPECT_EQ(ids, esperados);
}

// Messages are keyed by their own id, so sending the same batch again adds nothing, and sending a
// known id replaces that row.
TEST_F(DbPrueba, MensajesPorIdSinDuplicar) {
  const Registro msgs = Registro::array(
      {{{"id", 3},
        {"user_username", "yo"},
        {"message", "¿Cuándo?"},
        {"date_added", 30},
        {"extra", 1}},
       {{"id", 1}, {"user_username", "comprador"}, {"message", "hola"}, {"date_added", 10}},
       {{"id", 2}, {"user_username", "yo"}, {"message", "buenas"}, {"date_added", 20}}});
  storage::upsert_messages(50, msgs);
  storage::upsert_messages(50, msgs);
  storage::upsert_messages(51, Registro::array({{{"id", 9}, {"message", "otra"}}}));
  EXPECT_EQ(storage::count_messages_local(50), 3);
  EXPECT_EQ(storage::count_messages_local(51), 1);
  EXPECT_EQ(storage::count_messages_local(52), 0);
  // This copy has no user_username. As the whole row is replaced, the stored "yo" becomes null
  // instead of being kept.
  storage::upsert_messages(
      50, Registro::array({{{"id", 2}, {"message", "editado"}, {"date_added", 20}}}));
  // The batch was sent as 3, 1, 2, but the messages come back from oldest to newest, with dates
  // 10, 20 and 30.
  const auto m = storage::get_messages_local(50);
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0]["id"], 1);
  EXPECT_EQ(m[1]["message"], "editado");
  EXPECT_TRUE(m[1]["user_username"].is_null()) << "a stored message has all columns replaced";
  EXPECT_EQ(m[2]["message"], "¿Cuándo?");
  // A member without a column of its own survives only inside raw_json, as text that the caller
  // has to parse.
  EXPECT_EQ(Registro::parse(m[2]["raw_json"].get<std::string>())["extra"], 1);
  EXPECT_FALSE(m[2].contains("extra")) << "rows as stored, not enriched";
}

// Follows three state rows through creation, a partial update and the reset of the away replies.
TEST_F(DbPrueba, EstadoDeMensajes) {
  // With no fields given, the row is still created, with zeros and a null last_author.
  storage::upsert_msg_state(10);
  // Only known column names are written. The unknown name and the key made of SQL text are
  // dropped, so last_seen stays 500, and the 99 does not move the row away from id 11.
  storage::upsert_msg_state(11, {{"last_seen", 500},
                                 {"welcome_sent", true},
                                 {"away_replied", 1},
                                 {"last_author", "them"},
                                 {"no_existe", 1},
                                 {"id_negotiation", 99},
                                 {"last_seen = 0; --", 1}});
  storage::upsert_msg_state(12, {{"archived_at", 900}, {"archived_dm", 880}, {"away_replied", 1}});
  auto estados = storage::get_msg_states();
  // Three rows also means that no row 99 appeared. The check comes before the lookups because
  // indexing a map adds an absent id.
  ASSERT_EQ(estados.size(), 3u);
  EXPECT_EQ(estados[10], Registro::parse(R"({"id_negotiation":10,"last_seen":0,"welcome_sent":0,
      "away_replied":0,"last_author":null,"archived_at":0,"archived_dm":0})"));
  EXPECT_EQ(estados[11]["id_negotiation"], 11);
  EXPECT_EQ(estados[11]["last_seen"], 500);
  EXPECT_EQ(estados[11]["welcome_sent"], 1);
  EXPECT_EQ(estados[11]["last_author"], "them");
  // Row 12 is the only one with an archived_at other than 0.
  EXPECT_EQ(storage::ids_archivadas(), (std::set<std::int64_t>{12}));

  // A later write changes only the fields it names.
  storage::upsert_msg_state(11, {{"last_author", "me"}});
  // Clears away_replied in every row, so both 11 and 12 lose their 1, while other fields such as
  // archived_at keep their values.
  storage::reset_away_replies();
  estados = storage::get_msg_states();
  EXPECT_EQ(estados[11]["last_seen"], 500);
  EXPECT_EQ(estados[11]["last_author"], "me");
  EXPECT_EQ(estados[11]["away_replied"], 0);
  EXPECT_EQ(estados[12]["away_replied"], 0);
  EXPECT_EQ(estados[12]["archived_at"], 900);
}

}  // namespace
