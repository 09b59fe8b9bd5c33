#pragma once
// The translation cache: a process-wide map backed by one JSON file, read once on
// first use, rewritten whole (temporary file + rename) so it is never half-written.
// Before each write the file is read again and entries written meanwhile by anyone
// else are merged in, so two writers never lose each other's translations.
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "translate/traductor.h"

namespace translate {

class CacheTraducciones {
 public:
  explicit CacheTraducciones(std::function<std::filesystem::path()> ruta);

  std::optional<Entrada> buscar(const std::string& clave);
  void poner(const std::string& clave, const Entrada& e);
  // Writes the file now. A file that cannot be written is logged and ignored.
  void escribir();
  size_t escrituras() const { return escrituras_.load(); }

 private:
  void cargar_si_hace_falta();  // with mu_ held

  std::function<std::filesystem::path()> resolver_ruta_;
  std::mutex mu_;  // the map and the resolved path
  bool cargado_ = false;
  std::filesystem::path ruta_;
  std::map<std::string, Entrada> mapa_;
  std::atomic<size_t> escrituras_{0};
};

// Reads a cache file; a missing, unreadable or malformed one is an empty map.
std::map<std::string, Entrada> leer_archivo_cache(const std::filesystem::path& ruta);

}  // namespace translate
