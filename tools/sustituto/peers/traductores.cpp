/*
 * Imitates three translation services with a small built-in dictionary. montar registers the route
 * of one host on its server; the handler counts itself through EnCurso, checks the request and
 * shapes its JSON from traducir and detectar. traducir cuts the text into sentences, looks for a
 * whole phrase first and otherwise goes word by word. The dictionary is constant, while the
 * request counters are shared between handlers that may run at the same time.
 */
#include "peers/traductores.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace sustituto {
namespace {

// One table serves both directions. The English side is compared as stored, so it must be lower
// case; the Spanish side is lowered during the lookup, which is how "OK" can match.
struct Par {
  const char* en;
  const char* es;
};

// Whole phrases first, then single words. Lower case; the lookups lower-case ASCII.
const Par FRASES[] = {
    {"where are you?", "¿dónde estás?"},
    {"i am in the hangar", "estoy en el hangar"},
    {"good morning", "buenos días"},
    {"see you later", "hasta luego"},
    {"welcome to my shop", "bienvenido a mi tienda"},
    {"i am away, i will answer soon", "estoy ausente, responderé pronto"},
    {"is it still available?", "¿sigue disponible?"},
};
const Par PALABRAS[] = {
    {"hello", "hola"},  {"thanks", "gracias"}, {"friend", "amigo"},    {"world", "mundo"},
    {"ship", "nave"},   {"price", "precio"},   {"message", "mensaje"}, {"number", "número"},
    {"ready", "listo"}, {"now", "ahora"},      {"tomorrow", "mañana"}, {"good", "bueno"},
    {"yes", "sí"},      {"sale", "venta"},     {"the", "el"},          {"buyer", "comprador"},
    {"ok", "OK"},
};
// A little French, only to be detected and turned into the other two.
const std::map<std::string, std::pair<std::string, std::string>> FRANCES = {
    {"bonjour", {"hello", "hola"}},
    {"merci", {"thanks", "gracias"}},
    {"ami", {"friend", "amigo"}},
};

// Bytes of accented UTF-8 letters pass unchanged, so "É" does not become "é".
std::string minus(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string recortar(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  // Blank text has no first character to start from and gives an empty string.
  if (a == std::string_view::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// Splits a word from its trailing punctuation.
std::pair<std::string, std::string> separar(const std::string& token) {
  // "hello!?" gives "hello" and "!?"; a token made only of these signs gives an empty word. An
  // opening "¿" stays attached to the word.
  size_t fin = token.size();
  while (fin > 0 && std::string(".,!?;:").find(token[fin - 1]) != std::string::npos) --fin;
  return {token.substr(0, fin), token.substr(fin)};
}

std::string palabra(const std::string& w, std::string_view destino) {
  std::string clave = minus(w);
  for (const auto& p : PALABRAS) {
    if (destino == "es" && clave == p.en) return p.es;
    if (destino == "en" && clave == minus(p.es)) return p.en;
  }
  auto f = FRANCES.find(clave);
  if (f != FRANCES.end()) return destino == "es" ? f->second.second : f->second.first;
  // Unknown words return as written, capitals included, whereas a match takes the table's
  // spelling: "Hello" becomes "hola".
  return w;
}

std::string frase(const std::string& texto, std::string_view destino) {
  // The whole text must match, punctuation included: "good morning" is found, but "good morning!"
  // falls through to the words and becomes "bueno morning!".
  std::string clave = minus(recortar(texto));
  for (const auto& p : FRASES) {
    if (destino == "es" && clave == p.en) return p.es;
    if (destino == "en" && clave == minus(p.es)) return p.en;
  }
  std::istringstream in(texto);
  std::string token, salida;
  // Reading by tokens turns runs of whitespace into single spaces and drops those at the ends.
  while (in >> token) {
    auto [w, signos] = separar(token);
    if (!salida.empty()) salida += ' ';
    salida += palabra(w, destino) + signos;
  }
  return salida;
}

// Sentences end at ". ": each one is a segment of Google's answer.
std::vector<std::string> frases_de(const std::string& texto) {
  std::vector<std::string> partes;
  size_t inicio = 0;
  // Each piece keeps its ". ", so joining the pieces gives the text back: "Hi. Bye." splits into
  // "Hi. " and "Bye.".
  for (size_t pos; (pos = texto.find(". ", inicio)) != std::string::npos; inicio = pos + 2)
    partes.push_back(texto.substr(inicio, pos + 2 - inicio));
  if (inicio < texto.size()) partes.push_back(texto.substr(inicio));
  return partes;
}

void responder_json(httplib::Response& res, int estado, const json& j) {
  res.status = estado;
  res.set_content(j.dump(), "application/json; charset=utf-8");
}

}  // namespace

// Counts a request as in progress and plays the configured slowness.
class Traductores::EnCurso {
 public:
  explicit EnCurso(Traductores& t) : t_(t) {
    // Counting in the constructor and discounting in the destructor also covers handlers that
    // return early.
    int ahora = ++t_.en_curso_;
    int previo = t_.maximo_.load();
    // Raises the maximum without a lock. A failed exchange reloads previo, so the loop ends once
    // another thread has stored an equal or higher value.
    while (ahora > previo && !t_.maximo_.compare_exchange_weak(previo, ahora)) {
    }
    // The wait comes after the count, so slowed requests overlap and show up in maximo_.
    if (int ms = t_.retraso_ms_.load(); ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  ~EnCurso() { --t_.en_curso_; }
  // A copy would decrement the counter twice for one increment.
  EnCurso(const EnCurso&) = delete;
  EnCurso& operator=(const EnCurso&) = delete;

 private:
  Traductores& t_;
};

std::string Traductores::traducir(std::string_view texto, std::string_view destino) {
  std::string resultado;
  for (const auto& parte : frases_de(std::string(texto))) {
    // frase drops the space that closes a sentence, so it is put back: "Hello. Thanks" becomes
    // "hola. gracias".
    bool espacio = parte.size() >= 2 && parte.substr(parte.size() - 1) == " ";
    resultado += frase(parte, destino);
    if (espacio) resultado += ' ';
  }
  return resultado;
}

std::string Traductores::detectar(std::string_view texto) {
  std::istringstream in{std::string(texto)};
  std::string token;
  // Votes per language, from whole phrases, known words and accented bytes.
  int en = 0, es = 0, fr = 0;
  for (const auto& p : FRASES) {
    if (minus(recortar(texto)) == p.en) ++en;
    if (minus(recortar(texto)) == minus(p.es)) ++es;
  }
  while (in >> token) {
    std::string w = minus(separar(token).first);
    for (const auto& p : PALABRAS) {
      if (w == p.en) ++en;
      // A word spelled alike in both languages, such as "ok", counts as English alone.
      if (w == minus(p.es) && w != p.en) ++es;
    }
    if (FRANCES.count(w) != 0) ++fr;
    // These are UTF-8 lead bytes, so "mañana" scores twice for Spanish: once from the table and
    // once here.
    if (w.find_first_of("\xC3\xC2") != std::string::npos) ++es;  // á é í ó ú ñ ¿ ¡
  }
  // French must beat both others, and Spanish must beat English; a tie or a text without votes
  // gives "en".
  if (fr > en && fr > es) return "fr";
  return es > en ? "es" : "en";
}

std::vector<hosts::Servicio> Traductores::anfitriones() const {
  return {hosts::Servicio::Google, hosts::Servicio::Deepl, hosts::Servicio::MyMemory};
}

void Traductores::reiniciar() {
  // en_curso_ is left alone because requests still running will decrement it themselves.
  retraso_ms_ = 0;
  maximo_ = 0;
}

void Traductores::montar(hosts::Servicio h, httplib::Server& srv) {
  // The core's options plus TCP_NODELAY: answers go out in two writes (head, body)
  // and on a reused connection Nagle would hold the body until the client's
  // delayed acknowledgement, adding tens of milliseconds to every answer.
  srv.set_socket_options([](socket_t sock) {
    // Setting a callback replaces the previous one, so SO_REUSEADDR has to be repeated here.
    int si = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &si, sizeof(si));
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &si, sizeof(si));
  });
  if (h == hosts::Servicio::Google) {
    // GET /translate_a/single?client=gtx&sl=auto&tl=es&dt=t&q=...
    srv.Get("/translate_a/single", [this](const httplib::Request& req, httplib::Response& res) {
      // Declared before the checks, so rejected requests are counted and delayed too.
      EnCurso en_curso(*this);
      std::string q = req.get_param_value("q");
      std::string tl = req.get_param_value("tl");
      if (req.get_param_value("client") != "gtx" || tl.empty() || q.empty()) {
        responder_json(res, 400, json::array());
        return;
      }
      json segmentos = json::array();
      // Each segment pairs a translated sentence with its source: "hello. thanks" gives "hola. "
      // with "hello. ", then "gracias" with "thanks".
      for (const auto& parte : frases_de(q))
        segmentos.push_back({traducir(parte, tl), parte, nullptr, nullptr, 10});
      responder_json(res, 200, json::array({segmentos, nullptr, detectar(q)}));
    });
  } else if (h == hosts::Servicio::Deepl) {
    // POST /v2/translate, Authorization: DeepL-Auth-Key <key>, form text & target_lang.
    srv.Post("/v2/translate", [this](const httplib::Request& req, httplib::Response& res) {
      EnCurso en_curso(*this);
      const std::string prefijo = "DeepL-Auth-Key ";
      std::string auth = req.get_header_value("Authorization");
      // The header must start with the prefix and have something after it; the key's value is not
      // compared. A request with an auth_key parameter is refused even when the header is right.
      if (auth.rfind(prefijo, 0) != 0 || auth.size() == prefijo.size() ||
          req.has_param("auth_key")) {
        responder_json(res, 403, {{"message", "Forbidden"}});
        return;
      }
      std::string texto = req.get_param_value("text");
      // Two letters are enough, so "EN-US" is handled as "en".
      std::string destino = minus(req.get_param_value("target_lang").substr(0, 2));
      if (texto.empty() || (destino != "es" && destino != "en")) {
        responder_json(res, 400, {{"message", "Value for 'target_lang' not supported."}});
        return;
      }
      std::string origen = detectar(texto);
      // detectar returns lower-case ASCII codes, which makes this plain shift enough: "es" becomes
      // "ES".
      for (char& c : origen) c = static_cast<char>(c - 'a' + 'A');
      responder_json(res, 200,
                     {{"translations", json::array({{{"detected_source_language", origen},
                                                     {"text", traducir(texto, destino)}}})}});
    });
  } else if (h == hosts::Servicio::MyMemory) {
    // GET /get?q=...&langpair=en|es
    srv.Get("/get", [this](const httplib::Request& req, httplib::Response& res) {
      EnCurso en_curso(*this);
      std::string q = req.get_param_value("q");
      std::string par = req.get_param_value("langpair");
      auto barra = par.find('|');
      static const std::set<std::string> idiomas = {"en", "es", "fr"};
      // Both halves are checked, but the source half is not used for translating.
      if (barra == std::string::npos || idiomas.count(par.substr(0, barra)) == 0 ||
          idiomas.count(par.substr(barra + 1)) == 0) {
        // Errors travel with HTTP status 200, so a client has to read responseStatus. It is the
        // string "403" here and the number 200 on success.
        responder_json(res, 200,
                       {{"responseData", {{"translatedText", "INVALID LANGUAGE PAIR"}}},
                        {"responseStatus", "403"}});
        return;
      }
      if (q.empty()) {
        responder_json(
            res, 200,
            {{"responseData", {{"translatedText", "NO QUERY GIVEN"}}}, {"responseStatus", "403"}});
        return;
      }
      responder_json(res, 200,
                     {{"responseData",
                       {{"translatedText", traducir(q, par.substr(barra + 1))}, {"match", 0.85}}},
                      {"quotaFinished", false},
                      {"responseDetails", ""},
                      {"responseStatus", 200},
                      {"matches", json::array()}});
    });
  }
}

VANTORIX_PEER(Traductores);

}  // namespace sustituto
