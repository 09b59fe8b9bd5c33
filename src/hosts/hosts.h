#pragma once
// Addresses of every outside service the program talks to. Each has a built-in
// default (the real service) and an environment variable that replaces it, so
// the tests and the demo can point the very same code at local substitutes.
#include <string>
#include <string_view>
#include <vector>

namespace hosts {

enum class Servicio {
  UexApi1,      // primary UEX API 2.0 base (ends in /2.0)
  UexApi2,      // secondary UEX API 2.0 base (ends in /2.0)
  UexApi3,      // the website's API base (website root + /api/2.0)
  UexWeb,       // UEX website root, no trailing slash
  UexCdn,       // UEX photo CDN root
  Org,          // default organisation server
  Google,       // Google's public translate endpoint root
  Deepl,        // DeepL API root
  MyMemory,     // MyMemory API root
  Guias,        // public guides website root
  Wiki,         // community wiki root (MediaWiki, /api.php below it)
  ItemImagenes  // image host of the item database
};

struct Descripcion {
  Servicio servicio;
  std::string_view nombre;    // short name, also used by the substitute services
  std::string_view variable;  // environment variable that overrides it
  std::string_view defecto;   // built-in address
};

// Every service, in enum order.
const std::vector<Descripcion>& todos();

// The address to use now: the environment variable if set and not empty,
// else the default. Never ends in '/'.
std::string url(Servicio s);

// The three UEX API bases in their fixed order.
std::vector<std::string> uex_api_bases();

}  // namespace hosts
