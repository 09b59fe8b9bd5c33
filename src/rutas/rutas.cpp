/*
 * Decides where the program finds its resources and keeps its data, and remembers the answer. For
 * each folder a non-empty environment variable wins, then the installed location, and otherwise
 * the source tree. Both are resolved together on first access, under a mutex, and callers receive
 * references into a record that is not freed.
 */
#include "rutas/rutas.h"

#include <cstdlib>
#include <mutex>

#include "plataforma/carpetas.h"

namespace rutas {
namespace {

struct Carpetas {
  std::filesystem::path recursos;
  std::filesystem::path datos;
};

std::mutex mu;
Carpetas* actuales = nullptr;

Carpetas resolver() {
  Carpetas c;
  const char* rec = std::getenv("QUORBEL_RESOURCES_DIR");
  if (rec != nullptr && *rec != '\0') {
    c.recursos = rec;
  } else if (congelado()) {
    c.recursos = plataforma::carpeta_recursos_instalados();
  } else {
    c.recursos = VANTORIX_SOURCE_DIR;
  }
  const char* dat = std::getenv("QUORBEL_DATA_DIR");
  if (dat != nullptr && *dat != '\0') {
    c.datos = dat;
  } else if (congelado()) {
    c.datos = plataforma::carpeta_datos_usuario() / "Quorbel";
  } else {
    c.datos = VANTORIX_SOURCE_DIR;
  }
  // With an error code, a failure to create the folder does not throw and the path is returned all
  // the same.
  std::error_code ec;
  std::filesystem::create_directories(c.datos, ec);
  return c;
}

const Carpetas& carpetas() {
  std::lock_guard<std::mutex> lock(mu);
  if (actuales == nullptr) actuales = new Carpetas(resolver());
  return *actuales;
}

}  // namespace

bool congelado() {
#ifdef VANTORIX_CONGELADO
  return true;
#else
  return false;
#endif
}

const std::filesystem::path& recursos() { return carpetas().recursos; }
const std::filesystem::path& datos() { return carpetas().datos; }

void reubicar_para_pruebas() {
  std::lock_guard<std::mutex> lock(mu);
  // The old record is leaked on purpose: references handed out earlier stay valid.
  actuales = new Carpetas(resolver());
}

}  // namespace rutas
