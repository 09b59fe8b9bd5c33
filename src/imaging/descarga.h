#pragma once
// The two web requests of the mineral photos (the wiki's API answer and its
// pictures), over libcurl with the wiki's expected User-Agent.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace imaging {

namespace fs = std::filesystem;

// The body of a 2xx answer, or nothing on any failure.
std::optional<std::string> obtener_texto(const std::string& url, long timeout_s);
// Streams a 2xx answer into `destino`; false on any failure (the file may then
// hold part of the answer: callers download to a temporary name).
bool descargar_a(const std::string& url, const fs::path& destino, long timeout_s);
// Percent-encoding of a query value.
std::string escapar_url(std::string_view texto);

}  // namespace imaging
