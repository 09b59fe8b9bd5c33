// The libcurl transport. libcurl's own time-out code (28) means both "could not
// connect in time" and "transfer took too long", so the read time-out is ours: a
// progress callback aborts once no byte has moved for `lectura`, its clock
// started only when the connection is up (CURLOPT_PREREQFUNCTION). That also
// tells a connect failure from a read time-out without guessing.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "uex_api/transporte.h"

namespace uex_api {

namespace {

using Reloj = std::chrono::steady_clock;

// libcurl's global set-up has to be complete before a handle is made, and several threads may send
// their first request at once.
void iniciar_curl_una_vez() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One easy handle per thread: it keeps that thread's connections alive between
// calls and no thread ever waits for another's.
struct Mango {
  // Stays null when libcurl cannot create a handle; enviar() checks for that before using it.
  CURL* h = nullptr;
  Mango() {
    iniciar_curl_una_vez();
    h = curl_easy_init();
  }
  ~Mango() {
    if (h != nullptr) curl_easy_cleanup(h);
  }
};

// State of one transfer, shared between enviar() and the libcurl callbacks. It lives on the stack
// of enviar(), and its flags later tell why a transfer was stopped, which the libcurl code alone
// does not.
struct Contexto {
  const PeticionHttp* peticion = nullptr;
  RespuestaHttp* respuesta = nullptr;
  bool conectado = false;
  bool estado_recibido = false;
  bool tiempo_lectura_agotado = false;
  bool cancelado_por_receptor = false;
  Reloj::time_point ultimo_movimiento;
  // -1 differs from any real count, so the first progress call after connecting is taken as
  // movement and restarts the clock.
  curl_off_t bajado = -1;
  curl_off_t subido = -1;
};

// Called once a connection is ready and before the request goes out. The read clock starts here,
// so time spent on name look-up, connecting and TLS does not count against `lectura`.
int al_conectar(void* p, char*, char*, int, int) {
  auto* c = static_cast<Contexto*>(p);
  c->conectado = true;
  c->ultimo_movimiento = Reloj::now();
  return CURL_PREREQFUNC_OK;
}

int al_progresar(void* p, curl_off_t, curl_off_t bajado, curl_off_t, curl_off_t subido) {
  auto* c = static_cast<Contexto*>(p);
  if (!c->conectado) return 0;  // connecting: CURLOPT_CONNECTTIMEOUT_MS watches that
  auto ahora = Reloj::now();
  // Movement in either direction restarts the clock, so a slow transfer may last far longer than
  // `lectura` as long as bytes keep flowing.
  if (bajado != c->bajado || subido != c->subido) {
    c->bajado = bajado;
    c->subido = subido;
    c->ultimo_movimiento = ahora;
    return 0;
  }
  if (ahora - c->ultimo_movimiento >= c->peticion->lectura) {
    // A non-zero return makes libcurl abort with a general callback error. The flag is what lets
    // enviar() report it as a read time-out.
    c->tiempo_lectura_agotado = true;
    return 1;
  }
  return 0;
}

// Receives a piece of the body, which may come in many calls. Returning a count other than `n`
// makes libcurl stop the transfer, which is how a refusal by `recibir` takes effect.
size_t al_escribir(char* datos, size_t, size_t n, void* p) {
  auto* c = static_cast<Contexto*>(p);
  c->ultimo_movimiento = Reloj::now();
  // With a receiver set, the body is not kept as well, so RespuestaHttp::cuerpo stays empty.
  if (c->peticion->recibir) {
    if (!c->peticion->recibir(datos, n)) {
      c->cancelado_por_receptor = true;
      return 0;
    }
    return n;
  }
  c->respuesta->cuerpo.append(datos, n);
  return n;
}

// libcurl delivers one header line per call, line ending included. The blank line that closes the
// headers has no colon and is skipped.
size_t al_cabecera(char* datos, size_t, size_t n, void* p) {
  auto* c = static_cast<Contexto*>(p);
  std::string linea(datos, n);
  while (!linea.empty() && (linea.back() == '\n' || linea.back() == '\r')) linea.pop_back();
  if (linea.rfind("HTTP/", 0) == 0) {
    // A new status line (after a redirect or a 100 Continue) starts a new set.
    c->estado_recibido = true;
    // Only the headers of the last answer are kept, so those of a followed redirect do not mix
    // with the final ones.
    c->respuesta->cabeceras.clear();
    return n;
  }
  auto dos = linea.find(':');
  if (dos == std::string::npos) return n;
  // Split at the first colon, so a value may contain others, as a URL does. "Content-Type:
  // text/html" is stored as "content-type" and "text/html".
  std::string nombre = linea.substr(0, dos);
  std::transform(nombre.begin(), nombre.end(), nombre.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  size_t v = linea.find_first_not_of(" \t", dos + 1);
  c->respuesta->cabeceras.emplace_back(nombre, v == std::string::npos ? "" : linea.substr(v));
  return n;
}

// "60", or "0.4" for the short time-outs of tests.
std::string segundos(std::chrono::milliseconds ms) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%g", static_cast<double>(ms.count()) / 1000.0);
  return texto;
}

// Codes that mean no usable connection was made, TLS and certificate failures included. A server
// that closes without sending anything (CURLE_GOT_NOTHING) is put in the same group.
bool es_fallo_de_conexion(CURLcode codigo) {
  switch (codigo) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_GOT_NOTHING:
      return true;
    default:
      return false;
  }
}

class TransporteCurl : public Transporte {
 public:
  RespuestaHttp enviar(const PeticionHttp& p) override {
    thread_local Mango mango;
    CURL* h = mango.h;
    if (h == nullptr) throw TransporteError(TransporteError::Tipo::Otro, "libcurl no disponible");
    // Clears the options of the previous request, which pointed to locals that no longer exist,
    // but keeps the open connections for reuse.
    curl_easy_reset(h);

    RespuestaHttp r;
    Contexto c;
    c.peticion = &p;
    c.respuesta = &r;

    std::string url = p.url;
    if (!p.consulta.empty()) {
      // A URL that already carries a query is extended with "&" instead of getting a second "?".
      url.push_back(url.find('?') == std::string::npos ? '?' : '&');
      url.append(codificar_consulta(p.consulta));
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(p.conexion.count()));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, p.seguir_redirecciones ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, p.verificar_tls ? 1L : 0L);
    // 2 demands that the certificate match the host name. The peer check covers only the chain of
    // trust, so both are switched together.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, p.verificar_tls ? 2L : 0L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode

