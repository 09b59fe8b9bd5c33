#include <memory>
#include <string>

#include "app/aplicacion.h"
#include "app/subsistemas.h"
#include "version/version.h"
#include "web/estaticos.h"

namespace app {
namespace {

// Counts one open window for as long as its stream lives; the stream's provider
// owns it, so every way out of the stream (closed window, write error, stop)
// gives the count back.
class VentanaAbierta {
 public:
  explicit VentanaAbierta(Aplicacion& app) : app_(app) { app_._sumar_ventana(+1); }
  ~VentanaAbierta() { app_._sumar_ventana(-1); }
  VentanaAbierta(const VentanaAbierta&) = delete;
  VentanaAbierta& operator=(const VentanaAbierta&) = delete;

 private:
  Aplicacion& app_;
};

std::string puerto_de_host(const std::string& host) {
  const auto dos_puntos = host.rfind(':');
  return dos_puntos == std::string::npos ? host : host.substr(dos_puntos + 1);
}

}  // namespace

void registrar_marco(Aplicacion& app) {
  auto& web = app.web();
  // First after hook registered, so it runs last on every response.
  web.despues("_cache_control_html", web::_cache_control_html);

  // Liveness probe of the launcher: no disk, no network.
  web.get("/api/ping", [&app](web::Contexto& ctx) {
    ctx.responder_json({{"ok", true},
                        {"puerto", puerto_de_host(ctx.req.get_header_value("Host"))},
                        {"version", std::string(version::VERSION)},
                        {"ventanas", app.ventanas()}});
  });

  // Each open window holds this stream; a closed window is noticed when the
  // next write fails. A connection rather than periodic pings from the page,
  // because the browser freezes the timers of minimised windows.
  web.get("/api/keepalive", [&app](web::Contexto& ctx) {
    auto ventana = std::make_shared<VentanaAbierta>(app);
    ctx.res.set_header("Cache-Control", "no-cache");
    const auto pausa = app.opciones().intervalo_keepalive;
    ctx.res.set_chunked_content_provider("text/event-stream",
                                         [&app, ventana, pausa](size_t, httplib::DataSink& sink) {
                                           if (!sink.is_writable()) return false;
                                           static constexpr char EVENTO[] = "data: ok\n\n";
                                           if (!sink.write(EVENTO, sizeof EVENTO - 1)) return false;
                                           return app.web().esperar(pausa);
                                         });
  });
}

}  // namespace app
