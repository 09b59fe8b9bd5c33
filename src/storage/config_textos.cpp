// The defaults of the configuration: its keys in file order and the default texts.
#include <string>

#include "hosts/hosts.h"
#include "storage/config.h"

namespace storage {

// The description template appended to ads: an English and a Spanish section, each
// opened by its header line.
const std::string_view DEFAULT_TEMPLATE =
    "================ ENGLISH VERSION / VERSIÓN EN INGLÉS ================\n"
    "⚡ Fast, Reliable & Professional Service | Verified Seller\n"
    "Welcome! Every trade here is handled with professionalism, speed and honesty.\n"
    "📜 Trade terms:\n"
    "\n"
    "* Your in-game ID must be the same as your UEX name.\n"
    "* Once the order starts, add me as a friend and join my server.\n"
    "* Pickup at the location stated in the listing.\n"
    "* Payment upfront once we are both inside the hangar.\n"
    "\n"
    "📷 Buyer protection:\n"
    "We recommend recording the whole trade.\n"
    "⚠️ If a game bug ruins the trade, you get a replacement or a refund, as long as there is "
    "video proof.\n"
    "Thank you for trusting my store, see you in the verse! o7\n"
    "================ SPANISH VERSION / VERSIÓN EN ESPAÑOL ================\n"
    "⚡ Servicio rápido, fiable y profesional | Vendedor verificado\n"
    "¡Bienvenido! Cada intercambio se atiende con profesionalidad, rapidez y honestidad.\n"
    "📜 Condiciones del intercambio:\n"
    "\n"
    "* Tu ID en el juego debe ser el mismo que tu nombre en UEX.\n"
    "* Cuando empiece el pedido, agrégame como amigo y entra a mi servidor.\n"
    "* Recogida en la ubicación indicada en el anuncio.\n"
    "* Pago por adelantado una vez estemos los dos dentro del hangar.\n"
    "\n"
    "📷 Protección al comprador:\n"
    "Te recomendamos grabar todo el intercambio.\n"
    "⚠️ Si un fallo del juego arruina el intercambio, te damos reposición o reembolso, "
    "siempre "
    "que haya prueba en vídeo.\n"
    "¡Gracias por confiar en mi tienda, nos vemos en el verso! o7";

// Starting value of auto_welcome_text. The flags in it stay, because the header migration below is
// applied to description_template alone.
const std::string_view DEFAULT_WELCOME =
    "🇬🇧 Thanks for reaching out! Please check the listing description for pickup location and "
    "trade terms. I'll reply as soon as possible. o7\n"
    "🇪🇸 ¡Gracias por tu interés! Revisa la descripción del anuncio para el punto de recogida y "
    "las condiciones. Te respondo lo antes posible. o7";

const std::string_view DEFAULT_AWAY_MSG =
    "🇬🇧 I'm currently away from the game. I'll get back to you as soon as I'm online again. "
    "Thanks for your patience! o7\n"
    "🇪🇸 Ahora mismo estoy ausente. Te respondo en cuanto vuelva a estar en línea. ¡Gracias por "
    "la paciencia! o7";

// One string holding several replies: each block opens with a title in square brackets, and a
// blank line parts it from the next.
const std::string_view DEFAULT_TEMPLATES =
    "[Recogida / Pickup]\n"
    "🇬🇧 Pickup at the location stated in the listing. Add me in game (same ID as UEX) and join "
    "my server when ready.\n"
    "🇪🇸 Recogida en la ubicación indicada en el anuncio. Agrégame en el juego (mismo ID que en "
    "UEX) y entra a mi servidor cuando estés listo.\n"
    "\n"
    "[Pago / Payment]\n"
    "🇬🇧 Payment upfront once we are both inside the hangar, as stated in the listing.\n"
    "🇪🇸 Pago por adelantado una vez estemos los dos dentro del hangar, como indica el anuncio.\n"
    "\n"
    "[Gracias / Thanks]\n"
    "🇬🇧 Thank you for the trade! See you in the verse, fly safe! o7\n"
    "🇪🇸 ¡Gracias por el trato! Nos vemos en el verso, ¡buen vuelo! o7";

// ordered_json keeps insertion order, so the order of these assignments is the key order of the
// saved file. Since forma_archivo() starts from this record, every save writes all these keys out,
// and from then on the file's value wins: changing a default here reaches only configurations
// whose file lacks that key.
nlohmann::ordered_json DEFAULT_CONFIG() {
  using nlohmann::ordered_json;
  ordered_json c = ordered_json::object();
  // Credentials start as empty text, which construir() does not count as plain and forma_archivo()
  // stores without protecting. clave_sesion has no entry here: clave_sesion() creates it when it
  // finds no valid one, and it then lands after these keys in the file.
  c["secret_key"] = "";
  c["bearer_token"] = "";
  c["username"] = "";
  c["default_language"] = "en_US";
  c["default_currency"] = "UEC";
  c["default_hours_expiration"] = 720;
  c["default_location"] = "New Babbage";
  c["default_availability"] = "ready_pickup";
  c["default_star_system"] = "Stanton";
  c["default_terminal"] = "Landing Services - New Babbage";
  // This default also goes through _migrar_cabeceras_plantilla() on load; its headers carry no
  // flags, so it comes back unchanged.
  c["description_template"] = std::string(DEFAULT_TEMPLATE);
  c["template_enabled_default"] = true;
  c["is_production"] = true;
  c["auto_republish_enabled"] = false;
  c["away_mode"] = false;
  c["msg_templates"] = std::string(DEFAULT_TEMPLATES);
  c["auto_welcome_enabled"] = false;
  c["auto_welcome_text"] = std::string(DEFAULT_WELCOME);
  c["msg_away_mode"] = false;
  c["msg_away_since"] = 0;
  c["msg_away_text"] = std::string(DEFAULT_AWAY_MSG);
  c["msg_translate_enabled"] = false;
  c["translate_provider"] = "google";
  c["deepl_api_key"] = "";
  c["rebaja_dias"] = 4;
  c["rebaja_pct"] = 24;
  c["comision_org_pct"] = 10;
  // Looked up on each call, but the first save copies the address into config.json, and later
  // loads take it from there even if the lookup would now give another.
  c["org_url"] = hosts::url(hosts::Servicio::Org);
  c["org_token"] = "";
  c["org_usuario"] = "";
  c["org_rol"] = "";
  c["org_discord_id"] = "";
  c["org_ultimo_envio"] = 0;
  c["org_ultimo_yo"] = 0;
  c["org_enviar_ventas"] = true;
  // Explicit empty containers give these keys their array or object type from the start; a
  // default-constructed ordered_json would be null.
  c["org_secciones"] = ordered_json::array();
  c["org_permisos_mapa"] = ordered_json::object();
  c["org_roles_discord"] = ordered_json::array();
  c["org_permisos_at"] = 0;
  c["org_todas_secciones"] = ordered_json::array();
  return c;
}

namespace {

// Each flag is a pair of regional indicator letters, here G and B, eight bytes in UTF-8. Both must
// be present and adjacent to match.
constexpr std::string_view kBanderaGb = "\U0001F1EC\U0001F1E7";
constexpr std::string_view kBanderaEs = "\U0001F1EA\U0001F1F8";

// Compares bytes, so case and accents count: "English Version" does not match "ENGLISH VERSION".
bool contiene(std::string_view texto, std::string_view parte) {
  return texto.find(parte) != std::string_view::npos;
}

}  // namespace

// Rebuilds the text line by line, swapping only header lines. construir() runs it on every read of
// the file, so it has to be repeatable: the new headers contain no flag, and a second pass
// therefore finds nothing to replace.
std::string _migrar_cabeceras_plantilla(std::string_view texto) {
  std::string resultado;
  resultado.reserve(texto.size());
  bool cambiado = false;
  std::size_t inicio = 0;
  while (true) {
    const std::size_t fin = texto.find('\n', inicio);
    // The last line has no newline after it, so it runs to the end of the text. Empty text counts
    // as one empty line.
    const std::string_view linea =
        texto.substr(inicio, fin == std::string_view::npos ? std::string_view::npos : fin - inicio);
    // Flag and wording must share a line; a flag alone is ordinary text, as in a line that starts
    // with the British flag and goes on with a greeting. The whole line is replaced, including any
    // decoration around the words and a trailing carriage return.
    if (contiene(linea, kBanderaGb) && contiene(linea, "ENGLISH VERSION")) {
      resultado += TEMPLATE_HEADER_EN;
      cambiado = true;
    } else if (contiene(linea, kBanderaEs) &&
               (contiene(linea, "VERSIÓN EN ESPAÑOL") || contiene(linea, "VERSION EN ESPAÑOL"))) {
      // VERSIÓN is accepted with or without its accent, but ESPAÑOL must have its Ñ.
      resultado += TEMPLATE_HEADER_ES;
      cambiado = true;
    } else {
      resultado += linea;
    }
    if (fin == std::string_view::npos) break;
    // A newline is put back only where one was found. For "a\n" inicio becomes 2, the text's size;
    // substr accepts that and yields a last empty line, so the result is "a\n" again.
    resultado += '\n';
    inicio = fin + 1;
  }
  return cambiado ? resultado : std::string(texto);
}

}  // namespace storage
