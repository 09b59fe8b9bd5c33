// Seller inactivity from the "Last Activity" date of a listing page (kept six
// hours per seller in cache/seller_activity.json) and the active-seller filter.
#include <atomic>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "uex_api/constantes.h"
#include "uex_api/reloj.h"
#include "uex_api/titulos_patrones.h"
#include "uex_api/web_internos.h"
#include "uex_api/web_paginas.h"

namespace uex_api {

namespace fs = std::filesystem;
using titulos_detalle::Patron;

namespace {

// One lock around each read-modify-write of the file, so parallel checks never
// lose each other's entries; it is never held during a page fetch.
std::mutex mu_archivo;

fs::path archivo_actividad() { return cache_dir() / SELLER_ACTIVITY_FILE; }

// A file that is missing, unreadable or not a JSON object counts as an empty cache; parse runs
// with exceptions off and gives a discarded value on bad text, which is not an object.
nlohmann::json leer_archivo() {
  std::ifstream in(archivo_actividad(), std::ios::binary);
  if (!in) return nlohmann::json::object();
  std::stringstream ss;
  ss << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(ss.str(), nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

// Writes a temporary file in the same directory and renames it over the real one, so a reader sees
// the old or the new content and never a part. A failure leaves the old file in place.
void escribir_archivo(const nlohmann::json& j) {
  static std::atomic<unsigned> contador{0};
  std::ostringstream nombre;
  nombre << SELLER_ACTIVITY_FILE << ".tmp." << std::this_thread::get_id() << '.'
         << contador.fetch_add(1);
  fs::path tmp = cache_dir() / nombre.str();
  std::error_code ec;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    // Closing flushes the buffer, so a full disk may show only here and the check has to follow
    // it.
    out.close();
    if (!out) {
      fs::remove(tmp, ec);
      return;
    }
  }
  fs::rename(tmp, archivo_actividad(), ec);
  if (ec) fs::remove(tmp, ec);
}

// Three results: no value means the page must be fetched, a JSON null means a recent check found
// no date, and a number is the days stored. An entry whose age has reached SELLER_ACTIVITY_TTL no
// longer counts.
std::optional<nlohmann::json> entrada_vigente(const nlohmann::json& archivo,
                                              const std::string& clave, double ahora_s) {
  auto it = archivo.find(clave);
  if (it == archivo.end() || !it->is_object()) return std::nullopt;
  auto checked = it->find("checked");
  if (checked == it->end() || !checked->is_number()) return std::nullopt;
  if (!(ahora_s - checked->get<double>() < SELLER_ACTIVITY_TTL)) return std::nullopt;
  auto dias = it->find("days");
  if (dias == it->end() || dias->is_null()) return nlohmann::json(nullptr);
  if (!dias->is_number()) return std::nullopt;
  return *dias;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long dias_civiles(long y, unsigned m, unsigned d) {
  // January and February count as months of the year before, which puts the leap day last. For
  // 1970-01-01 y is 1969, era 4, yoe 369, doy 306 and doe 135080, so 4 * 146097 + 135080 - 719468
  // = 0.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

bool bisiesto(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::optional<long> _dias_desde_fecha_de_juego(std::string_view fecha, double ahora_s) {
  static const Patron formato{R"(^([A-Za-z]{3})\s+([0-9]{1,2}),\s+([0-9]{4})$)"};
  std::string valida = titulos_detalle::texto_valido(fecha);
  auto c = formato.buscar(valida);
  if (!c) return std::nullopt;
  // The groups after the first: read them from the fixed layout of the match.
  std::string mes(c->grupo1);
  for (char& ch : mes)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  static constexpr const char* kMeses[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  unsigned m = 0;
  for (unsigned i = 0; i < 12; ++i)
    if (mes == kMeses[i]) m = i + 1;
  if (m == 0) return std::nullopt;
  size_t coma = valida.find(',');
  // For "Aug 15, 2956" the day starts at 4 and the comma is at 6, so two characters from 4 give
  // "15" and the last four give "2956".
  size_t inicio_dia = valida.find_first_not_of(" \t\r\n\f\v", 3);
  unsigned d = static_cast<unsigned>(std::stoul(valida.substr(inicio_dia, coma - inicio_dia)));
  long anio_juego = std::stol(valida.substr(valida.size() - 4));
  long anio = anio_juego - GAME_YEAR_OFFSET;
  static constexpr unsigned kLargo[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The leap year test uses the real year, after the offset, because that is the calendar the days
  // are counted in.
  unsigned max_dia = kLargo[m - 1] + ((m == 2 && bisiesto(anio)) ? 1 : 0);
  if (anio < 1 || d < 1 || d > max_dia) return std::nullopt;

  // Whole days from that date's midnight to the local wall-clock time now.
  std::time_t t = static_cast<std::time_t>(std::floor(ahora_s));
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::nullopt;
  long hoy = dias_civiles(local.tm_year + 1900L, static_cast<unsigned>(local.tm_mon + 1),
                          static_cast<unsigned>(local.tm_mday));
  long dias = hoy - dias_civiles(anio, m, d);
  // A date later than the local today gives 0 rather than a negative count.
  return dias < 0 ? 0 : dias;
}

std::optional<long> get_seller_days_inactive(const UexClient& cliente, std::string_view slug,
                                             std::string_view username) {
  try {
    const std::string clave = titulos_detalle::texto_valido(username);
    std::error_code ec;
    // An error here is ignored: without the directory the cache reads as empty and nothing is
    // written, but the page is still fetched.
    fs::create_directories(cache_dir(), ec);
    {
      std::lock_guard<std::mutex> lock(mu_archivo);
      if (auto dias = entrada_vigente(leer_archivo(), clave, ahora())) {
        // A stored null answers none without asking for the page again.
        if (dias->is_null()) return std::nullopt;
        return static_cast<long>(dias->get<double>());
      }
    }

    // Stays empty when the fetch fails, the label is missing or the date cannot be read. It is
    // stored as null all the same, so the next attempt waits until the entry expires.
    std::optional<long> dias;
    try {
      // The status code is not looked at: an error page has no date either.
      RespuestaHttp r = web_detalle::obtener_pagina(cliente, web_detalle::ruta_de_anuncio(slug));
      static const Patron ultima{R"re(Last Activity:\s*<strong title="([^"]+)")re"};
      std::string pagina = titulos_detalle::texto_valido(r.cuerpo);
      if (auto c = ultima.buscar(pagina)) dias = _dias_desde_fecha_de_juego(c->grupo1, ahora());
    } catch (const std::exception&) {
    }

    std::lock_guard<std::mutex> lock(mu_archivo);
    nlohmann::json archivo = leer_archivo();  // again: others may have written meanwhile
    archivo[clave] = {{"days", dias ? nlohmann::json(*dias) : nlohmann::json(nullptr)},
                      {"checked", ahora()}};
    escribir_archivo(archivo);
    return dias;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::pair<nlohmann::json, int> _filter_active_sellers(const UexClient& cliente,
                                                      const nlohmann::json& listings, int target,
                                                      int max_checked, int max_inactive_days,
                                                      Operacion* op) {
  nlohmann::json kept = nlohmann::json::array();
  int discarded = 0;
  if (!listings.is_array()) return {kept, discarded};
  int examinados = 0;
  for (const auto& l : listings) {
    // Both limits are tested before a listing is examined: with target 2 and max_checked 5 the
    // loop stops at the second kept listing or after the fifth examined one, whichever comes
    // first.
    if (static_cast<int>(kept.size()) >= target || examinados >= max_checked) break;
    ++examinados;
    if (op != nullptr) op->avanzar(1);
    std::string slug, usuario;
    if (l.is_object()) {
      if (auto it = l.find("slug"); it != l.end() && it->is_string()) slug = *it;
      if (auto it = l.find("user_username"); it != l.end() && it->is_string()) usuario = *it;
      // Records from _parse_web_panels have an empty user_username, so the listing id becomes the
      // cache key instead: the number 123 and the string "123" give the same key.
      if (usuario.empty()) {
        auto it = l.find("id");
        if (it != l.end())
          usuario = it->is_string()
                        ? it->get<std::string>()
                        : it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      }
    }
    auto dias = get_seller_days_inactive(cliente, slug, usuario);
    // Strictly more: with a limit of 20, 20 days are kept and 21 discarded. An unknown activity
    // also keeps the listing.
    if (dias && *dias > max_inactive_days)
      ++discarded;
    else
      kept.push_back(l);
  }
  return {kept, discarded};
}

}  // namespace uex_api
