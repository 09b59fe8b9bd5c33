#include <spdlog/spdlog.h>

#include <optional>

#include "app/aplicacion.h"

namespace app {

// app_mode_watchdog: ends the process once no window has been open for a while.
// The page holds a keepalive stream for its whole life, so no stream means no
// window. The grace covers the window's start; the zero is noted at the first
// check without streams and the exit comes at the first check past the limit.
void Aplicacion::_app_mode_watchdog() {
  using reloj = std::chrono::steady_clock;
  const auto inicio = reloj::now();
  std::optional<reloj::time_point> cero;
  while (web_->esperar(opciones_.intervalo)) {
    const auto ahora = reloj::now();
    if (ahora - inicio < opciones_.gracia) continue;
    if (ventanas() > 0) {
      cero.reset();
    } else if (!cero) {
      cero = ahora;
    } else if (ahora - *cero > opciones_.sin_ventanas) {
      spdlog::info("no queda ninguna ventana abierta: fin del proceso");
      opciones_.terminar();
      return;
    }
  }
}

}  // namespace app
