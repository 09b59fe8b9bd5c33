/*
 * Resolves each outside service to a base address from a fixed table, letting an environment
 * variable replace the default; nothing is cached, so url() reads the variable on each call.
 */
#include "hosts/hosts.h"

#include <cstdlib>

namespace hosts {

const std::vector<Descripcion>& todos() {
  // Rows must follow the enum's order, because url() uses the enum value as an index:
  // Servicio::Org is 5 and takes the sixth row.
  static const std::vector<Descripcion> lista = {
      {Servicio::UexApi1, "uex_api1", "QUORBEL_URL_UEX_API_1", "https://api.uexcorp.space/2.0"},
      {Servicio::UexApi2, "uex_api2", "QUORBEL_URL_UEX_API_2", "https://api.uexcorp.uk/2.0"},
      {Servicio::UexApi3, "uex_api3", "QUORBEL_URL_UEX_API_3", "https://uexcorp.space/api/2.0"},
      {Servicio::UexWeb, "uex_web", "QUORBEL_URL_UEX_WEB", "https://uexcorp.space"},
      {Servicio::UexCdn, "uex_cdn", "QUORBEL_URL_UEX_CDN", "https://assets.uexcorp.space"},
      {Servicio::Org, "org", "QUORBEL_URL_ORG", "https://org.vantorix.app"},
      {Servicio::Google, "google", "QUORBEL_URL_GOOGLE", "https://translate.googleapis.com"},
      {Servicio::Deepl, "deepl", "QUORBEL_URL_DEEPL", "https://api-free.deepl.com"},
      {Servicio::MyMemory, "mymemory", "QUORBEL_URL_MYMEMORY",
       "https://api.mymemory.translated.net"},
      {Servicio::Guias, "guias", "QUORBEL_URL_GUIAS", "https://starcitizen.guide"},
      {Servicio::Wiki, "wiki", "QUORBEL_URL_WIKI", "https://starcitizen.tools"},
      {Servicio::ItemImagenes, "item_imagenes", "QUORBEL_URL_ITEM_IMAGENES",
       "https://cstone.space"},
  };
  return lista;
}

std::string url(Servicio s) {
  const Descripcion& d = todos().at(static_cast<size_t>(s));
  // getenv needs a terminated string, which a string_view doesn't promise, hence the temporary
  // copy.
  const char* valor = std::getenv(std::string(d.variable).c_str());
  // A value ending in "/2.0//" comes out as "/2.0"; one made only of slashes comes out empty.
  std::string resultado = (valor != nullptr && *valor != '\0') ? valor : std::string(d.defecto);
  while (!resultado.empty() && resultado.back() == '/') resultado.pop_back();
  return resultado;
}

std::vector<std::string> uex_api_bases() {
  return {url(Servicio::UexApi1), url(Servicio::UexApi2), url(Servicio::UexApi3)};
}

}  // namespace hosts
