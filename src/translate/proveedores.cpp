// Asks Google, DeepL or MyMemory for a translation and reduces the answer to an Entrada. Each
// llamar function builds its request and passes the response to leer, which lets cuerpo_util
// reject transport and status failures before the service's own reader sees the body. The readers
// parse without exceptions and give nothing for a shape they do not expect. MyMemory must be told
// the source language, so adivinar_idioma guesses it first.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "translate/proveedores.h"

#include <pcre2.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "hosts/hosts.h"
#include "translate/http.h"
#include "translate/patron.h"
#include "translate/texto.h"

namespace translate {
namespace {

using json = nlohmann::json;

// "en-GB" -> "en"
std::string idioma_sin_region(std::string codigo) {
  // Lower case matters because callers compare the result with "en" and "es".
  codigo = minusculas(codigo);
  auto guion = codigo.find('-');
  if (guion != std::string::npos) codigo.resize(guion);
  return codigo;
}

std::string mayusculas_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Turns an HTTP outcome into the body to read, or a reason for having none.
std::optional<std::string> cuerpo_util(const RespuestaHttp& r, std::string& motivo) {
  switch (r.fallo) {
    case RespuestaHttp::Fallo::Conexion:
      motivo = "sin conexión (" + r.detalle + ")";
      return std::nullopt;
    case RespuestaHttp::Fallo::Tiempo:
      motivo = "tiempo de espera agotado";
      return std::nullopt;
    case RespuestaHttp::Fallo::Otro:
      motivo = r.detalle;
      return std::nullopt;
    case RespuestaHttp::Fallo::Ninguno:
      break;
  }
  // Redirects end here too, since ejecutar does not ask libcurl to follow them.
  if (r.estado < 200 || r.estado >= 300) {
    motivo = "HTTP " + std::to_string(r.estado);
    return std::nullopt;
  }
  return r.cuerpo;
}

Llamada leer(const RespuestaHttp& r,
             const std::function<std::optional<Entrada>(std::string_view)>& f) {
  Llamada l;
  auto cuerpo = cuerpo_util(r, l.motivo);
  if (!cuerpo) return l;
  l.entrada = f(*cuerpo);
  if (!l.entrada) l.motivo = "respuesta ilegible o sin traducción";
  return l;
}

}  // namespace

// Joins the translated pieces: [[["Hola. "],["Adiós"]],null,"en"] gives text "Hola. Adiós" and
// detected "en".
std::optional<Entrada> leer_google(std::string_view cuerpo) {
  auto j = json::parse(cuerpo, nullptr, false);
  if (j.is_discarded() || !j.is_array() || j.empty()) return std::nullopt;
  Entrada e;
  const json& segmentos = j[0];
  if (segmentos.is_array()) {
    for (const auto& seg : segmentos) {
      if (!seg.is_array() || seg.empty() || !seg[0].is_string()) continue;
      e.text += seg[0].get<std::string>();
    }
  }
  if (e.text.empty()) return std::nullopt;
  if (j.size() > 2 && j[2].is_string()) e.detected = idioma_sin_region(j[2].get<std::string>());
  return e;
}

std::optional<Entrada> leer_deepl(std::string_view cuerpo) {
  auto j = json::parse(cuerpo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto t = j.find("translations");
  if (t == j.end() || !t->is_array() || t->empty() || !(*t)[0].is_object()) return std::nullopt;
  // One text is sent per request, so only the first translation is read.
  const json& primera = (*t)[0];
  auto texto = primera.find("text");
  if (texto == primera.end() || !texto->is_string() || texto->get<std::string>().empty())
    return std::nullopt;
  Entrada e;
  e.text = texto->get<std::string>();
  auto d = primera.find("detected_source_language");
  if (d != primera.end() && d->is_string()) e.detected = idioma_sin_region(d->get<std::string>());
  return e;
}

// The language in the entry is the caller's guess, not something the service reported. The body's
// own status is checked as well, since HTTP success alone does not prove there is a translation.
std::optional<Entrada> leer_mymemory(std::string_view cuerpo, const std::string& adivinado) {
  auto j = json::parse(cuerpo, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto estado = j.find("responseStatus");
  // The status must be the number 200; the service also answers "403" as text.
  if (estado == j.end() || !estado->is_number() || estado->get<double>() != 200.0)
    return std::nullopt;
  auto datos = j.find("responseData");
  if (datos == j.end() || !datos->is_object()) return std::nullopt;
  auto t = datos->find("translatedText");
  if (t == datos->end() || !t->is_string() || t->get<std::string>().empty()) return std::nullopt;
  return Entrada{t->get<std::string>(), adivinado};
}

// Counts matches on both sides: "thanks, see you later" scores 0 Spanish and 3 English, so "en";
// "hola thanks" ties at 1 and gives "es".
std::string adivinar_idioma(std::string_view texto) {
  // Compiled on the first call and then shared. An accented letter scores even inside an unlisted
  // word, such as the "ó" of "canción".
  static const Patron espanol(
      "[áéíóúñü¿¡]|\\b(que|qué|de|la|el|en|los|las|una|está|estoy|hola|gracias|para|por|con|"
      "cuando|dónde|puedo|tienes|vale|bueno|listo|ahora|luego|mañana|minutos|ya|sí|dentro|"
      "hangar)\\b",
      PCRE2_CASELESS);
  static const Patron ingles(
      "\\b(the|and|you|are|is|am|i'm|im|hello|hi|thanks|thank|when|where|can|will|now|later|"
      "minutes|ready|okay|ok|yes|please|inside|there|here)\\b",
      PCRE2_CASELESS);
  // contar requires valid UTF-8, so this test has to come first.
  if (!utf8_valido(texto)) return "es";
  return espanol.contar(texto) >= ingles.contar(texto) ? "es" : "en";
}

std::string base_deepl(std::string_view base_gratuita, std::string_view clave) {
  std::string base(base_gratuita);
  // The length test keeps size() - 3 from wrapping around on a short key.
  bool gratuita = clave.size() >= 3 && clave.substr(clave.size() - 3) == ":fx";
  if (!gratuita) {
    // 12 is the length of "://api-free."; a base without that piece is left as it is.
    auto pos = base.find("://api-free.");
    if (pos != std::string::npos) base.replace(pos, 12, "://api.");
  }
  return base;
}

Llamada llamar_google(const std::string& texto, const std::string& destino, int espera_ms) {
  // sl=auto leaves language detection to the service, and encoding keeps characters such as & in
  // the text from splitting the query.
  std::string url = hosts::url(hosts::Servicio::Google) +
                    "/translate_a/single?client=gtx&sl=auto&tl=" + codificar_url(destino) +
                    "&dt=t&q=" + codificar_url(texto);
  auto r = http_get(url, {"User-Agent: Mozilla/5.0"}, espera_ms);
  return leer(r, leer_google);
}

Llamada llamar_deepl(const std::string& texto, const std::string& destino, const std::string& clave,
                     int espera_ms) {
  std::string url = base_deepl(hosts::url(hosts::Servicio::Deepl), clave) + "/v2/translate";
  // The key goes only in the header: the service refuses it as a form field.
  std::string cuerpo =
      "text=" + codificar_url(texto) + "&target_lang=" + codificar_url(mayusculas_ascii(destino));
  auto r = http_post_form(
      url,
      {"Authorization: DeepL-Auth-Key " + clave, "Content-Type: application/x-www-form-urlencoded"},
      cuerpo, espera_ms);
  return leer(r, leer_deepl);
}

Llamada llamar_mymemory(const std::string& texto, const std::string& destino, int espera_ms) {
  std::string origen = adivinar_idioma(texto);
  // A text guessed to be in the target language is returned as its own translation without a
  // request: "gracias" to "es" gives "gracias", detected "es".
  if (origen == destino) return {Entrada{texto, origen}, ""};
  std::string url = hosts::url(hosts::Servicio::MyMemory) + "/get?q=" + codificar_url(texto) +
                    "&langpair=" + codificar_url(origen + "|" + destino);
  auto r = http_get(url, {}, espera_ms);
  return leer(r, [&](std::string_view c) { return leer_mymemory(c, origen); });
}

}  // namespace translate
