#pragma once
// The launcher (lanzador): makes sure one server runs per user, picks the port,
// starts the web application in this process and opens it in a Chromium-family
// window in application mode once the server answers.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace app {
class Aplicacion;
}

namespace lanzador {

inline constexpr const char* MSG_SIN_PUERTO = "No se encontró un puerto libre para VANTORIX";

struct SinPuertoLibre : std::runtime_error {
  SinPuertoLibre() : std::runtime_error(MSG_SIN_PUERTO) {}
};

// Full path of the first usable browser executable, or nothing.
std::optional<std::filesystem::path> navegador_app();
// The App Paths registry entry of `nombre_exe` (Windows only), or nothing.
std::optional<std::filesystem::path> _ruta_registro(const std::string& nombre_exe);

// The first port from `inicio` that a plain bind on 127.0.0.1 accepts; throws
// SinPuertoLibre after `intentos` failures.
int puerto_libre(int inicio = 5000, int intentos = 50);

// True when GET http://127.0.0.1:<puerto>/api/ping answers 200 within `timeout`
// (connection and reading); any failure is false.
bool servidor_activo(int puerto, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Opens the application window on `url`: nothing with QUORBEL_NO_BROWSER=1; the
// browser with the single argument --app=<url>, detached; the default browser
// when there is no browser or it can't be started.
void abrir_ventana(const std::string& url);

// The port of a live earlier instance named by `servidor_json`, or nothing
// (missing, unreadable, malformed or stale file).
std::optional<int> instancia_previa(const std::filesystem::path& servidor_json);

// Writes {"puerto": <port>, "pid": <pid>} whole (temp file, then rename).
void escribir_servidor_json(const std::filesystem::path& servidor_json, int puerto, int pid);

// abrir_cuando_listo: waits for the server to answer, and after an update for
// the old window to reconnect, then opens the window.
struct EsperaVentana {
  int sondeos = 100;
  std::chrono::milliseconds pausa_sondeo{150};
  int comprobaciones_reconexion = 40;
  std::chrono::milliseconds pausa_reconexion{500};
};
void abrir_cuando_listo(const app::Aplicacion& aplicacion, int puerto, bool tras_actualizar,
                        const EsperaVentana& espera = {},
                        const std::function<void(const std::string&)>& abrir = abrir_ventana);

// The start-up sequence; the process's exit code.
int main(int argc, char** argv);

}  // namespace lanzador
