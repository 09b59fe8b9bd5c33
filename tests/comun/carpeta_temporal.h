#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.
// Tests run in parallel processes, so every test works in a folder of its own.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "rutas/rutas.h"

namespace prueba {

class CarpetaTemporal {
 public:
  // Creates <tmp>/vantorix-<nombre>-XXXXXX.
  explicit CarpetaTemporal(const std::string& nombre) {
    std::string plantilla =
        (std::filesystem::temp_directory_path() / ("vantorix-" + nombre + "-XXXXXX")).string();
    if (mkdtemp(plantilla.data()) == nullptr) {
      throw std::runtime_error("no se pudo crear la carpeta temporal " + plantilla);
    }
    ruta_ = plantilla;
  }
  ~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;

  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

// Points the data folder (and, when given, the credential key folder) at `datos`.
inline void usar_como_datos(const std::filesystem::path& datos,
                            const std::filesystem::path& claves = {}) {
  setenv("QUORBEL_DATA_DIR", datos.c_str(), 1);
  if (!claves.empty()) setenv("QUORBEL_KEY_DIR", claves.c_str(), 1);
  rutas::reubicar_para_pruebas();
}

}  // namespace prueba
