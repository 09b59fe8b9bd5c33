// Group operations: totals and split at creation, appraisals appended later.
#include "db_prueba.h"
#include "storage/conjuntos.h"

namespace {

// Creates each operation and reads it back from the database. The total is the sum of cantidad
// times precio_unitario, and the share is that total divided by the number of participants,
// rounded down, or 0 when there are none.
TEST_F(DbPrueba, TotalesYRepartoDeUnaOperacion) {
  struct Caso {
    std::string nombre;
    Registro participantes;
    Registro articulos;
    std::int64_t total;
    std::int64_t reparto;
  };
  const Registro tres = Registro::array({"ana", "luis", "eva"});
  // Text that holds a whole number counts, and an empty or missing amount counts as 0: " 3 " times
  // "10" is 30, the other two items add nothing, and 30 among three is 10. A loss of 100 among
  // three gives -34, where plain C++ division would truncate to -33. The real 3.0 is accepted
  // because it has no fraction, and 21 between two is 10.
  const std::vector<Caso> casos = {
      {"100 entre tres: 33", tres,
       Registro::array({{{"nombre", "Cuarzo"}, {"cantidad", 4}, {"precio_unitario", 25}}}), 100,
       33},
      {"texto entero y vacío", tres,
       Registro::array({{{"nombre", "A"}, {"cantidad", " 3 "}, {"precio_unitario", "10"}},
                        {{"nombre", "B"}, {"cantidad", ""}, {"precio_unitario", 500}},
                        {{"nombre", "C"}, {"precio_unitario", 7}}}),
       30, 10},
      {"sin participantes", Registro::array(),
       Registro::array({{{"nombre", "A"}, {"cantidad", 2}, {"precio_unitario", 50}}}), 100, 0},
      {"sin artículos", tres, Registro::array(), 0, 0},
      {"pérdida: se redondea hacia abajo", tres,
       Registro::array({{{"nombre", "Multa"}, {"cantidad", 1}, {"precio_unitario", -100}}}), -100,
       -34},
      {"real entero vale", Registro::array({"ana", "luis"}),
       Registro::array({{{"nombre", "A"}, {"cantidad", 3.0}, {"precio_unitario", 7}}}), 21, 10},
  };
  for (const Caso& c : casos) {
    const std::int64_t id = storage::crear_operacion_grupo(c.nombre, c.participantes, c.articulos);
    const Registro op = *storage::obtener_operacion_grupo(id);
    EXPECT_EQ(op["total"], c.total) << c.nombre;
    EXPECT_EQ(op["reparto"], c.reparto) << c.nombre;
    EXPECT_EQ(op["participantes"], c.participantes) << c.nombre;
    // The items come back as they were given, so " 3 " is still text with its spaces. Only the
    // computed total uses the converted number.
    EXPECT_EQ(op["articulos"], c.articulos) << c.nombre;
    EXPECT_EQ(op["historial"], Registro::array()) << c.nombre;
  }
}

// Text that is not a whole number, a real with a fraction and a value of another type must each
// raise invalid_argument and leave no row behind.
TEST_F(DbPrueba, UnaCantidadOPrecioNoEnteroNoGuardaNada) {
  const std::vector<Registro> malos = {
      {{"nombre", "A"}, {"cantidad", "dos"}, {"precio_unitario", 1}},
      {{"nombre", "A"}, {"cantidad", 1}, {"precio_unitario", "12.5"}},
      {{"nombre", "A"}, {"cantidad", 1.5}, {"precio_unitario", 1}},
      {{"nombre", "A"}, {"cantidad", Registro::array()}, {"precio_unitario", 1}},
  };
  // The bad item is placed second, after a valid one, so a check that stored items as it went
  // along would leave something behind.
  for (const Registro& m : malos) {
    EXPECT_THROW(
        storage::crear_operacion_grupo(
            "x", Registro::array({"ana"}),
            Registro::array({{{"nombre", "B"}, {"cantidad", 1}, {"precio_unitario", 1}}, m})),
        std::invalid_argument)
        << m.dump();
  }
  // The file test comes first so that the table is not counted when no database was created.
  // Either no file or an empty table is accepted.
  EXPECT_FALSE(fs::exists(storage::DB_PATH()) && contar("operaciones_grupo") > 0);
}

// Appends two appraisals and checks that they land in historial in the order of the calls, while
// the figures fixed at creation stay.
TEST_F(DbPrueba, TasacionesSeAnadenSinCambiarElReparto) {
  // id_item and kind play no part in the sum, but must come back with the item.
  const Registro articulos = Registro::array({{{"nombre", "Cuarzo"},
                                               {"cantidad", 2},
                                               {"precio_unitario", 50},
                                               {"id_item", 9},
                                               {"kind", "mineral"}}});
  // Two at 50 make 100, and two participants get 50 each. The appraisals below carry other
  // figures, 300 and 80, so overwriting the totals would show.
  const std::int64_t id =
      storage::crear_operacion_grupo("Botín", Registro::array({"ana", "luis"}), articulos);
  const Registro t1 = {
      {"fecha", 1}, {"articulos", Registro::array()}, {"total", 300}, {"reparto", 150}};
  const Registro t2 = {
      {"fecha", 2}, {"articulos", Registro::array()}, {"total", 80}, {"reparto", 40}};
  storage::anadir_tasacion_operacion(id, t1);
  storage::anadir_tasacion_operacion(id, t2);
  const Registro op = *storage::obtener_operacion_grupo(id);
  EXPECT_EQ(op["historial"], Registro::array({t1, t2}));
  EXPECT_EQ(op["total"], 100);
  EXPECT_EQ(op["reparto"], 50);
  EXPECT_EQ(op["articulos"], articulos);

  // On a removed operation it does nothing and raises nothing.
  storage::eliminar_operacion_grupo(id);
  // The removed id must not come back as a new row either, which the next two checks confirm.
  EXPECT_NO_THROW(storage::anadir_tasacion_operacion(id, t1));
  EXPECT_FALSE(storage::obtener_operacion_grupo(id).has_value());
  EXPECT_EQ(contar("operaciones_grupo"), 0);
}

// Covers the order of the list and two kinds of damaged JSON column: an empty historial reads as
// an empty list, while malformed articulos raises the parser's error.
TEST_F(DbPrueba, ListarOperacionesYColumnasJsonRotas) {
  const std::int64_t a = storage::crear_operacion_grupo("A", Registro::array(), Registro::array());
  const std::int64_t b = storage::crear_operacion_grupo("B", Registro::array(), Registro::array());
  // B was created last, so this early fecha moves it behind A. A list sorted by newest id would
  // put B first and fail.
  ejecutar("UPDATE operaciones_grupo SET fecha = 10 WHERE id = " + std::to_string(b));
  ejecutar("UPDATE operaciones_grupo SET historial = '' WHERE id = " + std::to_string(a));
  const auto ops = storage::listar_operaciones_grupo();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0]["id"], a);
  EXPECT_EQ(ops[0]["historial"], Registro::array());
  // Done after the list was checked, because from here on reading operation A throws.
  ejecutar("UPDATE operaciones_grupo SET articulos = '{roto' WHERE id = " + std::to_string(a));
  EXPECT_THROW(storage::obtener_operacion_grupo(a), nlohmann::json::parse_error);
}

}  // namespace
