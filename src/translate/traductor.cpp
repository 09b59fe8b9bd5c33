/*
 * Translates through a chain of providers, with the cache first and a cool-down for those that
 * fail. translate is the core that bilingual and to_english build on, and the free functions
 * forward to one global Traductor. Its Estado holds what threads share: the cache with its own
 * lock, plus one mutex for the settings source and one for the cool-downs. During bilingual_lote a
 * thread-local Lote turns saves into a mark, and the batch writes the file once at the end.
 */
#include "translate/traductor.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "rutas/rutas.h"
#include "translate/cache.h"
#include "translate/proveedores.h"
#include "translate/texto.h"

namespace translate {
namespace {

// A batch in progress: saves made by its threads only mark the cache dirty.
struct Lote {
  CacheTraducciones* cache;
  std::atomic<bool> sucio{false};
};
thread_local Lote* lote_actual = nullptr;

// Sets the batch of the current thread for the lifetime of the object.
class EnLote {
 public:
  // Remembering the previous batch matters when trabajar runs on the calling thread, which must
  // get its own state back.
  explicit EnLote(Lote* l) : anterior_(lote_actual) { lote_actual = l; }
  ~EnLote() { lote_actual = anterior_; }
  EnLote(const EnLote&) = delete;
  EnLote& operator=(const EnLote&) = delete;

