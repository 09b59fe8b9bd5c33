#pragma once
// Machine translation between Spanish and English: three interchangeable services
// (Google's public endpoint, DeepL with the user's key, MyMemory), a cache file so no
// text is translated twice, a five-minute rest for a service that failed, and the
// bilingual texts (🇬🇧 English line, 🇪🇸 Spanish line) of the automatic messages.
//
// The free functions at the bottom use one process-wide translator; a Traductor of
// its own (own cache file, clock, settings) is for tests and tools.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace translate {

inline constexpr int64_t FAIL_COOLDOWN = 300;  // seconds a failed service is left alone
inline constexpr int ESPERA_PROVEEDOR_MS = 8000;
inline constexpr int ANCHO_LOTE = 8;
inline constexpr std::string_view FLAG_EN = "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7";  // 🇬🇧
inline constexpr std::string_view FLAG_ES = "\xF0\x9F\x87\xAA\xF0\x9F\x87\xB8";  // 🇪🇸

// The accepted values of the setting translate_provider, in this order.
const std::vector<std::string>& PROVIDERS();

struct Entrada {
  std::string text;      // the translation
  std::string detected;  // source language, lower case without region; "" if unknown
  bool operator==(const Entrada&) const = default;
};

struct Bilingue {
  std::string text;
  std::string orig_label;   // "🇬🇧 original"
  std::string trans_label;  // "🇪🇸 traducción"
  bool operator==(const Bilingue&) const = default;
};

// What the translator reads from the user's settings, afresh on every call.
struct Ajustes {
  std::string translate_provider;  // google, deepl or mymemory; anything else means google
  std::string deepl_api_key;
};

struct Opciones {
  // Empty: cache/translations.json inside the data folder, resolved on first use.
  std::filesystem::path archivo_cache;
  // Called on every translation; empty: Google with no DeepL key.
  std::function<Ajustes()> ajustes;
  // Whole seconds; empty: the system clock.
  std::function<int64_t()> reloj;
  int espera_ms = ESPERA_PROVEEDOR_MS;  // time-out of every call to a service
};

// The mark of a language: its flag for en and es, the code in upper case for any
// other, "?" when the code is empty.
std::string marca_idioma(std::string_view codigo);

class Traductor {
 public:
  explicit Traductor(Opciones opciones = {});
  ~Traductor();
  Traductor(const Traductor&) = delete;
  Traductor& operator=(const Traductor&) = delete;

  // Replaces where the settings come from (the composition root points it at the
  // configuration file).
  void fijar_ajustes(std::function<Ajustes()> fuente);

  // `target` is "es" or "en". `red` false: only the cache is consulted and nothing
  // is written. Null when there is nothing to translate or no service answered.
  std::optional<Entrada> translate(std::string_view text, std::string_view target, bool red = true);
  // Translates in whichever direction applies; null when there is nothing to show.
  std::optional<Bilingue> bilingual(std::string_view text, bool red = true);
  // bilingual() in network mode over many texts at once, up to `hilos` at a time;
  // aligned with the input, null where there is no translation. The cache file is
  // written once, at the end, if anything was added.
  std::vector<std::optional<Bilingue>> bilingual_lote(const std::vector<std::string>& textos,
                                                      int hilos = ANCHO_LOTE);
  // The text to send, in English; unchanged when translation is impossible.
  std::string to_english(std::string_view text);

  // (resulting text, warning). With a warning the text comes back unchanged.
  std::pair<std::string, std::optional<std::string>> asegurar_bilingue(std::string_view texto);
  // asegurar_bilingue on every "[name]" block of a template text.
  std::pair<std::string, std::optional<std::string>> asegurar_bilingue_plantillas(
      std::string_view texto);

  // Times the cache file has been written by this translator (for tests and tools).
  size_t escrituras_de_cache() const;

 private:
  struct Estado;
  std::unique_ptr<Estado> e_;
};

// The process-wide translator.
Traductor& global();

std::optional<Entrada> translate(std::string_view text, std::string_view target, bool red = true);
std::optional<Bilingue> bilingual(std::string_view text, bool red = true);
std::vector<std::optional<Bilingue>> bilingual_lote(const std::vector<std::string>& textos,
                                                    int hilos = ANCHO_LOTE);
std::string to_english(std::string_view text);
std::pair<std::string, std::optional<std::string>> asegurar_bilingue(std::string_view texto);
std::pair<std::string, std::optional<std::string>> asegurar_bilingue_plantillas(
    std::string_view texto);

}  // namespace translate
