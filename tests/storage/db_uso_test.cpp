// Usage buckets waiting for upload, and the per-cycle view counters.
#include "db_prueba.h"
#include "storage/uso.h"
#include "storage/vistas.h"

namespace {

// Builds usage buckets, good and bad, and follows them through registrar_uso_local, uso_pendiente
// and purgar_uso_enviado. Buckets with the same section, day and hour add up, and purging
// subtracts what was sent instead of deleting rows outright. The last test covers the separate
// view counters. Each field here is a Registro so that a test can pass null, text or a fraction
// where a number belongs.
Registro cubo(Registro seccion, Registro dia, Registro hora, Registro visitas, Registro segundos) {
  return {{"seccion", seccion},
          {"dia", dia},
          {"hora", hora},
          {"visitas", visitas},
          {"segundos", segundos}};
}

TEST_F(DbPrueba, CubosInvalidosSeSaltanUnoAUno) {
  struct Caso {
    std::string nombre;
    Registro cubo;
    bool guardado;
  };
  // Each case has its own hour, because the lookup further down tells the buckets apart by it. The
  // day is checked for shape only, so 2026-13-45 is stored while 2026-8-1 is not. Numbers may
  // arrive as text, and absent counts are accepted.
  const std::vector<Caso> casos = {
      {"válido", cubo("naves", "2026-08-01", 13, 2, 40), true},
      {"hora 24", cubo("naves", "2026-08-01", 24, 1, 1), false},
      {"hora negativa", cubo("naves", "2026-08-01", -1, 1, 1), false},
      {"visitas negativas", cubo("naves", "2026-08-01", 1, -1, 1), false},
      {"segundos negativos", cubo("naves", "2026-08-01", 2, 1, -5), false},
      {"día 2026-8-1", cubo("naves", "2026-8-1", 3, 1, 1), false},
      {"día con hora", cubo("naves", "2026-08-01T00", 4, 1, 1), false},
      {"día con barras", cubo("naves", "2026/08/01", 5, 1, 1), false},
      {"sección vacía", cubo("", "2026-08-01", 6, 1, 1), false},
      {"sección en blanco", cubo("  ", "2026-08-01", 7, 1, 1), false},
      {"sin sección", cubo(nullptr, "2026-08-01", 8, 1, 1), false},
      {"visitas no numéricas", cubo("naves", "2026-08-01", 9, "muchas", 1), false},
      {"hora como texto", cubo("mapa", "2026-08-01", "10", "3", 20.9), true},
      {"blancos alrededor", cubo(" fps ", " 2026-08-02 ", 0, 1, 1), true},
      {"fecha imposible pero con forma", cubo("rutas", "2026-13-45", 23, 1, 1), true},
      {"sin visitas ni segundos",
       {{"seccion", "guias"}, {"dia", "2026-08-01"}, {"hora", 11}},
       true},
  };
  Registro lista = Registro::array();
  for (const Caso& c : casos) lista.push_back(c.cubo);
  // All the cases go in with a single call, so a rejected bucket must not take its valid
  // neighbours with it.
  storage::registrar_uso_local(lista);
  const auto pendientes = storage::uso_pendiente();
  std::size_t esperados = 0;
  for (const Caso& c : casos) esperados += c.guardado ? 1 : 0;
  EXPECT_EQ(pendientes.size(), esperados);
  // Every stored bucket is found by its trimmed section and its hour.
  for (const Caso& c : casos) {
    // Each case must contain "hora" and "seccion", even as null: c is const, and reading a missing
    // key with [] on a const object is undefined. a_entero turns the text "10" into 10, as stored.
    const std::int64_t hora = storage::a_entero(c.cubo["hora"]).valor;
    bool hallado = false;
    for (const Registro& p : pendientes) {
      const std::string s = p["seccion"].get<std::string>();
      // The stored section is searched for inside the original one, so "fps" matches " fps ". The
      // is_string test comes first because get<std::string> throws on the null section.
      hallado |= p["hora"] == hora && c.cubo["seccion"].is_string() &&
                 c.cubo["seccion"].get<std::string>().find(s) != std::string::npos;
    }
    EXPECT_EQ(hallado, c.guardado) << c.nombre;
  }
  for (const Registro& p : pendientes) {
    if (p["seccion"] == "mapa") {
      EXPECT_EQ(p["visitas"], 3);
      // 20.9 is cut to 20, not rounded to 21.
      EXPECT_EQ(p["segundos"], 20);
    }
    if (p["seccion"] == "fps") {
      EXPECT_EQ(p["dia"], "2026-08-02");
    }
  }
}

TEST_F(DbPrueba, UnaHoraNoPasaDe3600Segundos) {
  // 2000 + 2000 = 4000 is cut to 3600 when two buckets of one hour add up. The 99999 sent below
  // must be cut as well, although it is the first value for its hour.
  storage::registrar_uso_local(Registro::array(
      {cubo("naves", "2026-08-01", 5, 2, 2000), cubo("naves", "2026-08-01", 5, 3, 2000)}));
  storage::registrar_uso_local(Registro::array({cubo("mapa", "2026-08-01", 5, 1, 99999)}));
  auto p = storage::uso_pendiente();
  ASSERT_EQ(p.size(), 2u);
  for (const Registro& c : p) {
    EXPECT_EQ(c["segundos"], 3600) << c.dump();
    // Visits have no such limit: 2 + 3 = 5 for naves.
    EXPECT_EQ(c["visitas"], c["seccion"] == "naves" ? 5 : 1) << c.dump();
  }
  storage::registrar_uso_local(Registro::array());
  EXPECT_EQ(storage::uso_pendiente().size(), 2u);
}

TEST_F(DbPrueba, PurgarRestaLoEnviadoYDejaLoNuevo) {
  storage::registrar_uso_local(Registro::array(
      {cubo("naves", "2026-08-01", 5, 4, 100), cubo("mapa", "2026-08-01", 5, 1, 10)}));
  // This copy stands for what was uploaded. It must be taken before the next call, which raises
  // naves to 6 visits and 130 seconds.
  const auto enviados = storage::uso_pendiente();
  // Visits recorded while the upload was under way.
  storage::registrar_uso_local(Registro::array({cubo("naves", "2026-08-01", 5, 2, 30)}));
  Registro lista = Registro::array();
  for (const Registro& e : enviados) lista.push_back(e);
  // A bucket that is not pending any more changes nothing.
  lista.push_back(cubo("fps", "2026-08-01", 1, 5, 5));
  storage::purgar_uso_enviado(lista);
  const auto p = storage::uso_pendiente();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0]["seccion"], "naves");
  // 6 - 4 = 2 visits and 130 - 100 = 30 seconds remain, while mapa drops to 0 and its row goes
  // away.
  EXPECT_EQ(p[0]["visitas"], 2);
  EXPECT_EQ(p[0]["segundos"], 30);
  // Sending more than pending never goes below 0, and the empty bucket goes away.
  storage::purgar_uso_enviado(Registro::array({cubo("naves", "2026-08-01", 5, 10, 1000)}));
  EXPECT_TRUE(storage::uso_pendiente().empty());
  EXPECT_NO_THROW(storage::purgar_uso_enviado(Registro::array()));
}

TEST_F(DbPrueba, ContadoresDeVistasPorCiclo) {
  EXPECT_EQ(storage::veces_vista_noticia(7, 1), 0);
  // Marking returns the count including this view.
  EXPECT_EQ(storage::marcar_noticia_vista(7, 1), 1);
  EXPECT_EQ(storage::marcar_noticia_vista(7, 1), 2);
  // A new cycle starts from zero and leaves the old one as it was.
  EXPECT_EQ(storage::marcar_noticia_vista(7, 2), 1);
  EXPECT_EQ(storage::veces_vista_noticia(7, 1), 2);
  EXPECT_EQ(storage::veces_vista_noticia(7, 2), 1);
  // Notices keep their own counts.
  EXPECT_EQ(storage::veces_visto_aviso(7, 1), 0);
  EXPECT_EQ(storage::marcar_aviso_visto(7, 1), 1);
  EXPECT_EQ(storage::veces_visto_aviso(7, 1), 1);
  // The notice above used the same id and cycle, 7 and 1, so a counter shared by both kinds would
  // show 3 here.
  EXPECT_EQ(storage::veces_vista_noticia(7, 1), 2);
}

}  // namespace
