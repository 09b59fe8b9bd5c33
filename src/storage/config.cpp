// Loading and saving config.json: defaults overlaid by the file, credentials plain in
// memory and protected on disk, every write whole and atomic under one lock.
#include "storage/config.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "rutas/rutas.h"
#include "storage/config_interno.h"

namespace storage {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr std::string_view kPrefijoTemporal = "config.json.tmp-";
constexpr int kReintentos = 10;
constexpr auto kPausaReintento = std::chrono::milliseconds(5);

// Serialises every write of config.json in the process. Recursive so that
// clave_sesion() can hold it across its read and its save.
std::recursive_mutex _lock_config;

// Every page loads the configuration, so a lasting problem (an invalid file, a
// credential from another user) is logged once per process, not on every request.
void avisar_una_vez(const std::string& mensaje) {
  static std::mutex mu;
  static std::set<std::string> dados;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (!dados.insert(mensaje).second) return;
  }
  spdlog::warn("{}", mensaje);
}

bool es_credencial(std::string_view clave) {
  for (auto c : CLAVES_CREDENCIALES) {
    if (c == clave) return true;
  }
  return false;
}

// The file's top-level object; nothing when it is missing, unreadable or not a
// JSON object (those all mean "use the defaults").
std::optional<ordered_json> leer_archivo() {
  const fs::path ruta = CONFIG_PATH();
  std::ifstream f;
  // On Windows a file that is being replaced can refuse to open for a moment;
  // a few short retries keep a load from falling back to the defaults then.
  for (int intento = 0;; ++intento) {
    f.open(ruta, std::ios::binary);
    if (f) break;
    std::error_code ec;
    if (!fs::exists(ruta, ec)) return std::nullopt;
    if (intento == kReintentos) {
      avisar_una_vez("No se pudo leer " + ruta.string() + "; se usan los valores por defecto");
      return std::nullopt;
    }
    f.clear();
    std::this_thread::sleep_for(kPausaReintento);
  }
  std::ostringstream contenido;
  contenido << f.rdbuf();
  if (f.bad()) {
    avisar_una_vez("No se pudo leer " + ruta.string() + "; se usan los valores por defecto");
    return std::nullopt;
  }
  ordered_json j = ordered_json::parse(contenido.str(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    avisar_una_vez(ruta.string() +
                   " no contiene un objeto JSON válido; se usan los valores por defecto");
    return std::nullopt;
  }
  return j;
}

struct Lectura {
  ordered_json registro;
  bool credenciales_planas = false;  // the file holds a credential in the clear
};

Lectura construir(const std::optional<ordered_json>& archivo) {
  Lectura l;
  l.registro = DEFAULT_CONFIG();
  if (archivo) {
    for (const auto& [clave, valor] : archivo->items()) l.registro[clave] = valor;
  }
  for (auto clave : CLAVES_CREDENCIALES) {
    auto it = l.registro.find(clave);
    if (it == l.registro.end()) continue;
    if (!it->is_string()) {
      // Credentials are text in memory, always; anything else can't be a secret we set.
      if (!it->is_null()) {
        avisar_una_vez("La credencial " + std::string(clave) + " de config.json no es texto");
      }
      *it = "";
      continue;
    }
    const std::string guardado = it->get<std::string>();
    if (guardado.starts_with(interno::kPrefijoProtegido)) {
      if (auto plano = interno::desproteger_credencial(guardado)) {
        *it = std::move(*plano);
      } else {
        avisar_una_vez("No se pudo descifrar la credencial " + std::string(clave) +
                       " de config.json (¿copiada de otro usuario o equipo?); queda vacía");
        *it = "";
      }
    } else if (!guardado.empty()) {
      l.credenciales_planas = true;
    }
  }
  auto plantilla = l.registro.find("description_template");
  if (plantilla != l.registro.end() && plantilla->is_string()) {
    *plantilla = _migrar_cabeceras_plantilla(plantilla->get_ref<const std::string&>());
  }
  return l;
}

// The text of the file for `cfg`: the defaults' keys in table order, then the
// record's other keys in its order; non-empty credentials protected.
std::string forma_archivo(const ordered_json& cfg) {
  if (!cfg.is_object()) throw std::invalid_argument("La configuración debe ser un objeto JSON");
  ordered_json archivo = DEFAULT_CONFIG();
  for (const auto& [clave, valor] : cfg.items()) archivo[clave] = valor;
  for (auto& [clave, valor] : archivo.items()) {
    if (!es_credencial(clave)) continue;
    if (valor.is_string() && !valor.get_ref<const std::string&>().empty()) {
      valor = interno::proteger_credencial(valor.get_ref<const std::string&>());
    } else {
      valor = "";
    }
  }
  return archivo.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

[[noreturn]] void fallo_escritura(int err, const fs::path& ruta) {
  throw std::system_error(err != 0 ? err : EIO, std::generic_category(),
                          "No se pudo escribir " + ruta.string());
}

// Writes `texto` to a temporary file next to config.json and renames it over, so a
// reader (or a crash) sees the old file or the new one whole. Caller holds the lock.
void escribir_atomico(const std::string& texto) {
  const fs::path destino = CONFIG_PATH();
  const fs::path carpeta = destino.parent_path();
  fs::create_directories(carpeta);
  const fs::path temporal = carpeta / (std::string(kPrefijoTemporal) + interno::hex_aleatorio(8));
  {
    errno = 0;
    std::ofstream f(temporal, std::ios::binary | std::ios::trunc);
    if (!f) fallo_escritura(errno, temporal);
    f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
    f.flush();
    if (f) f.close();
    if (!f) {
      const int err = errno;
      std::error_code ec;
      fs::remove(temporal, ec);
      fallo_escritura(err, destino);
    }
  }
  std::error_code ec;
  // Windows refuses to replace a file that a reader holds open at that instant.
  for (int intento = 0; intento <= kReintentos; ++intento) {
    fs::rename(temporal, destino, ec);
    std::error_code ignorado;
    if (!ec || fs::is_directory(destino, ignorado)) break;
    std::this_thread::sleep_for(kPausaReintento);
  }
  if (ec) {
    std::error_code ignorado;
    fs::remove(temporal, ignorado);
    throw fs::filesystem_error("No se pudo reemplazar config.json", temporal, destino, ec);
  }
  // Leftovers of a save that was cut short (the process died between writing and
  // renaming). Under the lock no other save of ours is in flight.
  for (const auto& entrada : fs::directory_iterator(carpeta, ec)) {
    if (entrada.path().filename().string().starts_with(kPrefijoTemporal)) {
      std::error_code ignorado;
      fs::remove(entrada.path(), ignorado);
    }
  }
}

bool es_hex64(const ordered_json& v) {
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace

fs::path CONFIG_PATH() { return rutas::datos() / "config.json"; }

ordered_json load_config() {
  Lectura l = construir(leer_archivo());
  if (l.credenciales_planas) {
    // A file from before credentials were protected: rewrite it protected now.
    // Read again under the lock so a save that landed meanwhile is not undone.
    try {
      std::lock_guard<std::recursive_mutex> lock(_lock_config);
      Lectura fresca = construir(leer_archivo());
      if (fresca.credenciales_planas) {
        escribir_atomico(forma_archivo(fresca.registro));
        spdlog::info("Credenciales de config.json protegidas");
      }
    } catch (const std::exception& e) {
      spdlog::warn("No se pudieron proteger las credenciales de config.json: {}", e.what());
    }
  }
  return std::move(l.registro);
}

void save_config(const ordered_json& cfg) {
  const std::string texto = forma_archivo(cfg);
  std::lock_guard<std::recursive_mutex> lock(_lock_config);
  escribir_atomico(texto);
}

void update_config(const std::function<void(ordered_json&)>& cambiar) {
  std::lock_guard<std::recursive_mutex> lock(_lock_config);
  Lectura actual = construir(leer_archivo());
  ordered_json nuevo = actual.registro;
  cambiar(nuevo);
  if (nuevo == actual.registro && !actual.credenciales_planas) return;
  escribir_atomico(forma_archivo(nuevo));
}

void save_config_cambios(const ordered_json& original, const ordered_json& modificado) {
  if (!original.is_object() || !modificado.is_object()) {
    throw std::invalid_argument("La configuración debe ser un objeto JSON");
  }
  std::vector<std::pair<std::string, const ordered_json*>> puestas;
  std::vector<std::string> quitadas;
  for (const auto& [clave, valor] : modificado.items()) {
    auto antes = original.find(clave);
    if (antes == original.end() || *antes != valor) puestas.emplace_back(clave, &valor);
  }
  for (const auto& [clave, valor] : original.items()) {
    if (!modificado.contains(clave)) quitadas.push_back(clave);
  }
  if (puestas.empty() && quitadas.empty()) return;
  update_config([&](ordered_json& cfg) {
    for (const auto& [clave, valor] : puestas) cfg[clave] = *valor;
    for (const auto& clave : quitadas) cfg.erase(clave);
  });
}

ordered_json config_para_pagina(const ordered_json& cfg) {
  ordered_json copia = cfg;
  if (!copia.is_object()) return copia;
  for (auto clave : CLAVES_CREDENCIALES) copia[std::string(clave)] = "";
  return copia;
}

std::string clave_sesion() {
  std::lock_guard<std::recursive_mutex> lock(_lock_config);
  // Kept only when the key could not be saved, so this process still signs with
  // one key throughout.
  static std::string sin_guardar;
  const ordered_json cfg = load_config();
  auto it = cfg.find("clave_sesion");
  if (it != cfg.end() && es_hex64(*it)) return it->get<std::string>();
  if (!sin_guardar.empty()) return sin_guardar;
  std::string nueva = interno::hex_aleatorio(32);
  try {
    update_config([&](ordered_json& c) { c["clave_sesion"] = nueva; });
  } catch (const std::exception& e) {
    spdlog::warn("No se pudo guardar la clave de sesión en config.json: {}", e.what());
    sin_guardar = nueva;
  }
  return nueva;
}

}  // namespace storage
