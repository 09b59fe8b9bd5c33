// The sales ledger: state validation, the confirmation time and what to upload.
#include "db_prueba.h"
#include "storage/ventas.h"

namespace {

// Exercises set_venta and the queries that read its rows back: the full list, a single sale, and
// the sales still due to the organisation. Two times drive the results: confirmado_at, set when
// the last argument of set_venta is true, and enviado_org_at, set by marcar_ventas_enviadas_org.
// This complete sale is shared by the tests, which pass their own data only when the missing
// fields matter.
const storage::DatosVenta DATOS{.cantidad = 2,
                                .precio_unitario = 500,
                                .total = 1000,
                                .comision = 50,
                                .cliente = "comprador",
                                .id_listing = 4411,
                                .titulo = "Casco",
                                .sugerencia_json = R"({"precio":500})",
                                .nota = "ok"};

TEST_F(DbPrueba, UnEstadoDeVentaInvalidoFallaAntesDeTocarLaBase) {
  // The comparison is exact: a capital letter or a trailing blank is enough for a state to be
  // refused.
  for (const std::string estado :
       {"", "Vendida", "sold", "vendida ", "x'); DROP TABLE ventas; --"}) {
    // A try block instead of EXPECT_THROW, so that the message can be checked as well; it must
    // quote the state exactly as given.
    try {
      storage::set_venta(1, estado, DATOS, true);
      ADD_FAILURE() << "aceptó '" << estado << "'";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), "estado de venta inválido: '" + estado + "'");
    }
  }
  // Not even the database file was created.
  EXPECT_FALSE(fs::exists(storage::DB_PATH()));
  // Nothing before this opens the database, so a count above 0 could only come from set_venta.
  EXPECT_EQ(storage::veces_preparado_esquema(storage::DB_PATH()), 0);
}

TEST_F(DbPrueba, ConfirmadoAtSeConservaSalvoAlConfirmar) {
  // A new negotiation without confirmation leaves confirmado_at null.
  storage::set_venta(1, "pendiente", DATOS);
  Registro v = *storage::get_venta(1);
  EXPECT_TRUE(v["confirmado_at"].is_null());
  EXPECT_EQ(v["comision"], 50);
  EXPECT_EQ(v["sugerencia_json"], R"({"precio":500})");

  // Confirming stamps now; an automatic recalculation keeps that time.
  ejecutar("UPDATE ventas SET confirmado_at = 1234 WHERE id_negotiation = 1");
  // The state becomes "vendida" but the last argument is left out: the stamp depends on that
  // argument and not on the state.
  storage::set_venta(1, "vendida", {.total = 900});
  v = *storage::get_venta(1);
  EXPECT_EQ(v["confirmado_at"], 1234);
  EXPECT_EQ(v["estado"], "vendida");
  EXPECT_EQ(v["total"], 900);
  // Each call rewrites the row's data as a whole, so a caller that wants to keep a field has to
  // pass it again.
  EXPECT_TRUE(v["cantidad"].is_null()) << "an argument not given writes null";
  EXPECT_TRUE(v["nota"].is_null());

  const std::int64_t antes = storage::ahora();
  storage::set_venta(1, "no_vendida", DATOS, true);
  // Greater or equal, because both readings can fall on the same clock value. The old 1234 lies
  // far below it, so keeping it would fail.
  EXPECT_GE(storage::get_venta(1)->at("confirmado_at").get<std::int64_t>(), antes);
  EXPECT_FALSE(storage::get_venta(2).has_value());
}

TEST_F(DbPrueba, VentasPorEnviarALaOrganizacion) {
  storage::set_venta(1, "vendida", DATOS, true);
  storage::set_venta(2, "no_vendida", DATOS, true);
  storage::set_venta(3, "pendiente", DATOS, true);
  // Queries again on each call, and sorts the ids so that the checks do not depend on the order of
  // the rows.
  auto ids = [] {
    std::vector<std::int64_t> r;
    for (const Registro& v : storage::ventas_pendientes_envio_org()) {
      r.push_back(v["id_negotiation"].get<std::int64_t>());
    }
    return r;
  };
  // Sale 3 is confirmed too, but a pending sale is not sent.
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1, 2}));

  const std::int64_t c = storage::get_venta(1)->at("confirmado_at").get<std::int64_t>();
  // A sale is due while its confirmation is later than its sending. Equal times count as sent, so
  // sale 1, with c in both, drops out.
  storage::marcar_ventas_enviadas_org({1, 2}, c);
  EXPECT_TRUE(ids().empty());
  // enviado_org_at survives a rewrite of the row.
  storage::set_venta(1, "vendida", DATOS);
  EXPECT_EQ(storage::get_venta(1)->at("enviado_org_at"), c);
  EXPECT_TRUE(ids().empty());

  // Sent at T, confirmed again at T+1: it goes again.
  storage::marcar_ventas_enviadas_org({1}, c - 1);
  // Moving the sending time back to c - 1 has the same effect as a later confirmation, since c > c
  // - 1.
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1}));
  storage::marcar_ventas_enviadas_org({}, 0);  // nothing happens
  EXPECT_EQ(ids(), (std::vector<std::int64_t>{1}));
}

TEST_F(DbPrueba, ListaDeVentasPorEstadoYFecha) {
  storage::set_venta(1, "vendida", DATOS);
  storage::set_venta(2, "vendida", DATOS);
  storage::set_venta(3, "no_vendida", DATOS);
  storage::set_venta(4, "pendiente", DATOS);
  ejecutar("UPDATE ventas SET confirmado_at = 100 WHERE id_negotiation = 1");
  ejecutar("UPDATE ventas SET confirmado_at = 300 WHERE id_negotiation = 2");
  ejecutar("UPDATE ventas SET confirmado_at = 200 WHERE id_negotiation = 3");
  struct Caso {
    std::optional<std::string> estado;
    std::vector<std::int64_t> ids;
  };
  // Newest confirmation first: 300, 200, 100 gives 2, 3, 1, and sale 4, which has none, comes
  // last. An empty state means no filter, and an unknown one gives an empty list, whereas
  // set_venta throws.
  const std::vector<Caso> casos = {
      {std::nullopt, {2, 3, 1, 4}}, {"", {2, 3, 1, 4}}, {"vendida", {2, 1}},
      {"pendiente", {4}},           {"otro", {}},
  };
  for (const Caso& c : casos) {
    std::vector<std::int64_t> ids;
    for (const Registro& v : storage::list_ventas(c.estado)) {
      ids.push_back(v["id_negotiation"].get<std::int64_t>());
    }
    EXPECT_EQ(ids, c.ids) << (c.estado ? "'" + *c.estado + "'" : "sin estado");
  }
}

}  // namespace
