/*
 * Derives the data and resource folders from the environment and the running executable's
 * location, without creating them.
 */
#include "plataforma/carpetas.h"

#include <unistd.h>

#include <cstdlib>

namespace plataforma {

std::filesystem::path carpeta_datos_usuario() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // The XDG rules ignore a relative value.
  if (xdg != nullptr && *xdg == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "share";
}

std::filesystem::path carpeta_recursos_instalados() {
  // Installed layout: <prefix>/bin/vantorix and <prefix>/share/vantorix/{templates,static}
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return "/usr/share/vantorix";
  // readlink adds no terminator, hence the byte kept spare above.
  buf[n] = '\0';
  // /opt/v/bin/vantorix loses two components and gives /opt/v/share/vantorix.
  return std::filesystem::path(buf).parent_path().parent_path() / "share" / "vantorix";
}

}  // namespace plataforma
