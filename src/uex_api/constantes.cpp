/*
 * Builds the client's addresses, folder paths and agent string anew on each call from the hosts,
 * rutas and version modules; nothing is stored here between calls.
 */
#include "uex_api/constantes.h"

#include "hosts/hosts.h"
#include "rutas/rutas.h"
#include "version/version.h"

namespace uex_api {

std::vector<std::string> base_urls() { return hosts::uex_api_bases(); }
std::string base_url() { return hosts::url(hosts::Servicio::UexApi1); }
std::string web_base() { return hosts::url(hosts::Servicio::UexWeb); }
std::filesystem::path cache_dir() { return rutas::datos() / "cache"; }
std::filesystem::path item_photos_dir() { return rutas::datos() / "item_photos"; }
std::string user_agent() { return "VANTORIX/" + std::string(version::VERSION); }

}  // namespace uex_api
