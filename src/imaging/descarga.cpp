/*
 * Fetches a web address into a string or a file through one shared transfer routine. Both public
 * calls fill a Destino with one target and pass it to transferir, where libcurl hands each block
 * to recibir. Any failure comes back as an empty optional or false, without a reason.
 */
#include "imaging/descarga.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace imaging {

namespace {

std::once_flag curl_iniciado;

// Pictures and API answers far beyond this are not what we asked for.
constexpr size_t MAX_BYTES = size_t{40} << 20;

// Exactly one target is set per transfer; recibir writes to the file whenever texto is null.
struct Destino {
  std::string* texto = nullptr;
  std::FILE* archivo = nullptr;
  size_t recibidos = 0;
};

// libcurl treats a return value other than the block's size as a write error, so a short fwrite
// also ends the transfer.
size_t recibir(char* datos, size_t tam, size_t n, void* usuario) {
  auto* d = static_cast<Destino*>(usuario);
  size_t total = tam * n;
  d->recibidos += total;
  if (d->recibidos > MAX_BYTES) return 0;  // aborts the transfer
  if (d->texto != nullptr) {
    d->texto->append(datos, total);
    return total;
  }
  return std::fwrite(datos, 1, total, d->archivo);
}

bool transferir(const std::string& url, long timeout_s, Destino& destino) {
  std::call_once(curl_iniciado, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> c(curl_easy_init(), curl_easy_cleanup);
  if (!c) return false;
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/5.0");
  curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_s);
  // Keeps libcurl from using signals for timeouts, which matters in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  // The picture addresses come from the wiki's answer: only web addresses are followed.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, recibir);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &destino);
  if (curl_easy_perform(h) != CURLE_OK) return false;
  long estado = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &estado);
  // The status is checked after the body has been delivered, so the target may already hold an
  // error page when this returns false.
  return estado >= 200 && estado < 300;
}

}  // namespace

std::optional<std::string> obtener_texto(const std::string& url, long timeout_s) {
  std::string cuerpo;
  Destino d;
  d.texto = &cuerpo;
  if (!transferir(url, timeout_s, d)) return std::nullopt;
  return cuerpo;
}

bool descargar_a(const std::string& url, const fs::path& destino, long timeout_s) {
  std::FILE* f = std::fopen(destino.string().c_str(), "wb");
  if (f == nullptr) return false;
  Destino d;
  d.archivo = f;
  bool ok = transferir(url, timeout_s, d);
  // fclose runs first so the file is closed even after a failed transfer; its own failure counts
  // too, since buffered bytes may be lost there.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

std::string escapar_url(std::string_view texto) {
  static const char* hex = "0123456789ABCDEF";
  std::string r;
  // Works on bytes, unsigned so that the shift gives an index from 0 to 15: a space becomes %20
  // and a UTF-8 "ñ" becomes %C3%B1.
  for (unsigned char c : texto) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      r.push_back(static_cast<char>(c));
    } else {
      r.push_back('%');
      r.push_back(hex[c >> 4]);
      r.push_back(hex[c & 15]);
    }
  }
  return r;
}

}  // namespace imaging
