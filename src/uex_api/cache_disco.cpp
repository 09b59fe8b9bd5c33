// Disk cache of reference lists: cache/<name>.json in the data folder, its age
// the file's modification time. No lock: two threads that miss together both
// fetch and the later write wins; writes go through a temporary file and a
// rename, so a reader never sees half a file.
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "uex_api/cliente.h"
#include "uex_api/reloj.h"
#include "uex_api/texto_interno.h"

namespace uex_api {

using namespace interno;

namespace fs = std::filesystem;

namespace {

// Cache names carry ids from callers; keep them to one plain file name.
std::string nombre_seguro(const std::string& nombre) {
  std::string r;
  for (unsigned char c : nombre) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-';
    r += ok ? static_cast<char>(c) : '_';
  }
  return r.empty() ? "_" : r;
}

double segundos_unix(fs::file_time_type t) {
  auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

std::optional<nlohmann::json> leer_vigente(const fs::path& archivo, double ttl) {
  std::error_code ec;
  auto mtime = fs::last_write_time(archivo, ec);
  if (ec) return std::nullopt;
  if (ahora() - segundos_unix(mtime) >= ttl) return std::nullopt;
  std::ifstream in(archivo, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  nlohmann::json v = nlohmann::json::parse(ss.str(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

void escribir(const fs::path& archivo, const nlohmann::json& valor) {
  static std::atomic<unsigned> contador{0};
  std::ostringstream sufijo;
  sufijo << ".tmp." << std::this_thread::get_id() << '.' << contador.fetch_add(1);
  fs::path tmp = archivo;
  tmp += sufijo.str();
  try {
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      if (!out) return;
      out << _volcar(valor);
      if (!out.flush()) {
        out.close();
        std::error_code ec;
        fs::remove(tmp, ec);
        return;
      }
    }
    std::error_code ec;
    fs::rename(tmp, archivo, ec);
    if (ec) fs::remove(tmp, ec);
  } catch (...) {
    std::error_code ec;
    fs::remove(tmp, ec);
  }
}

}  // namespace

nlohmann::json UexClient::_cached(const std::string& nombre,
                                  const std::function<nlohmann::json()>& fetcher,
                                  double ttl) const {
  const fs::path carpeta = cache_dir();
  std::error_code ec;
  fs::create_directories(carpeta, ec);
  const fs::path archivo = carpeta / (nombre_seguro(nombre) + ".json");
  if (auto v = leer_vigente(archivo, ttl)) return std::move(*v);
  nlohmann::json valor = fetcher();  // failures go to the caller; nothing is written
  escribir(archivo, valor);
  return valor;
}

}  // namespace uex_api