    if (p.metodo == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (p.metodo == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else if (p.metodo == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
      // Changes only the verb sent. For a method such as PUT, a body is still supplied through the
      // POST fields below.
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, p.metodo.c_str());
    }
    if (p.cuerpo) {
      // An explicit size lets the body contain zero bytes. libcurl does not copy this data, so
      // `p.cuerpo` has to stay unchanged until the transfer ends.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo->size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, p.cuerpo->data());
    } else if (p.metodo == "POST") {
      // Without an explicit empty body, libcurl would try to read the data of a POST through its
      // read callback, by default from standard input.
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }

    // libcurl keeps only the pointer, so the list is freed after the transfer and not before.
    curl_slist* lista = nullptr;
    for (const auto& [k, v] : p.cabeceras) lista = curl_slist_append(lista, (k + ": " + v).c_str());
    lista = curl_slist_append(lista, "Expect:");  // no 100-continue round trip
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lista);

    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, al_escribir);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &c);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, al_cabecera);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &c);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, al_conectar);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &c);
    // The progress callback is off by default; without this line the read time-out would never be
    // checked.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, al_progresar);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &c);

    // The handle outlives this buffer, so it is detached from the handle on both ways out below.
    char detalle[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detalle);

    CURLcode codigo = curl_easy_perform(h);
    curl_slist_free_all(lista);

    if (codigo == CURLE_OK) {
      long estado = 0;
      curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
      char* efectiva = nullptr;
      curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &efectiva);
      r.estado = static_cast<int>(estado);
      // The text belongs to the handle and is copied before a later request can replace it.
      if (efectiva != nullptr) r.url_final = efectiva;
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
      return r;
    }

    curl_off_t t_conexion = 0;
    curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &t_conexion);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    std::string texto = detalle[0] != '\0' ? detalle : curl_easy_strerror(codigo);
    // Error messages name the URL without the parameters in `consulta`.
    std::string donde = p.url;

    // Our own flags are tested before the libcurl code. Both aborts come back as general callback
    // or write errors, which would otherwise end up as Otro.
    if (c.tiempo_lectura_agotado) {
      throw TransporteError(
          TransporteError::Tipo::TiempoLectura,
          "Tiempo de lectura agotado (" + segundos(p.lectura) + " s) esperando a " + donde);
    }
    if (c.cancelado_por_receptor) {
      throw TransporteError(TransporteError::Tipo::Otro, "Descarga interrumpida: " + donde);
    }
    if (codigo == CURLE_OPERATION_TIMEDOUT) {
      // Only the connect time-out is set, but check anyway: no connect time means
      // the connection never came up.
      if (!c.conectado && t_conexion == 0) {
        throw TransporteError(TransporteError::Tipo::Conexion,
                              "Tiempo de conexión agotado con " + donde + ": " + texto);
      }
      throw TransporteError(TransporteError::Tipo::TiempoLectura,
                            "Tiempo de lectura agotado esperando a " + donde + ": " + texto);
    }
    // A send or receive error before any status line counts as a failed connection. After one, the
    // server had begun to answer, so the error is reported as Otro.
    if (es_fallo_de_conexion(codigo) ||
        ((codigo == CURLE_RECV_ERROR || codigo == CURLE_SEND_ERROR) && !c.estado_recibido)) {
      throw TransporteError(TransporteError::Tipo::Conexion,
                            "No se pudo conectar con " + donde + ": " + texto);
    }
    throw TransporteError(TransporteError::Tipo::Otro, "Error de red con " + donde + ": " + texto);
  }
};

