/*
 * Finds programs by walking PATH, and opens a URL in the default browser through xdg-open. The
 * application browser and xdg-open are located by the same search, and the path found for xdg-open
 * goes to iniciar_separado. Expanding %NAME% references is independent of that search and reads
 * the environment directly.
 */
#include "plataforma/navegador.h"

#include <unistd.h>

#include <cstdlib>

#include "plataforma/procesos.h"

namespace plataforma {
namespace {

// Usual executable names of the Chromium family on Linux, in order of preference.
constexpr const char* NAVEGADORES_LINUX[] = {"brave-browser", "google-chrome", "vivaldi",
                                             "opera",         "chromium",      "microsoft-edge"};

std::optional<std::filesystem::path> buscar_en_path(const std::string& nombre) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string todo = path;
  size_t inicio = 0;
  // After the last entry inicio becomes size + 1, which ends the loop. Empty entries are skipped,
  // not taken as the current folder.
  while (inicio <= todo.size()) {
    size_t fin = todo.find(':', inicio);
    if (fin == std::string::npos) fin = todo.size();
    const std::string carpeta = todo.substr(inicio, fin - inicio);
    if (!carpeta.empty()) {
      std::filesystem::path candidato = std::filesystem::path(carpeta) / nombre;
      // With an error code, a folder that can't be examined is a miss, not an exception.
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidato, ec) && access(candidato.c_str(), X_OK) == 0) {
        return candidato;
      }
    }
    inicio = fin + 1;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> navegador_app() {
  for (const char* nombre : NAVEGADORES_LINUX) {
    // Preference beats PATH order: a later name is tried only when the earlier ones are in no
    // folder.
    if (auto ruta = buscar_en_path(nombre)) return ruta;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> ruta_registro(const std::string&) { return std::nullopt; }

std::string expandir_entorno(const std::string& plantilla) {
  std::string out;
  size_t i = 0;
  while (i < plantilla.size()) {
    const size_t abre = plantilla.find('%', i);
    const size_t cierra = abre == std::string::npos ? abre : plantilla.find('%', abre + 1);
    // Also true when there is no opening %, so plain text and an unpaired % are copied unchanged.
    if (cierra == std::string::npos) {
      out += plantilla.substr(i);
      break;
    }
    out += plantilla.substr(i, abre - i);
    const std::string nombre = plantilla.substr(abre + 1, cierra - abre - 1);
    const char* valor = nombre.empty() ? nullptr : std::getenv(nombre.c_str());
    if (valor != nullptr) {
      out += valor;
      i = cierra + 1;
    } else {
      // Left as written; its closing % may open the next reference.
      out += plantilla.substr(abre, cierra - abre);
      // With A unset and B=x, "%A%B%" gives "%Ax": the second % is read again as an opening one.
      i = cierra;
    }
  }
  return out;
}

bool abrir_navegador_predeterminado(const std::string& url) {
  auto xdg = buscar_en_path("xdg-open");
  if (!xdg) return false;
  return iniciar_separado(*xdg, {url});
}

}  // namespace plataforma