 private:
  Lote* anterior_;
};

int64_t reloj_del_sistema() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "google:es:Hello" is the key for one text, so answers from different providers or targets do not
// mix. Changing the format would strand entries already in cache files.
std::string clave_cache(const std::string& proveedor, std::string_view destino,
                        const std::string& texto) {
  std::string k = proveedor;
  k += ':';
  k += destino;
  k += ':';
  k += texto;
  return k;
}

bool mismo_texto(std::string_view a, std::string_view b) {
  return minusculas(recortar(a)) == minusculas(recortar(b));
}

}  // namespace

const std::vector<std::string>& PROVIDERS() {
  static const std::vector<std::string> lista = {"google", "deepl", "mymemory"};
  return lista;
}

std::string marca_idioma(std::string_view codigo) {
  if (codigo == "en") return std::string(FLAG_EN);
  if (codigo == "es") return std::string(FLAG_ES);
  if (codigo.empty()) return "?";
  std::string s(codigo);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

struct Traductor::Estado {
  // opciones must be declared before cache, because its path is copied into the resolver during
  // construction; the default path is worked out only when the cache is first used.
  explicit Estado(Opciones o)
      : opciones(std::move(o)), cache([archivo = opciones.archivo_cache] {
          if (!archivo.empty()) return archivo;
          return rutas::datos() / "cache" / "translations.json";
        }) {
    if (!opciones.reloj) opciones.reloj = reloj_del_sistema;
  }

  Opciones opciones;
  CacheTraducciones cache;

  std::mutex mu_ajustes;
  std::mutex mu_fallos;
  std::map<std::string, int64_t> fail_until;

  Ajustes ajustes() {
    std::function<Ajustes()> fuente;
    {
      std::lock_guard<std::mutex> lock(mu_ajustes);
      // Only the function is copied under the lock; calling it outside keeps a slow source from
      // blocking fijar_ajustes.
      fuente = opciones.ajustes;
    }
    return fuente ? fuente() : Ajustes{};
  }

  bool en_reposo(const std::string& proveedor) {
    std::lock_guard<std::mutex> lock(mu_fallos);
    auto it = fail_until.find(proveedor);
    return it != fail_until.end() && opciones.reloj() < it->second;
  }

  void apartar(const std::string& proveedor, const std::string& motivo) {
    {
      std::lock_guard<std::mutex> lock(mu_fallos);
      fail_until[proveedor] = opciones.reloj() + FAIL_COOLDOWN;
    }
    spdlog::warn("traducción: {} no tradujo ({}); no se le vuelve a pedir en {} s", proveedor,
                 motivo, FAIL_COOLDOWN);
  }

  void guardar() {
    // A batch belonging to another Traductor must not postpone this one's write, hence the
    // comparison of caches.
    if (lote_actual != nullptr && lote_actual->cache == &cache) {
      lote_actual->sucio = true;
      return;
    }
    cache.escribir();
  }

  Llamada llamar(const std::string& proveedor, const std::string& texto, const std::string& destino,
                 const std::string& clave) {
    if (proveedor == "deepl") return llamar_deepl(texto, destino, clave, opciones.espera_ms);
    if (proveedor == "mymemory") return llamar_mymemory(texto, destino, opciones.espera_ms);
    return llamar_google(texto, destino, opciones.espera_ms);
  }
};

Traductor::Traductor(Opciones opciones) : e_(std::make_unique<Estado>(std::move(opciones))) {}
Traductor::~Traductor() = default;

void Traductor::fijar_ajustes(std::function<Ajustes()> fuente) {
  std::lock_guard<std::mutex> lock(e_->mu_ajustes);
  e_->opciones.ajustes = std::move(fuente);
}

size_t Traductor::escrituras_de_cache() const { return e_->cache.escrituras(); }

std::optional<Entrada> Traductor::translate(std::string_view text, std::string_view target,
                                            bool red) {
  std::string texto = recortar(text);
  if (texto.empty()) return std::nullopt;
  // Bytes that are not UTF-8 cannot be sent, keyed or written: nothing to translate.
  if (!utf8_valido(texto)) return std::nullopt;
  std::string destino(target);

  Ajustes a = e_->ajustes();
  // " DeepL " becomes "deepl"; a name not in PROVIDERS falls back to "google".
  std::string elegido = minusculas(recortar(a.translate_provider));
  bool conocido = false;
  for (const auto& p : PROVIDERS()) conocido = conocido || p == elegido;
  if (!conocido) elegido = "google";
  // "deepl" gives deepl then google, while "google" stands alone; MyMemory is asked only when
  // chosen.
  std::vector<std::string> cadena = {elegido};
  if (elegido != "google") cadena.push_back("google");
  std::string clave = recortar(a.deepl_api_key);

  // The whole chain is looked up before any request, so a cached Google answer is used even if
  // DeepL is the chosen provider.
  for (const auto& p : cadena) {
    if (auto e = e_->cache.buscar(clave_cache(p, destino, texto))) return e;
  }
  if (!red) return std::nullopt;

  for (const auto& p : cadena) {
    if (e_->en_reposo(p)) continue;
    // A missing key is not a failure: no cool-down starts, so DeepL can be asked as soon as a key
    // is set.
    if (p == "deepl" && clave.empty()) continue;
    Llamada l = e_->llamar(p, texto, destino, clave);
    if (!l.entrada) {
      e_->apartar(p, l.motivo);
      continue;
    }
    // Stored under the provider that answered, and before guardar, which may write the map at
    // once.
    e_->cache.poner(clave_cache(p, destino, texto), *l.entrada);
    e_->guardar();
    return l.entrada;
  }
  return std::nullopt;
}

std::optional<Bilingue> Traductor::bilingual(std::string_view text, bool red) {
  auto es = translate(text, "es", red);
  if (!es) return std::nullopt;
  // A text that comes back unchanged, such as a bare number, goes on to the English attempt even
  // if detected as another language.
  if (es->detected != "es" && !mismo_texto(es->text, text)) {
    std::string origen = es->detected.empty() ? "en" : es->detected;
    return Bilingue{es->text, marca_idioma(origen) + " original",
                    marca_idioma("es") + " traducción"};
  }
  auto en = translate(text, "en", red);
  if (!en || mismo_texto(en->text, text)) return std::nullopt;
  return Bilingue{en->text, marca_idioma("es") + " original", marca_idioma("en") + " traducción"};
}

std::vector<std::optional<Bilingue>> Traductor::bilingual_lote(
    const std::vector<std::string>& textos, int hilos) {
  std::vector<std::optional<Bilingue>> resultado(textos.size());
  if (textos.empty()) return resultado;
  // Zero or negative hilos means one thread, and 8 for 3 texts means 3.
  size_t ancho = static_cast<size_t>(std::max(1, hilos));
  ancho = std::min(ancho, textos.size());

  Lote lote;
  lote.cache = &e_->cache;
  std::atomic<size_t> siguiente{0};
  auto trabajar = [&] {
    EnLote en_lote(&lote);
    // fetch_add gives each index to one thread, so results are written without a lock and keep the
    // order of textos.
    for (size_t i = siguiente.fetch_add(1); i < textos.size(); i = siguiente.fetch_add(1)) {
      // An exception leaving a thread would end the process; here the text just keeps an empty
      // result.
      try {
        resultado[i] = bilingual(textos[i], true);
      } catch (const std::exception& ex) {
        spdlog::warn("traducción: un texto del lote falló: {}", ex.what());
      } catch (...) {
        spdlog::warn("traducción: un texto del lote falló");
      }
    }
  };
  {
    // Leaving this block joins the threads, so lote.sucio is final and the captured locals outlive
    // their users.
    std::vector<std::jthread> pool;
    pool.reserve(ancho);
    try {
      for (size_t i = 0; i < ancho; ++i) pool.emplace_back(trabajar);
    } catch (const std::system_error&) {
      // No more threads available: the ones started (or this one) do the rest.
      if (pool.empty()) trabajar();
    }
  }
  if (lote.sucio) e_->cache.escribir();
  return resultado;
}

// Falls back to the input as it came, not even trimmed, when translation fails or the text is
// already English.
std::string Traductor::to_english(std::string_view text) {
  auto e = translate(text, "en", true);
  if (!e || e->detected == "en") return std::string(text);
  return e->text;
}

Traductor& global() {
  static Traductor t;
  return t;
}

std::optional<Entrada> translate(std::string_view text, std::string_view target, bool red) {
  return global().translate(text, target, red);
}
std::optional<Bilingue> bilingual(std::string_view text, bool red) {
  return global().bilingual(text, red);
}
std::vector<std::optional<Bilingue>> bilingual_lote(const std::vector<std::string>& textos,
                                                    int hilos) {
  return global().bilingual_lote(textos, hilos);
}
std::string to_english(std::string_view text) { return global().to_english(text); }
std::pair<std::string, std::optional<std::string>> asegurar_bilingue(std::string_view texto) {
  return global().asegurar_bilingue(texto);
}
std::pair<std::string, std::optional<std::string>> asegurar_bilingue_plantillas(
    std::string_view texto) {
  return global().asegurar_bilingue_plantillas(texto);
}

}  // namespace translate
