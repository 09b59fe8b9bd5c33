#pragma once
// The fixed choice lists of an ad, as the API accepts them, and the
// normalisation of stored or typed availability values.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace uex_api {

inline constexpr std::array<std::string_view, 8> LANGUAGES = {"en_US", "de_DE", "es_ES", "fr_FR",
                                                              "it_IT", "pt_BR", "ru_RU", "zh_CN"};
inline constexpr std::array<std::string_view, 3> CURRENCIES = {"UEC", "WIF", "MGS"};
inline constexpr std::array<std::string_view, 4> OPERATIONS = {"sell", "buy", "rent", "trade"};
inline constexpr std::array<std::string_view, 3> AD_TYPES = {"item", "service", "contract"};
// The first entry, the empty text, means "no source".
inline constexpr std::array<std::string_view, 6> SOURCES = {
    "", "looted", "pledged", "purchased_in_game", "pirated", "gifted"};

// (slug, Spanish label), in display order.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 9> AVAILABILITIES = {{
    {"immediate", "Inmediata"},
    {"ready_pickup", "Listo para recoger"},
    {"on_demand", "Bajo demanda"},
    {"pre_order", "Pre-pedido"},
    {"work_order", "Por encargo"},
    {"reserve_only", "Solo reserva"},
    {"scheduled", "Programada"},
    {"in_progress", "En curso"},
    {"negotiable", "Negociable"},
}};

bool es_disponibilidad(std::string_view slug);
// The Spanish label of a slug, "" when unknown.
std::string etiqueta_disponibilidad(std::string_view slug);
// A slug unchanged, a Spanish label (any case) as its slug, blank as "", any
// other free text (older configurations) as "ready_pickup".
std::string normalizar_disponibilidad(std::string_view valor);

}  // namespace uex_api
