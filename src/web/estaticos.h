#pragma once
// Static files under /static/ and the cache-header policy of every response.
#include <httplib.h>

#include <filesystem>
#include <optional>
#include <string>

namespace web {

// The file that `relativa` (the URL path after a folder's prefix, already
// percent-decoded) names inside `raiz`, or nothing when the path tries to leave
// the folder (.., absolute parts, backslashes, NUL) or names no regular file.
std::optional<std::filesystem::path> archivo_dentro(const std::filesystem::path& raiz,
                                                    const std::string& relativa);

// Media type by file extension; text types carry "; charset=utf-8".
std::string tipo_por_extension(const std::filesystem::path& archivo);

// Answers a GET of a file already checked with archivo_dentro(): the body, its
// media type and Last-Modified; a matching If-Modified-Since gets 304.
void servir_archivo(const std::filesystem::path& archivo, const httplib::Request& req,
                    httplib::Response& res);

// True when /static/<...> may be cached for a year: everything but the data
// folders of the static sections (/static/<section>/data/...), which change
// without a new URL.
bool es_fuertemente_cacheable(const std::string& ruta);

// _cache_control_html: the after-request hook of the cache policy.
//   /static/...           public, max-age=31536000, immutable (data folders: no-cache)
//   text/html responses   no-cache (pages, redirects, HTML error pages)
//   anything else         whatever its handler set
void _cache_control_html(const httplib::Request& req, httplib::Response& res);

}  // namespace web
