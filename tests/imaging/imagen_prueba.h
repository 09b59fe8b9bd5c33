/*
 * Gives each imaging test its own folders and a clean start, and reads finished pictures back from
 * disk to check their colours. The fixture points the program's data path at a temporary folder
 * and drops loaded artwork before and after the test, because paths and artwork are shared by the
 * whole process. The probes work on files, so they see what was really written, compression losses
 * included, which is why colour comparisons take a tolerance.
 */
#pragma once
// Shared set-up of the imaging tests: a fresh data folder and photo folder per
// test, photos written with libvips, and pixel probes on the outputs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>
#include <vips/vips8>

#include "comun/carpeta_temporal.h"
#include "imaging/imaging.h"
#include "imaging/interno.h"
#include "imaging/lienzo.h"
#include "rutas/rutas.h"

namespace prueba {

namespace fs = std::filesystem;
using vips::VImage;

class CarpetaImagenes : public ::testing::Test {
 protected:
  // The folders are created before the data path is pointed at them. The environment variable is
  // cleared first, because a value left in the process would carry over into this test.
  void SetUp() override {
    fs::create_directories(carpeta / "datos");
    fs::create_directories(carpeta / "fotos");
    unsetenv("QUORBEL_RESOURCES_DIR");
    usar_como_datos(carpeta / "datos");
    imaging::olvidar_arte();
    imaging::asegurar_vips();
    fotos = carpeta / "fotos";
  }
  // The variable goes before the paths are worked out again, otherwise they would still lead to
  // this test's resources. The artwork is dropped last, so the next test does not get pictures
  // loaded from here.
  void TearDown() override {
    unsetenv("QUORBEL_RESOURCES_DIR");
    rutas::reubicar_para_pruebas();
    imaging::olvidar_arte();
  }

  // Resources folder with only the named artwork files copied from static/.
  void recursos_con(std::initializer_list<const char*> archivos) {
    fs::path rec = carpeta / "recursos";
    fs::create_directories(rec / "static");
    // An empty list leaves an empty static folder, which is how a test takes the packaged artwork
    // away. Files copied by an earlier call in the same test stay.
    for (const char* a : archivos)
      fs::copy_file(fs::path(VANTORIX_SOURCE_DIR) / "static" / a, rec / "static" / a,
                    fs::copy_options::overwrite_existing);
    setenv("QUORBEL_RESOURCES_DIR", rec.c_str(), 1);
    rutas::reubicar_para_pruebas();
    imaging::olvidar_arte();
  }

  // A plain photo of one colour.
  fs::path foto(const std::string& nombre, int w, int h, std::array<int, 3> c) {
    // Adding the colour to a black picture gives floating-point samples, so they are cast back to
    // 8 bits and marked as sRGB before saving.
    VImage img = (VImage::black(w, h, VImage::option()->set("bands", 3)) +
                  std::vector<double>{double(c[0]), double(c[1]), double(c[2])})
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    fs::path p = fotos / nombre;
    // libvips picks the format from the extension in the name.
    img.write_to_file(p.c_str());
    return p;
  }

  // Must stay declared before carpeta, which is initialised from it: members are built in the
  // order of their declaration.
  CarpetaTemporal temporal{"imaging"};
  const fs::path carpeta = temporal.ruta();
  fs::path fotos;
};

// Opens the file again on each call. The picture needs at least three bands, and the point must
// lie inside it.
inline std::array<int, 3> pixel(const fs::path& p, int x, int y) {
  VImage img = VImage::new_from_file(p.c_str());
  auto v = img.getpoint(x, y);
  return {int(v[0]), int(v[1]), int(v[2])};
}

// Compares channel by channel, limit included: with a tolerance of 30, 225 is close to 255 and 224
// is not.
inline bool cerca(std::array<int, 3> a, std::array<int, 3> b, int tolerancia) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(a[i] - b[i]) > tolerancia) return false;
  return true;
}

// Returns an AssertionResult instead of a bool so that a failed EXPECT_TRUE prints both colours.
inline ::testing::AssertionResult ColorCerca(std::array<int, 3> real, std::array<int, 3> esperado,
                                             int tolerancia) {
  if (cerca(real, esperado, tolerancia)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << real[0] << ", " << real[1] << ", " << real[2] << ") is not within " << tolerancia
         << " of (" << esperado[0] << ", " << esperado[1] << ", " << esperado[2] << ")";
}

// How many pixels of a box are within `tolerancia` of a colour.
inline int contar_color(const fs::path& p, int x0, int y0, int x1, int y1, std::array<int, 3> c,
                        int tolerancia) {
  // x1 and y1 are exclusive, and the box must fit inside the picture or the crop throws.
  VImage img = VImage::new_from_file(p.c_str()).crop(x0, y0, x1 - x0, y1 - y0);
  size_t n = 0;
  auto* px = static_cast<unsigned char*>(img.write_to_memory(&n));
  int cuenta = 0;
  // Steps by the number of bands, so an alpha channel is skipped. The samples are read as bytes,
  // which needs an 8-bit picture.
  for (size_t i = 0; i + 2 < n; i += img.bands())
    if (cerca({px[i], px[i + 1], px[i + 2]}, c, tolerancia)) ++cuenta;
  // The buffer from write_to_memory belongs to the caller and comes from GLib's allocator.
  g_free(px);
  return cuenta;
}

}  // namespace prueba
