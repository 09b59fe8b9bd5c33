// Seller ratings: the identity key and storing only new ones.
#include "db_prueba.h"
#include "storage/valoraciones.h"

namespace {

// Checks how a rating is recognised as already stored. The key is a SHA-256 over the lower-cased,
// trimmed author, comment and ad title, and a rating with none of them still gets a key. The
// second test stores a base rating and then variants of it, where the returned number tells how
// many were new.
TEST_F(DbPrueba, LaClaveDeUnaValoracionIgnoraMayusculasYBlancos) {
  // Expected keys computed independently: printf 'ana|muy bien|casco' | sha256sum
  struct Caso {
    Registro resena;
    std::string clave;
  };
  const std::vector<Caso> casos = {
      {{{"autor", "Ana"}, {"comentario", "Muy bien"}, {"anuncio", "Casco"}},
       "54adcd5195a2698c3994f965aa9b5242c272c82fa86cff024cb2fe2e4057d923"},
      {{{"autor", " \u00d1AND\u00da "}, {"comentario", "X"}, {"anuncio", "Y\n"}, {"estrellas", 3}},
       "ada6d8136e94dd6ace310aef282d239e6d982036fc6fda8717f94b1f100e0831"},
      {Registro::object(), "565d240f5343e625ae579a4d45a770f1f02c6368b5ed4d06da4fbe6f47c28866"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(storage::_clave_valoracion(c.resena), c.clave) << c.resena.dump();
  }
}

TEST_F(DbPrueba, SoloSeGuardanLasValoracionesNuevas) {
  const Registro base = {{"autor", "Ana"},
                         {"estrellas", 5},
                         {"comentario", "Muy bien, rápido"},
                         {"anuncio", "Casco Ñandú"},
                         {"fecha_texto", "hace 2 días"}};
  // An ASSERT, because the cases below only mean something once the base rating is stored.
  ASSERT_EQ(storage::upsert_valoraciones(Registro::array({base})), 1);
  struct Caso {
    std::string nombre;
    Registro cambios;
    std::int64_t nuevas;
  };
  // The cases share one table and accepted variants stay in it, so repeating a change from an
  // earlier case would give 0. Stars and date take no part in the key, and a null author counts as
  // a different one.
  const std::vector<Caso> casos = {
      {"idéntica", Registro::object(), 0},
      {"autor en mayúsculas", {{"autor", "ANA"}}, 0},
      {"blancos alrededor", {{"autor", "  Ana\t"}, {"comentario", " Muy bien, rápido \n"}}, 0},
      {"mayúsculas no ASCII", {{"anuncio", "CASCO ÑANDÚ"}}, 0},
      {"otras estrellas y fecha: la misma", {{"estrellas", 1}, {"fecha_texto", "ayer"}}, 0},
      {"otro comentario", {{"comentario", "Regular"}}, 1},
      {"otro anuncio", {{"anuncio", "Botas"}}, 1},
      {"sin autor", {{"autor", nullptr}}, 1},
  };
  for (const Caso& c : casos) {
    Registro r = base;
    // Only the listed fields are replaced; an empty object leaves the copy identical to the base.
    for (const auto& [k, v] : c.cambios.items()) r[k] = v;
    EXPECT_EQ(storage::upsert_valoraciones(Registro::array({r})), c.nuevas) << c.nombre;
  }
  // A batch holding the same rating twice stores it once.
  Registro nueva = base;
  nueva["autor"] = "Luis";
  EXPECT_EQ(storage::upsert_valoraciones(Registro::array({nueva, nueva})), 1);
  const auto lista = storage::listar_valoraciones();
  // The base, three accepted variants and Luis make 5.
  ASSERT_EQ(lista.size(), 5u);
  // The rating stored last is expected first.
  EXPECT_EQ(lista[0]["autor"], "Luis");
  // A SHA-256 written in hexadecimal has 64 digits.
  EXPECT_EQ(lista[0]["clave_unica"].get<std::string>().size(), 64u);
  EXPECT_EQ(storage::upsert_valoraciones(Registro::array()), 0);
}

}  // namespace
