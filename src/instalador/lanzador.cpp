/*
 * Starts the web server in this process or, when the port recorded in servidor.json still answers,
 * only opens a window on it. Control runs in main through the port search, the bind and the
 * record, then splits: a detached thread polls the server and opens the window while the main
 * thread serves. The record is written after the bind has succeeded, so it names a port this
 * process holds. The window thread has to start before servir, because the main thread stays
 * there.
 */
#include "instalador/lanzador.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/aplicacion.h"
#include "plataforma/navegador.h"
#include "plataforma/procesos.h"
#include "plataforma/red.h"
#include "rutas/rutas.h"

namespace lanzador {

std::optional<std::filesystem::path> navegador_app() { return plataforma::navegador_app(); }

std::optional<std::filesystem::path> _ruta_registro(const std::string& nombre_exe) {
  return plataforma::ruta_registro(nombre_exe);
}

int puerto_libre(int inicio, int intentos) {
  // The upper bound is exclusive: the defaults try 5000 to 5049. Nothing holds the port once it is
  // returned, so main still checks the result of enlazar.
  for (int puerto = inicio; puerto < inicio + intentos; ++puerto) {
    if (plataforma::puerto_enlazable(puerto)) return puerto;
  }
  throw SinPuertoLibre();
}

bool servidor_activo(int puerto, std::chrono::milliseconds timeout) {
  if (puerto <= 0 || puerto > 65535) return false;
  try {
    httplib::Client cliente("127.0.0.1", puerto);
    // Each limit covers its own phase, so a slow peer can hold the call for longer than one
    // timeout.
    cliente.set_connection_timeout(timeout);
    cliente.set_read_timeout(timeout);
    cliente.set_write_timeout(timeout);
    auto res = cliente.Get("/api/ping");
    // The result converts to false when no response arrived, so status is read only from a real
    // one. A redirect or a 404 counts as not active.
    return res && res->status == 200;
  } catch (...) {
    return false;
  }
}

void abrir_ventana(const std::string& url) {
  const char* sin = std::getenv("QUORBEL_NO_BROWSER");
  // Only the exact value 1 suppresses the window; "0", "true" or an empty value still opens it.
  if (sin != nullptr && std::string(sin) == "1") return;
  const auto navegador = navegador_app();
  if (navegador) {
    // No profile folder of our own: the window keeps the user's normal profile,
    // where the pages keep their browser-side data.
    std::string error;
    if (plataforma::iniciar_separado(*navegador, {"--app=" + url}, &error)) return;
    spdlog::warn("no se pudo abrir {}: {}", navegador->string(), error);
  }
  if (!plataforma::abrir_navegador_predeterminado(url)) {
    spdlog::error("no se pudo abrir ningún navegador para {}", url);
  }
}

std::optional<int> instancia_previa(const std::filesystem::path& servidor_json) {
  std::ifstream in(servidor_json, std::ios::binary);
  if (!in) return std::nullopt;
  std::string texto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions turned off, malformed or empty text gives a discarded value, which is not an
  // object and so fails the next test.
  const auto j = nlohmann::json::parse(texto, nullptr, false);
  if (!j.is_object() || !j.contains("puerto")) return std::nullopt;
  const auto& p = j["puerto"];
  long long puerto = 0;
  if (p.is_number_integer()) {
    // An unsigned value too large for long long turns negative here, and the range check below
    // rejects it.
    puerto = p.get<long long>();
  } else if (p.is_number_float()) {
    return std::nullopt;
  } else if (p.is_string()) {
    std::string s = p.get<std::string>();
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    s = s.substr(i);
    // After trimming, " +5000 " is "+5000" and gives 5000, while "5000.0" is refused because of
    // the dot.
    if (s.empty() || s.size() > 6 || s.find_first_not_of("+-0123456789") != std::string::npos) {
      return std::nullopt;
    }
    // Signs alone, such as "+-", pass the character filter but make stoll throw.
    try {
      puerto = std::stoll(s);
    } catch (...) {
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  // Checked before the casts to int, so narrowing can't change the value.
  if (puerto <= 0 || puerto > 65535) return std::nullopt;
  // The file can outlive the process that wrote it, so the ping decides; the recorded pid is not
  // consulted.
  if (!servidor_activo(static_cast<int>(puerto))) return std::nullopt;
  return static_cast<int>(puerto);
}

void escribir_servidor_json(const std::filesystem::path& servidor_json, int puerto, int pid) {
  // The temporary file sits beside the target, so the rename stays within one folder and a reader
  // never meets half-written JSON.
  const auto temporal = servidor_json.string() + ".tmp";
  {
    std::ofstream out(temporal, std::ios::binary | std::ios::trunc);
    out << "{\"puerto\": " << puerto << ", \"pid\": " << pid << "}";
    // Flushing first lets the check below see a write that failed late, for example on a full
    // disk.
    out.flush();
    if (!out) throw std::runtime_error("no se pudo escribir " + temporal);
  }
  std::filesystem::rename(temporal, servidor_json);
}

void abrir_cuando_listo(const app::Aplicacion& aplicacion, int puerto, bool tras_actualizar,
                        const EsperaVentana& espera,
                        const std::function<void(const std::string&)>& abrir) {
  // By default the pauses add up to 100 x 150 ms = 15 s, plus the time the pings take. Running out
  // of rounds is not an error: the code goes on and still opens the window.
  for (int i = 0; i < espera.sondeos; ++i) {
    if (servidor_activo(puerto)) break;
    std::this_thread::sleep_for(espera.pausa_sondeo);
  }
  if (tras_actualizar) {
    // The old window of the process that was updated reconnects its keepalive
    // stream to us: opening another would leave one window more after every update.
    for (int i = 0; i < espera.comprobaciones_reconexion; ++i) {
      // One connected window is enough to skip opening another. If none appears in 40 x 500 ms =
      // 20 s, a new one is opened after all.
      if (aplicacion.ventanas() > 0) return;
      std::this_thread::sleep_for(espera.pausa_reconexion);
    }
  }
  abrir("http://localhost:" + std::to_string(puerto));
}

int main(int argc, char** argv) {
  // 1. Application-window mode, before anything else reads the environment.
  plataforma::fijar_variable_entorno("QUORBEL_APP_MODE", "1");
  try {
    // 2. The folders.
    const auto& datos = rutas::datos();
    rutas::recursos();
    const auto servidor_json = datos / "servidor.json";

    // 3. A live earlier instance only gets a window.
    if (auto previo = instancia_previa(servidor_json)) {
      abrir_ventana("http://localhost:" + std::to_string(*previo));
      return 0;
    }

    // 4. The port, then servidor.json.
    int puerto = 0;
    try {
      puerto = puerto_libre();
    } catch (const SinPuertoLibre& e) {
      std::cerr << e.what() << std::endl;
      spdlog::error("{}", e.what());
      return 1;
    }
    // Set before the application object is built, so the variable already holds the chosen port
    // during its construction.
    plataforma::fijar_variable_entorno("QUORBEL_PORT", std::to_string(puerto));

    // 5. The web application: folders, routes, hooks, then its threads.
    app::Aplicacion aplicacion;
    if (!aplicacion.enlazar(puerto)) {
      std::cerr << MSG_SIN_PUERTO << std::endl;
      return 1;
    }
    escribir_servidor_json(servidor_json, puerto, plataforma::id_proceso());
    aplicacion.iniciar_hilos();

    // 6.-7. The window, once the server answers.
    bool tras_actualizar = false;
    for (int i = 1; i < argc; ++i) {
      if (std::string(argv[i]) == "--tras-actualizar") tras_actualizar = true;
    }
    std::thread([&aplicacion, puerto, tras_actualizar] {
      abrir_cuando_listo(aplicacion, puerto, tras_actualizar);
    }).detach();

    // 8.-9. Both listeners; the main thread serves until the process ends.
    aplicacion.escuchar_tambien_ipv6(puerto);
    aplicacion.servir();
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "VANTORIX no pudo arrancar: " << e.what() << std::endl;
    spdlog::error("VANTORIX no pudo arrancar: {}", e.what());
    return 1;
  }
}

}  // namespace lanzador
