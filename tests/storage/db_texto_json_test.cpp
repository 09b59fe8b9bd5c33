// The JSON text stored in raw_json columns must stay byte for byte what the JSON
// library writes (compact, non-ASCII kept, bad UTF-8 replaced), whatever the value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "storage/registro.h"

using storage::Registro;

namespace {

// Compares storage::a_texto_json with the library's own dump, first on hand-picked values and then
// on random byte strings. This function is the reference for both tests. Indent -1 gives the
// compact form, and the replace handler is needed because the default strict one throws on the
// malformed UTF-8 used below.
std::string de_la_biblioteca(const Registro& v) {
  return v.dump(-1, ' ', false, Registro::error_handler_t::replace);
}

}  // namespace

TEST(DbPruebaTextoJson, IgualQueLaBibliotecaEnValoresDificiles) {
  // The NUL case passes its length, 13 bytes, because a plain literal would stop at the zero and
  // leave only "nulo ".
  const std::string textos[] = {
      "",
      "hola",
      "¿Sigue disponible? 15.000 aUEC — ya",
      "comillas \" y barra \\ y / normal",
      "control \b\t\n\f\r fin",
      std::string("nulo \0 dentro", 13),
      "\x01\x1f\x7f",
      "emoji \xF0\x9F\x9A\x80 y \xE2\x82\xAC",
      "sobrelargo \xC0\xAF",
      "sustituto \xED\xA0\x80",
      "cortado \xE2\x82",
      "fuera de rango \xF4\x90\x80\x80",
      "suelto \x80 y \xFF",
      "al final \xC3",
  };
  for (const std::string& t : textos) {
    EXPECT_EQ(storage::a_texto_json(Registro(t)), de_la_biblioteca(Registro(t))) << t;
    // The text serves as key and as value, since both have to be escaped.
    Registro obj = {{t, t}, {"n", 1}};
    EXPECT_EQ(storage::a_texto_json(obj), de_la_biblioteca(obj)) << t;
  }
  const Registro valores[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::uint64_t>::max(),
      1.5,
      -0.0,
      1e300,
      0.1,
      Registro::array(),
      Registro::object(),
      {{"a", Registro::array()}, {"b", Registro::object()}, {"c", {1, "x", nullptr, 2.25}}},
      {{"z", 1}, {"a", 2}},  // insertion order is kept
      Registro::binary({1, 2, 3}),
  };
  for (const Registro& v : valores) {
    EXPECT_EQ(storage::a_texto_json(v), de_la_biblioteca(v)) << de_la_biblioteca(v);
  }
}

TEST(DbPruebaTextoJson, IgualQueLaBibliotecaEnTextosAlAzar) {
  // Bytes around every boundary of UTF-8 and of the escapes, mixed at random.
  const unsigned char piezas[] = {0x00, 0x08, 0x0a, 0x1f, 0x20, '"',  '\\', 'a',  0x7f,
                                  0x80, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0, 0xa0, 0xed, 0x9f,
                                  0xef, 0xf0, 0x90, 0xf4, 0x8f, 0xf5, 0xff};
  // The fixed seed gives the same sequence on each run, so the case number in a failure message is
  // enough to find the text again.
  std::mt19937 azar(12345);
  for (int caso = 0; caso < 5000; ++caso) {
    std::string t;
    // Lengths run from 0 to 11, so empty keys and sequences cut off at the end can occur too.
    const int largo = static_cast<int>(azar() % 12);
    for (int i = 0; i < largo; ++i) t.push_back(static_cast<char>(piezas[azar() % sizeof piezas]));
    const Registro v = {{"m", t}, {t, caso}};
    ASSERT_EQ(storage::a_texto_json(v), de_la_biblioteca(v)) << "caso " << caso;
  }
}
