/*
 * Finds static files on disk, sends them and sets how long responses may be cached.
 * archivo_dentro() turns a URL tail into a real path, and servir_archivo() expects such a path and
 * does not check it again. The cache policy is separate: it looks only at the request path and the
 * finished response's type, so it has to run after the handler has set its headers.
 */
#include "web/estaticos.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <sstream>

namespace web {

std::optional<std::filesystem::path> archivo_dentro(const std::filesystem::path& raiz,
                                                    const std::string& relativa) {
  if (relativa.empty() || relativa.find('\0') != std::string::npos ||
      relativa.find('\\') != std::string::npos || relativa.front() == '/') {
    return std::nullopt;
  }
  std::filesystem::path ruta = raiz;
  size_t inicio = 0;
  // The <= lets a trailing slash yield one last empty part, so "css/" is refused just like
  // "css//a.css".
  while (inicio <= relativa.size()) {
    size_t fin = relativa.find('/', inicio);
    if (fin == std::string::npos) fin = relativa.size();
    const std::string parte = relativa.substr(inicio, fin - inicio);
    if (parte.empty() || parte == "." || parte == ".." || parte.find(':') != std::string::npos) {
      return std::nullopt;
    }
    ruta /= parte;
    inicio = fin + 1;
  }
  // A symbolic link inside the folder must not lead out of it either.
  std::error_code ec;
  // canonical() resolves links and fails if the file does not exist, which also ends as nothing.
  // The root is resolved too, since a root reached through a link would otherwise not compare with
  // the real path.
  const auto real = std::filesystem::canonical(ruta, ec);
  if (ec) return std::nullopt;
  const auto raiz_real = std::filesystem::canonical(raiz, ec);
  if (ec) return std::nullopt;
  const auto rel = real.lexically_relative(raiz_real);
  // With root /srv/static, a link to /srv/otros/x gives "../otros/x" and is refused because its
  // first component is "..".
  if (rel.empty() || *rel.begin() == "..") return std::nullopt;
  if (!std::filesystem::is_regular_file(real, ec)) return std::nullopt;
  return real;
}

// Only the last extension counts, in any letter case: "logo.PNG" is image/png, while
// "datos.tar.gz" looks up ".gz" and falls to the generic binary type.
std::string tipo_por_extension(const std::filesystem::path& archivo) {
  std::string ext = archivo.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const std::pair<const char*, const char*> tabla[] = {
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".html", "text/html; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".glb", "model/gltf-binary"},
      {".csv", "text/csv; charset=utf-8"},
  };
  for (const auto& [e, tipo] : tabla) {
    if (ext == e) return tipo;
  }
  return "application/octet-stream";
}

namespace {

std::string fecha_http(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". The day and month names follow LC_TIME, so the
  // English ones HTTP requires depend on the "C" locale.
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

}  // namespace

void servir_archivo(const std::filesystem::path& archivo, const httplib::Request& req,
                    httplib::Response& res) {
  struct stat st {};
  if (::stat(archivo.c_str(), &st) != 0) {
    res.status = 404;
    return;
  }
  const std::string modificado = fecha_http(st.st_mtime);
  res.set_header("Last-Modified", modificado);
  // The dates are compared as text, not as times: only the exact string sent earlier gets 304, and
  // any other date gets the full file.
  if (req.get_header_value("If-Modified-Since") == modificado) {
    res.status = 304;
    return;
  }
  std::ifstream in(archivo, std::ios::binary);
  if (!in) {
    res.status = 404;
    return;
  }
  std::ostringstream contenido;
  // The whole file is read into memory before it is sent, so its size is the memory each request
  // needs.
  contenido << in.rdbuf();
  res.status = 200;
  res.set_content(contenido.str(), tipo_por_extension(archivo).c_str());
}

bool es_fuertemente_cacheable(const std::string& ruta) {
  // Not strongly cacheable: ^/static/[^/]+/data/
  constexpr std::string_view prefijo = "/static/";
  if (ruta.rfind(prefijo, 0) != 0) return false;
  const size_t barra = ruta.find('/', prefijo.size());
  if (barra == std::string::npos || barra == prefijo.size()) return true;
  // "/static/mapa/data/x.json" has its second slash at 12, where "/data/" follows, so it gives
  // false; "/static/mapa/database.js" gives true.
  return ruta.compare(barra, 6, "/data/") != 0;
}

void _cache_control_html(const httplib::Request& req, httplib::Response& res) {
  if (req.path.rfind("/static/", 0) == 0) {
    // Erased first because set_header() would add a second Cache-Control next to the handler's.
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", es_fuertemente_cacheable(req.path)
                                        ? "public, max-age=31536000, immutable"
                                        : "no-cache");
    return;
  }
  std::string tipo = res.get_header_value("Content-Type");
  // Cuts the parameters, so "Text/HTML; charset=utf-8" ends up as "text/html" after the steps
  // below; without a ';' the whole value stays.
  tipo = tipo.substr(0, tipo.find(';'));
  while (!tipo.empty() && tipo.back() == ' ') tipo.pop_back();
  for (auto& c : tipo) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (tipo == "text/html") {
    res.headers.erase("Cache-Control");
    res.set_header("Cache-Control", "no-cache");
  }
}

}  // namespace web
