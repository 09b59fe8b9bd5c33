/*
 * Runs each HTTP request through one pipeline and gives handlers the session, page and error
 * services they share. montar() sends the five registered methods to atender(), which does the
 * origin and token checks, looks the path up in the route table, runs the before hooks and calls
 * the handler. Contexto carries the request's state through these steps and loads its session
 * lazily; guardar_sesion() turns that session back into a cookie when it changed. Refusals mostly
 * set a status and a short text or nothing, and the server's error handler turns that into the
 * final page or JSON. Routes, hooks and processors sit in vectors read without a lock, so they
 * must be in place before requests arrive.
 */
#include "web/aplicacion.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>

#include "web/estaticos.h"

namespace web {
namespace {

bool cambia_estado_por_metodo(const std::string& metodo) {
  return metodo == "POST" || metodo == "PUT" || metodo == "PATCH" || metodo == "DELETE";
}

std::string minusculas(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
  // above 127 give where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// ":<port>". Built with append: GCC 12 at -O3 warns falsely on ":" + to_string().
std::string sufijo_puerto(int puerto) {
  std::string s(1, ':');
  s.append(std::to_string(puerto));
  return s;
}

// Splits after the leading slash and keeps empty segments, so a trailing slash counts: "/a" gives
// {"a"}, "/a/" gives {"a", ""} and "/" gives {""}.
std::vector<std::string> segmentos(const std::string& ruta) {
  std::vector<std::string> out;
  size_t i = 1;
  if (ruta.empty() || ruta[0] != '/') return {"\x01"};  // never matches
  while (i <= ruta.size()) {
    size_t fin = ruta.find('/', i);
    if (fin == std::string::npos) fin = ruta.size();
    out.push_back(ruta.substr(i, fin - i));
    i = fin + 1;
  }
  return out;
}

bool coincide(const std::string& patron, const std::string& ruta,
              std::map<std::string, std::string>& parametros) {
  if (patron == ruta) return true;
  const auto p = segmentos(patron);
  const auto r = segmentos(ruta);
  std::map<std::string, std::string> capturas;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == "*" && i + 1 == p.size()) {
      if (i >= r.size()) return false;
      std::string resto;
      for (size_t j = i; j < r.size(); ++j) resto += (j > i ? "/" : "") + r[j];
      capturas["*"] = resto;
      parametros = std::move(capturas);
      return true;
    }
    if (i >= r.size()) return false;
    if (!p[i].empty() && p[i][0] == ':') {
      // A named segment refuses an empty value, so "/anuncios/" does not match "/anuncios/:id".
      if (r[i].empty()) return false;
      capturas[p[i].substr(1)] = r[i];
    } else if (p[i] != r[i]) {
      return false;
    }
  }
  // The loop only walks the pattern; this rejects a path with segments left over, such as
  // "/anuncios/42/fotos" for "/anuncios/:id".
  if (p.size() != r.size()) return false;
  parametros = std::move(capturas);
  return true;
}

// Escapes both kinds of quote as well, because redirigir() puts the result inside an href
// attribute.
std::string escapar_html(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

struct TextoError {
  const char* titulo;
  const char* mensaje;
};

// Supplies the title and fallback message for pagina_de_error(). The pointers refer to string
// literals, so the result can be kept freely. A status without its own case gets the internal
// error text from 500 up and a general one below.
TextoError texto_de_error(int estado) {
  switch (estado) {
    case 400:
      return {"Petición no válida", "La petición no se pudo entender."};
    case 403:
      return {"Acceso denegado", "No se permite esta petición."};
    case 404:
      return {"Página no encontrada", "La dirección solicitada no existe."};
    case 405:
      return {"Método no permitido", "Esta dirección no admite ese tipo de petición."};
    case 413:
      return {"Petición demasiado grande", "Los datos enviados superan el tamaño permitido."};
    case 414:
      return {"Dirección demasiado larga", "La dirección solicitada es demasiado larga."};
    default:
      if (estado >= 500) {
        return {"Error interno",
                "Se produjo un error inesperado. Vuelve a intentarlo en un momento."};
      }
      return {"Error", "No se pudo atender la petición."};
  }
}

}  // namespace

// ---- Contexto -------------------------------------------------------------

std::string Contexto::parametro(const std::string& nombre) const {
  auto it = parametros.find(nombre);
  return it == parametros.end() ? "" : it->second;
}

// Query and urlencoded values are looked up first and win over a multipart part of the same name.
// An absent field and an empty one both give "".
std::string Contexto::campo(const std::string& nombre) const {
  if (req.has_param(nombre.c_str())) return req.get_param_value(nombre.c_str());
  if (req.has_file(nombre.c_str())) return req.get_file_value(nombre.c_str()).content;
  return "";
}

Sesion& Contexto::sesion() {
  // Loaded once and then kept for the request, so the token check, the flashes and the rendered
  // csrf_token all work on the same session object.
  if (!sesion_) sesion_ = app.cargar_sesion(req);
  return *sesion_;
}

void Contexto::flash(const std::string& categoria, const std::string& mensaje) {
  sesion().flashes.push_back({categoria, mensaje});
  // Without this mark guardar_sesion() would send no cookie and the message would be lost with the
  // request.
  sesion().modificada = true;
}

std::vector<Flash> Contexto::tomar_flashes() {
  std::vector<Flash> out;
  // The swap empties the session's list, so a second call in the same request returns nothing. The
  // session is marked only if something was taken, which spares a new cookie when no message was
  // waiting.
  out.swap(sesion().flashes);
  if (!out.empty()) sesion().modificada = true;
  return out;
}

void Contexto::redirigir(const std::string& destino, int estado) {
  res.status = estado;
  // set_header() adds to a multimap instead of replacing, so an earlier Location has to go first
  // or two would be sent.
  res.headers.erase("Location");
  res.set_header("Location", destino);
  res.set_content("<!doctype html><title>Redirigiendo</title><p><a href=\"" +
                      escapar_html(destino) + "\">Continuar</a></p>",
                  "text/html; charset=utf-8");
}

void Contexto::responder_json(const json& cuerpo, int estado) {
  res.status = estado;
  // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
  // default handler would throw.
  res.set_content(cuerpo.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

void Contexto::pagina(const std::string& plantilla, json datos, int estado) {
  // Rendering comes before any change to the response, so if it throws, the status and body are
  // still untouched.
  const std::string html = app.renderizar_pagina(*this, plantilla, std::move(datos));
  res.status = estado;
  res.set_content(html, "text/html; charset=utf-8");
}

// ---- Aplicacion -----------------------------------------------------------

Aplicacion::Aplicacion(OpcionesAplicacion opciones)
    : opciones_(std::move(opciones)),
      plantillas_(std::make_unique<Plantillas>(
          opciones_.carpeta_plantillas, opciones_.carpeta_static, opciones_.recargar_plantillas)) {
  // Static files are an ordinary route and pass through the same hooks as the rest. Being
  // registered here, it precedes every route added later, and the first match wins.
  ruta({"GET", "/static/*", "", false, [this](Contexto& ctx) { servir_static(ctx); }});
}

Aplicacion::~Aplicacion() { parar(); }

void Aplicacion::ruta(Ruta r) {
  // Any method but GET is forced to count as state-changing, whatever the caller put in the row; a
  // GET row keeps its own value.
  if (r.metodo != "GET") r.cambia_estado = true;
  rutas_.push_back(std::move(r));
}

void Aplicacion::get(const std::string& patron, Manejador m, const std::string& seccion) {
  ruta({"GET", patron, seccion, false, std::move(m)});
}

void Aplicacion::post(const std::string& patron, Manejador m, const std::string& seccion) {
  ruta({"POST", patron, seccion, true, std::move(m)});
}

void Aplicacion::antes(const std::string& nombre, HookAntes hook) {
  antes_.emplace_back(nombre, std::move(hook));
}

void Aplicacion::despues(const std::string& nombre, HookDespues hook) {
  despues_.emplace_back(nombre, std::move(hook));
}

void Aplicacion::procesador_contexto(const std::string& nombre, ProcesadorContexto p) {
  procesadores_.emplace_back(nombre, std::move(p));
}

std::vector<std::string> Aplicacion::hooks_antes() const {
  std::vector<std::string> out;
  for (const auto& h : antes_) out.push_back(h.first);
  return out;
}

std::vector<std::string> Aplicacion::hooks_despues() const {
  std::vector<std::string> out;
  // Walks backwards to mirror the loop in montar() that runs these hooks; the two must keep the
  // same direction.
  for (auto it = despues_.rbegin(); it != despues_.rend(); ++it) out.push_back(it->first);
  return out;
}

bool Aplicacion::esperar(std::chrono::milliseconds tiempo) {
  std::unique_lock<std::mutex> lock(mu_parada_);
  // wait_for() returns the predicate's value, so a full wait gives true and a stop gives false. A
  // call made after parar() returns false at once, and a spurious wake-up just goes on waiting.
  return !cv_parada_.wait_for(lock, tiempo, [this] { return parando_.load(); });
}

void Aplicacion::parar() {
  {
    // The flag changes under the mutex so that a thread in esperar() cannot test it, miss the
    // notification and then sleep its whole time.
    std::lock_guard<std::mutex> lock(mu_parada_);
    parando_ = true;
  }
  cv_parada_.notify_all();
}

bool Aplicacion::host_permitido(const httplib::Request& req) const {
  const std::string host = minusculas(req.get_header_value("Host"));
  const std::string p = sufijo_puerto(puerto_.load());
  // The port must be present and equal: with port 8080, "localhost:8080" passes while "localhost"
  // and "localhost:9000" do not.
  return host == "localhost" + p || host == "127.0.0.1" + p || host == "[::1]" + p;
}

bool Aplicacion::origen_propio(const httplib::Request& req) const {
  const std::string p = sufijo_puerto(puerto_.load());
  const std::string propios[] = {"http://localhost" + p, "http://127.0.0.1" + p,
                                 "http://[::1]" + p};
  // When Origin is present it decides alone, so a foreign or "null" Origin is refused even if the
  // Referer would match. Referer is only the fallback, and a request with neither is refused.
  if (req.has_header("Origin")) {
    const std::string origen = minusculas(req.get_header_value("Origin"));
    return std::find(std::begin(propios), std::end(propios), origen) != std::end(propios);
  }
  const std::string referer = req.get_header_value("Referer");
  if (referer.empty()) return false;
  for (const auto& o : propios) {
    if (minusculas(referer.substr(0, o.size())) == o &&
        (referer.size() == o.size() || referer[o.size()] == '/')) {
      return true;
    }
  }
  return false;
}

// Returns the first registered route that fits both path and method. `otro_metodo` records that a
// path matched under another method, and the search goes on because a later row may fit; atender()
// reads it only when the result is null, to choose 405 over 404. The pointer refers into rutas_,
// so adding a route would invalidate it.
const Ruta* Aplicacion::buscar_ruta(const httplib::Request& req,
                                    std::map<std::string, std::string>& p,
                                    bool& otro_metodo) const {
  const std::string metodo = req.method == "HEAD" ? "GET" : req.method;
  otro_metodo = false;
  for (const auto& r : rutas_) {
    std::map<std::string, std::string> capturas;
    if (!coincide(r.patron, req.path, capturas)) continue;
    if (r.metodo == metodo) {
      p = std::move(capturas);
      return &r;
    }
    otro_metodo = true;
  }
  return nullptr;
}

Sesion Aplicacion::cargar_sesion(const httplib::Request& req) const {
  const std::string valor = valor_cookie(req.get_header_value("Cookie"), COOKIE_SESION);
  if (auto s = leer_sesion(valor, opciones_.clave_sesion)) {
    s->modificada = false;
    return std::move(*s);
  }
  // A new session starts out marked as modified, so its token reaches the browser with this
  // response and later forms can be checked against it.
  return Sesion{hex_aleatorio(32), {}, true};
}

void Aplicacion::guardar_sesion(Contexto& ctx) {
  // The order of the two tests matters: sesion() would load a session, and without a valid cookie
  // that means a new, modified one, so even static files would set a cookie.
  if (!ctx.sesion_cargada() || !ctx.sesion().modificada) return;
  ctx.res.set_header("Set-Cookie",
                     cookie_sesion(firmar_sesion(ctx.sesion(), opciones_.clave_sesion)));
}

std::string Aplicacion::renderizar_pagina(Contexto& ctx, const std::string& plantilla, json datos) {
  json todo = json::object();
  // Later writes win: processors first, then the handler's values, and last flashes and
  // csrf_token, which neither can override. The flashes are taken after the processors have run,
  // so a message added by one of them shows on this page.
  for (const auto& [nombre, p] : procesadores_) p(ctx, todo);
  if (datos.is_object()) {
    for (auto& [k, v] : datos.items()) todo[k] = v;
  }
  json flashes = json::array();
  for (const auto& f : ctx.tomar_flashes()) {
    flashes.push_back({{"categoria", f.categoria}, {"mensaje", f.mensaje}});
  }
  todo["flashes"] = flashes;
  todo["csrf_token"] = ctx.sesion().csrf;
  return plantillas_->renderizar(plantilla, todo, opciones_.layout);
}

void Aplicacion::servir_static(Contexto& ctx) {
  const auto archivo = archivo_dentro(opciones_.carpeta_static, ctx.parametro("*"));
  if (!archivo) {
    // Only the status is set; with the body empty, the error handler from montar() supplies the
    // page.
    ctx.res.status = 404;
    return;
  }
  servir_archivo(*archivo, ctx.req, ctx.res);
}

void Aplicacion::atender(const httplib::Request& req, httplib::Response& res) {
  Contexto ctx(req, res, *this);
  try {
    // These checks run before the route lookup, so a POST without a valid token gets 403 even for
    // a path that does not exist. The header is tried first, for scripts, and the form field only
    // if it is empty.
    if (cambia_estado_por_metodo(req.method)) {
      if (!origen_propio(req)) {
        ctx.res.status = 403;
        ctx.res.set_content(MSG_ORIGEN_AJENO, "text/plain; charset=utf-8");
        spdlog::warn("petición {} {} rechazada: origen ajeno", req.method, req.path);
        return;
      }
      std::string token = req.get_header_value("X-CSRF-Token");
      if (token.empty()) token = ctx.campo("csrf_token");
      // An empty token is refused before the session is touched. With no valid cookie, sesion()
      // creates a fresh token that the submitted one cannot match.
      if (token.empty() || !iguales_tiempo_constante(token, ctx.sesion().csrf)) {
        ctx.res.status = 403;
        ctx.res.set_content(MSG_CSRF, "text/plain; charset=utf-8");
        return;
      }
    }
    bool otro_metodo = false;
    ctx.ruta = buscar_ruta(req, ctx.parametros, otro_metodo);
    // Hooks run even when no route matched, so they must allow for ctx.ruta being null. One that
    // answers skips the handler, but session changes it made are still saved.
    for (const auto& [nombre, hook] : antes_) {
      if (hook(ctx)) {
        guardar_sesion(ctx);
        return;
      }
    }
    if (ctx.ruta == nullptr) {
      res.status = otro_metodo ? 405 : 404;
    } else {
      ctx.ruta->manejador(ctx);
    }
  } catch (const std::exception& e) {
    spdlog::error("error en {} {}: {}", req.method, req.path, e.what());
    // Drops whatever the handler had already written, so no partial body or headers go out with
    // the 500. ctx.res refers to this same object, so the session cookie added below still reaches
    // it.
    res = httplib::Response();
    res.status = 500;
  } catch (...) {
    spdlog::error("error desconocido en {} {}", req.method, req.path);
    res = httplib::Response();
    res.status = 500;
  }
  guardar_sesion(ctx);
}

// Keeps a short refusal already in the body as the message and otherwise uses the table's text.
// The path alone chooses the form: under "/api/" JSON with ok, error and codigo, elsewhere a page.
void Aplicacion::pagina_de_error(const httplib::Request& req, httplib::Response& res) {
  const TextoError t = texto_de_error(res.status);
  if (req.path.rfind("/api/", 0) == 0) {
    const std::string mensaje = res.body.empty() ? t.mensaje : res.body;
    res.set_content(json{{"ok", false}, {"error", mensaje}, {"codigo", res.status}}.dump(
                        -1, ' ', false, json::error_handler_t::replace),
                    "application/json");
    return;
  }
  const std::string detalle = res.body.empty() ? t.mensaje : res.body;
  std::string html;
  try {
    html = plantillas_->renderizar("error.html", json{{"estado", res.status},
                                                      {"titulo", t.titulo},
                                                      {"mensaje", detalle},
                                                      {"grave", res.status >= 500}});
  } catch (const std::exception& e) {
    // If the template cannot be rendered, a page built by hand takes its place. Nothing escapes
    // for it here, so the message goes through escapar_html().
    spdlog::error("no se pudo mostrar la página de error {}: {}", res.status, e.what());
    html = "<!doctype html><html lang=\"es\"><meta charset=\"utf-8\"><title>" +
           std::string(t.titulo) + "</title><h1>" + t.titulo + "</h1><p>" + escapar_html(detalle) +
           "</p><p><a href=\"/\">Volver al inicio</a></p></html>";
  }
  res.set_content(html, "text/html; charset=utf-8");
}

// The installed callbacks hold `this`, so the application must outlive every server it is mounted
// on.
void Aplicacion::montar(httplib::Server& srv) {
  srv.set_payload_max_length(opciones_.limite_cuerpo);
  // DNS rebinding: only our own host names reach the pipeline.
  srv.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (host_permitido(req)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content(MSG_HOST_AJENO, "text/plain; charset=utf-8");
    return httplib::Server::HandlerResponse::Handled;
  });
  auto todo = [this](const httplib::Request& req, httplib::Response& res) { atender(req, res); };
  // One catch-all pattern per method leaves the routing to rutas_. The library serves HEAD through
  // its GET handlers, which is why buscar_ruta() maps HEAD to GET.
  srv.Get(".*", todo);
  srv.Post(".*", todo);
  srv.Put(".*", todo);
  srv.Patch(".*", todo);
  srv.Delete(".*", todo);
  // Every answer of 400 and above that has no body of its own (or only a short
  // plain refusal) becomes a Spanish page, or JSON under /api/.
  srv.set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& req, httplib::Response& res) {
        const std::string tipo = res.get_header_value("Content-Type");
        // A handler's own error body, such as JSON with status 400, is left as it is; an empty or
        // text/plain one is replaced.
        if (!res.body.empty() && tipo.rfind("text/plain", 0) != 0) {
          return httplib::Server::HandlerResponse::Unhandled;
        }
        pagina_de_error(req, res);
        return httplib::Server::HandlerResponse::Handled;
      }));
  // atender() already catches what hooks and handlers throw; this covers what is thrown outside
  // its try block, such as while saving the session.
  srv.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        spdlog::error("error en {} {}", req.method, req.path);
        res.status = 500;
      });
  // After hooks, last registered first, on every response that leaves.
  srv.set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    for (auto it = despues_.rbegin(); it != despues_.rend(); ++it) {
      // Caught one by one, so a hook that throws a std::exception is logged and the remaining
      // hooks still run.
      try {
        it->second(req, res);
      } catch (const std::exception& e) {
        spdlog::error("after-request {}: {}", it->first, e.what());
      }
    }
  });
}

}  // namespace web