// Guards the pointer returned by defecto(), which must be read or replaced only with this lock
// held.
std::mutex mu_defecto;
std::shared_ptr<Transporte>& defecto() {
  static std::shared_ptr<Transporte> t;
  return t;
}

}  // namespace

std::string RespuestaHttp::cabecera(const std::string& nombre) const {
  std::string buscado = nombre;
  // al_cabecera stores names in lower case, so only the requested name needs converting. A
  // response built by hand must use lower-case names too.
  std::transform(buscado.begin(), buscado.end(), buscado.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  for (const auto& [k, v] : cabeceras)
    if (k == buscado) return v;
  return "";
}

// One object can serve all threads because it has no members; the handle is local to the thread
// and the rest to the call.
std::shared_ptr<Transporte> transporte_curl() {
  static std::shared_ptr<Transporte> t = std::make_shared<TransporteCurl>();
  return t;
}

std::shared_ptr<Transporte> transporte_por_defecto() {
  std::lock_guard<std::mutex> lock(mu_defecto);
  // Returns a shared pointer of its own, so a caller keeps its transport alive even if the default
  // is replaced later.
  return defecto() ? defecto() : transporte_curl();
}

void fijar_transporte_por_defecto(std::shared_ptr<Transporte> t) {
  std::lock_guard<std::mutex> lock(mu_defecto);
  defecto() = std::move(t);
}

std::string codificar_consulta(const Pares& pares) {
  static const char* hex = "0123456789ABCDEF";
  auto codificar = [](const std::string& s, std::string& out) {
    // Read as unsigned so that bytes above 0x7F give valid indexes into `hex`. A blank becomes
    // %20, and "é" in UTF-8 becomes %C3%A9.
    for (unsigned char ch : s) {
      if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
        out += static_cast<char>(ch);
      } else {
        out += '%';
        out += hex[ch >> 4];
        out += hex[ch & 15];
      }
    }
  };
  std::string out;
  for (const auto& [k, v] : pares) {
    // A pair writes at least its "=", so `out` is empty only before the first one, even when names
    // and values are empty.
    if (!out.empty()) out += '&';
    codificar(k, out);
    out += '=';
    codificar(v, out);
  }
  return out;
}

}  // namespace uex_api
