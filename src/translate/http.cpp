/*
 * Runs GET and form POST requests through libcurl and reports the outcome as a value. http_get and
 * http_post_form both go to ejecutar, which takes a reference to the current Compartido, sets up a
 * fresh easy handle and waits for the answer. cerrar_conexiones swaps in a new Compartido;
 * requests already running keep the old one alive through their shared_ptr.
 */
#include "translate/http.h"

#include <curl/curl.h>

#include <iterator>
#include <memory>
#include <mutex>

namespace translate {
namespace {

// Connections (and DNS answers and TLS sessions) are shared by every thread, so
// a batch of forty texts opens a handful of connections instead of forty.
class Compartido {
 public:
  Compartido() {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    sh_ = curl_share_init();
    // libcurl leaves the locking of shared data to the application, so these callbacks must be in
    // place before threads use the share.
    curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, bloquear);
    curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, desbloquear);
    curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Runs once no request holds it any more: closes the cached connections.
  ~Compartido() { curl_share_cleanup(sh_); }
  // libcurl holds this object's address as lock user data, and a copy would also clean up the same
  // share twice.
  Compartido(const Compartido&) = delete;
  Compartido& operator=(const Compartido&) = delete;
  CURLSH* share() const { return sh_; }

 private:
  static std::mutex& mutex_de(void* yo, curl_lock_data dato) {
    auto* c = static_cast<Compartido*>(yo);
    auto i = static_cast<size_t>(dato);
    // Each kind of data has its own mutex; an index outside the array falls back to the first.
    return c->mu_[i < std::size(c->mu_) ? i : 0];
  }
  // The access mode is ignored, so shared reads lock exclusively as well.
  static void bloquear(CURL*, curl_lock_data dato, curl_lock_access, void* yo) {
    mutex_de(yo, dato).lock();
  }
  static void desbloquear(CURL*, curl_lock_data dato, void* yo) { mutex_de(yo, dato).unlock(); }

  CURLSH* sh_ = nullptr;
  std::mutex mu_[CURL_LOCK_DATA_LAST];
};

std::mutex mu_compartido;
std::shared_ptr<Compartido>* actual = nullptr;  // never destroyed: used until exit

std::shared_ptr<Compartido> compartido() {
  std::lock_guard<std::mutex> lock(mu_compartido);
  if (actual == nullptr) actual = new std::shared_ptr<Compartido>(std::make_shared<Compartido>());
  return *actual;
}

// libcurl may call this many times per answer, and returning a count smaller than tam * n makes it
// abort the transfer.
size_t acumular(char* datos, size_t tam, size_t n, void* destino) {
  static_cast<std::string*>(destino)->append(datos, tam * n);
  return tam * n;
}

struct BorrarCurl {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct BorrarLista {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A null cuerpo_post means GET. An HTTP error status is not a fallo here: it arrives in estado,
// which stays 0 when the transport failed.
RespuestaHttp ejecutar(const std::string& url, const std::vector<std::string>& cabeceras,
                       const std::string* cuerpo_post, int espera_ms) {
  // Declared before the handle so the handle leaves the share before it may go.
  std::shared_ptr<Compartido> sh = compartido();
  RespuestaHttp r;
  std::unique_ptr<CURL, BorrarCurl> c(curl_easy_init());
  if (!c) {
    r.fallo = RespuestaHttp::Fallo::Otro;
    r.detalle = "no se pudo preparar la petición";
    return r;
  }
  curl_slist* lista = nullptr;
  for (const auto& h : cabeceras) lista = curl_slist_append(lista, h.c_str());
  // Without this curl waits for "100 Continue" before sending a larger form.
  if (cuerpo_post != nullptr) lista = curl_slist_append(lista, "Expect:");
  // libcurl does not copy the header list, so it must live until the transfer is over.
  std::unique_ptr<curl_slist, BorrarLista> guardia(lista);

  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // Time-outs must not rely on signals, which are unsuited to a process with several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_SHARE, sh->share());
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(espera_ms));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(espera_ms));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, lista);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, acumular);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.cuerpo);
  if (cuerpo_post != nullptr) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl reads the body from the caller's string without copying it.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, cuerpo_post->c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cuerpo_post->size()));
  }
  CURLcode codigo = curl_easy_perform(h);
  if (codigo != CURLE_OK) {
    r.cuerpo.clear();
    if (codigo == CURLE_COULDNT_CONNECT || codigo == CURLE_COULDNT_RESOLVE_HOST) {
      r.fallo = RespuestaHttp::Fallo::Conexion;
    } else if (codigo == CURLE_OPERATION_TIMEDOUT) {
      r.fallo = RespuestaHttp::Fallo::Tiempo;
    } else {
      r.fallo = RespuestaHttp::Fallo::Otro;
    }
    // curl's own message names the host at most, never a header.
    r.detalle = curl_easy_strerror(codigo);
    return r;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.estado);
  return r;
}

}  // namespace

void cerrar_conexiones() {
  std::shared_ptr<Compartido> anterior;
  {
    std::lock_guard<std::mutex> lock(mu_compartido);
    if (actual == nullptr) return;
    // Moved and replaced under one lock, so compartido does not find an empty pointer in between;
    // the old share is released after the lock.
    anterior = std::move(*actual);
    *actual = std::make_shared<Compartido>();
  }
  // `anterior` closes its connections here, or when the last request using it ends.
}

std::string codificar_url(std::string_view texto) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(texto.size() * 3);
  // Works on bytes: "ñ" is C3 B1 and becomes "%C3%B1". The unsigned type keeps ch >> 4 within 0 to
  // 15 as an index.
  for (unsigned char ch : texto) {
    bool libre = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                 ch == '-' || ch == '.' || ch == '_' || ch == '~';
    if (libre) {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

RespuestaHttp http_get(const std::string& url, const std::vector<std::string>& cabeceras,
                       int espera_ms) {
  return ejecutar(url, cabeceras, nullptr, espera_ms);
}

RespuestaHttp http_post_form(const std::string& url, const std::vector<std::string>& cabeceras,
                             const std::string& cuerpo, int espera_ms) {
  return ejecutar(url, cabeceras, &cuerpo, espera_ms);
}

}  // namespace translate
