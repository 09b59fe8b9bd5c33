#pragma once
// Page rendering with ctemplate. Values come as JSON and an adapter turns them
// into a template dictionary:
//   string, number  -> {{clave}}
//   true            -> section {{#clave}} shown once
//   object          -> section {{#clave}} with the object's members inside
//   array           -> section {{#clave}} once per element (an element that is
//                      not an object is {{valor}} inside)
//   a falsy value (false, null, "", 0, empty array or object) shows {{#no_clave}}
//   instead, since ctemplate has no else.
// In every template {{v_static:x-v_static=<file>}} gives the version number of a
// static file (its whole-second modification time, 0 when missing).
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace ctemplate {
class TemplateDictionary;
class TemplateCache;
}  // namespace ctemplate

namespace web {

void llenar_diccionario(ctemplate::TemplateDictionary& dict, const nlohmann::ordered_json& datos);

// Whole-second modification time of a file, or nothing when it can't be examined.
std::optional<long long> _cache_bust(const std::filesystem::path& archivo);

// The number to append as ?v= to /static/<archivo> under `carpeta_static`.
long long v_static(const std::filesystem::path& carpeta_static, const std::string& archivo);

class Plantillas {
 public:
  Plantillas(std::filesystem::path carpeta_plantillas, std::filesystem::path carpeta_static,
             bool recargar_si_cambian);
  ~Plantillas();

  // Renders `plantilla`; with a non-empty `layout`, renders the layout and
  // includes the page as {{>contenido}} (and the navigation fragment as
  // {{>navegacion}}). Both receive the same values. Throws std::runtime_error when
  // a template is missing or broken.
  std::string renderizar(const std::string& plantilla, const nlohmann::ordered_json& datos,
                         const std::string& layout = "") const;

  const std::filesystem::path& carpeta_plantillas() const { return carpeta_plantillas_; }

 private:
  std::filesystem::path carpeta_plantillas_;
  std::filesystem::path carpeta_static_;
  std::string static_texto_;
  bool recargar_;
  std::unique_ptr<ctemplate::TemplateCache> cache_;
};

}  // namespace web
