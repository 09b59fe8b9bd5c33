#pragma once
// The three translation services: how each is asked and how its answer is read.
// A call gives an entry, or nothing with a short reason that is safe to log (it
// never contains the DeepL key).
#include <optional>
#include <string>
#include <string_view>

#include "translate/traductor.h"

namespace translate {

struct Llamada {
  std::optional<Entrada> entrada;
  std::string motivo;  // why there is no entry
};

Llamada llamar_google(const std::string& texto, const std::string& destino, int espera_ms);
Llamada llamar_deepl(const std::string& texto, const std::string& destino, const std::string& clave,
                     int espera_ms);
Llamada llamar_mymemory(const std::string& texto, const std::string& destino, int espera_ms);

// DeepL keys of the free plan end in ":fx" and live on the free-plan host; the
// others on the paid-plan host, whose name is the free one without "-free".
std::string base_deepl(std::string_view base_gratuita, std::string_view clave);

// The answer readers, apart so they can be tried on odd answers directly.
std::optional<Entrada> leer_google(std::string_view cuerpo);
std::optional<Entrada> leer_deepl(std::string_view cuerpo);
std::optional<Entrada> leer_mymemory(std::string_view cuerpo, const std::string& adivinado);

// The source-language guess used with MyMemory: "es" or "en" (ties go to Spanish).
std::string adivinar_idioma(std::string_view texto);

}  // namespace translate
