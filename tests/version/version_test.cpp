/*
 * Pins down how tupla turns a version text into a key of an epoch and integer parts, and how those
 * keys compare.
 */
#include "version/version.h"

#include <gtest/gtest.h>

namespace {

using version::Clave;
using version::tupla;

TEST(Version, EsLaDeEstaCompilacion) { EXPECT_EQ(version::VERSION, "0.26.16"); }

TEST(Version, ClavesDeTextosConocidos) {
  struct Caso {
    const char* texto;
    Clave clave;
  } casos[] = {
      {"0.26.1", {1, {0, 26, 1}}},
      {"2026.8.16.1", {0, {2026, 8, 16, 1}}},
      {"", {1, {0}}},
      {"0.26.beta", {1, {0, 26, 0}}},
      {"1..2", {1, {1, 0, 2}}},
      {"-3.+4. 5 ", {1, {-3, 4, 5}}},
      {"1999.1", {1, {1999, 1}}},
      {"2000", {0, {2000}}},
      {"99999999999999999999999.1", {1, {0, 1}}},
  };
  // A part that does not read as a number, or does not fit, counts as 0: "1..2" gives 1, 0, 2.
  for (const auto& c : casos) {
    const Clave k = tupla(c.texto);
    EXPECT_EQ(k.epoca, c.clave.epoca) << c.texto;
    EXPECT_EQ(k.partes, c.clave.partes) << c.texto;
  }
}

TEST(Version, OrdenEntreFormas) {
  // Epoch 0 sorts before epoch 1, so the year form is older although 2026 is greater than 0.
  EXPECT_LT(tupla("2026.8.16.14"), tupla("0.26.1"));
  EXPECT_EQ(tupla("0.26.beta"), tupla("0.26.0"));
  EXPECT_LT(tupla("0.26"), tupla("0.26.0"));  // a prefix sorts first
  EXPECT_LT(tupla("0.26.9"), tupla("0.26.10"));
  EXPECT_LT(tupla("2026.8.16.14"), tupla("2026.9.1.1"));
  EXPECT_GT(tupla(version::VERSION), tupla("0.26.15"));
}

}  // namespace
