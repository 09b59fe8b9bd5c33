/*
 * Holds translations in memory and persists them to a JSON file. buscar and poner load the file
 * lazily and then work on the map alone; escribir is what puts changes on disk, so a caller must
 * run it after poner. It takes the process-wide write lock first and the instance lock only around
 * map access, so lookups can go on during file I/O.
 */
#include "translate/cache.h"

#include <spdlog/spdlog.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

namespace translate {
namespace {

// Every write of any cache file goes through this lock, so two translators of one
// process that share a file (and two batches of one translator) take turns.
std::mutex& mutex_escritura() {
  static std::mutex mu;
  return mu;
}

std::filesystem::path ruta_temporal(const std::filesystem::path& ruta) {
  // A name no other writer (this process or another) is using at the same time.
  static const unsigned proceso = std::random_device{}();
  static std::atomic<unsigned> contador{0};
  // The temporary file sits beside the target because a rename replaces a file in one step only
  // within one file system.
  return ruta.parent_path() / (ruta.filename().string() + ".tmp-" + std::to_string(proceso) + "-" +
                               std::to_string(contador.fetch_add(1)));
}

}  // namespace

std::map<std::string, Entrada> leer_archivo_cache(const std::filesystem::path& ruta) {
  std::map<std::string, Entrada> mapa;
  std::ifstream in(ruta, std::ios::binary);
  if (!in) return mapa;
  std::ostringstream todo;
  todo << in.rdbuf();
  // Exceptions are off: broken JSON comes back as a discarded value, and the cache starts empty.
  auto j = nlohmann::json::parse(todo.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return mapa;
  for (const auto& [clave, valor] : j.items()) {
    if (!valor.is_object()) continue;
    auto t = valor.find("text");
    if (t == valor.end() || !t->is_string()) continue;
    Entrada e;
    e.text = t->get<std::string>();
    auto d = valor.find("detected");
    if (d != valor.end() && d->is_string()) e.detected = d->get<std::string>();
    mapa.emplace(clave, std::move(e));
  }
  return mapa;
}

CacheTraducciones::CacheTraducciones(std::function<std::filesystem::path()> ruta)
    : resolver_ruta_(std::move(ruta)) {}

void CacheTraducciones::cargar_si_hace_falta() {
  // Runs the path resolver once; if it throws, cargado_ stays false and the next call tries again.
  if (cargado_) return;
  ruta_ = resolver_ruta_();
  mapa_ = leer_archivo_cache(ruta_);
  cargado_ = true;
}

std::optional<Entrada> CacheTraducciones::buscar(const std::string& clave) {
  std::lock_guard<std::mutex> lock(mu_);
  cargar_si_hace_falta();
  auto it = mapa_.find(clave);
  if (it == mapa_.end()) return std::nullopt;
  return it->second;
}

void CacheTraducciones::poner(const std::string& clave, const Entrada& e) {
  std::lock_guard<std::mutex> lock(mu_);
  cargar_si_hace_falta();
  mapa_[clave] = e;
}

void CacheTraducciones::escribir() {
  std::lock_guard<std::mutex> escritura(mutex_escritura());
  std::filesystem::path ruta;
  {
    std::lock_guard<std::mutex> lock(mu_);
    cargar_si_hace_falta();
    ruta = ruta_;
  }
  // Entries another writer put in the file since we read it stay; ours win a tie.
  auto en_disco = leer_archivo_cache(ruta);
  nlohmann::json j = nlohmann::json::object();
  {
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& [clave, e] : en_disco) mapa_.emplace(clave, std::move(e));
    for (const auto& [clave, e] : mapa_) j[clave] = {{"text", e.text}, {"detected", e.detected}};
  }
  // Invalid UTF-8 in an entry is replaced, where the default handler would throw and lose the
  // write.
  std::string contenido = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  std::error_code ec;
  std::filesystem::create_directories(ruta.parent_path(), ec);
  auto temporal = ruta_temporal(ruta);
  {
    std::ofstream out(temporal, std::ios::binary | std::ios::trunc);
    out << contenido << '\n';
    out.flush();
    // The flush before this test brings buffered write errors, such as a full disk, to light while
    // the old file is still intact.
    if (!out) {
      out.close();
      std::filesystem::remove(temporal, ec);
      spdlog::warn("traducciones: no se pudo escribir la caché {}", ruta.string());
      return;
    }
  }
  // The block above has closed the stream, so the complete file is what gets renamed.
  std::filesystem::rename(temporal, ruta, ec);
  if (ec) {
    std::filesystem::remove(temporal, ec);
    spdlog::warn("traducciones: no se pudo reemplazar la caché {}", ruta.string());
    return;
  }
  escrituras_.fetch_add(1);
}

}  // namespace translate
