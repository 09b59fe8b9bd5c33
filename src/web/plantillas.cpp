/*
 * Turns JSON values into ctemplate dictionaries and expands named templates with them, alone or
 * wrapped in a layout. The constructor registers one modifier for the whole process and points the
 * object's template cache at its folder. renderizar then fills one dictionary, or three when a
 * layout is given, through the recursive adapter, and hands the static folder over as
 * per-expansion data. During expansion the modifier reads that folder back and asks v_static for
 * the file's number, so the two sides are tied together by CLAVE_STATIC.
 */
#include "web/plantillas.h"

#include <ctemplate/per_expand_data.h>
#include <ctemplate/template.h>
#include <ctemplate/template_cache.h>
#include <ctemplate/template_dictionary.h>
#include <ctemplate/template_emitter.h>
#include <ctemplate/template_modifiers.h>
#include <sys/stat.h>

#include <mutex>
#include <stdexcept>

namespace web {
namespace {

constexpr const char* CLAVE_STATIC = "vantorix_static";

// {{v_static:x-v_static=estilo.css}}: ignores the variable's value and writes
// the version number of the static file named in the argument.
class ModificadorVStatic : public ctemplate::TemplateModifier {
 public:
  void Modify(const char*, size_t, const ctemplate::PerExpandData* per_expand,
              ctemplate::ExpandEmitter* out, const std::string& arg) const override {
    std::string archivo = arg;
    // An argument "=estilo.css" becomes "estilo.css"; one without the sign passes unchanged.
    if (!archivo.empty() && archivo.front() == '=') archivo.erase(0, 1);
    const char* carpeta =
        per_expand != nullptr ? per_expand->LookupForModifiersAsString(CLAVE_STATIC) : nullptr;
    // When an expansion carries no static folder the number is 0, the same answer as for a missing
    // file.
    const long long v = carpeta != nullptr ? v_static(carpeta, archivo) : 0;
    out->Emit(std::to_string(v));
  }
};

// Several Plantillas may be built, but the registration is global, so it runs once. The modifier
// is static because ctemplate keeps using its address after this function returns.
void registrar_modificadores() {
  static std::once_flag una_vez;
  std::call_once(una_vez, [] {
    static ModificadorVStatic modificador;
    ctemplate::AddModifier("x-v_static=", &modificador);
    ctemplate::TemplateDictionary::SetGlobalValue("v_static", "");
  });
}

// The number 0.0 is falsy too, while the text "0" is not, since for strings just the length
// counts.
bool es_falso(const nlohmann::ordered_json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_number()) return v == 0;
  return v.empty();
}

std::string como_texto(const nlohmann::ordered_json& v) {
  if (v.is_string()) return v.get<std::string>();
  // Whole floats lose their fraction: 3.0 prints as "3", while 2.5 stays "2.5".
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d == static_cast<double>(static_cast<long long>(d)))
      return std::to_string(static_cast<long long>(d));
    return v.dump();
  }
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

void llenar_diccionario(ctemplate::TemplateDictionary& dict, const nlohmann::ordered_json& datos) {
  if (!datos.is_object()) return;
  for (const auto& [clave, valor] : datos.items()) {
    if (es_falso(valor)) {
      dict.ShowSection("no_" + clave);
      // A zero or false also keeps its value: {"total": 0} shows no_total and {{total}} still
      // prints 0. Null and empty values set nothing.
      if (valor.is_number() || valor.is_boolean()) dict.SetValue(clave, como_texto(valor));
      continue;
    }
    if (valor.is_object()) {
      llenar_diccionario(*dict.AddSectionDictionary(clave), valor);
    } else if (valor.is_array()) {
      for (const auto& elemento : valor) {
        // Falsy elements still get their turn: [0, 2] repeats the section twice, with valor "0"
        // and then "2".
        auto* sub = dict.AddSectionDictionary(clave);
        if (elemento.is_object()) {
          llenar_diccionario(*sub, elemento);
        } else {
          sub->SetValue("valor", como_texto(elemento));
        }
      }
    } else {
      if (valor.is_boolean()) {
        dict.ShowSection(clave);
      }
      dict.SetValue(clave, como_texto(valor));
    }
  }
}

std::optional<long long> _cache_bust(const std::filesystem::path& archivo) {
  struct stat st {};
  if (::stat(archivo.c_str(), &st) != 0) return std::nullopt;
  return static_cast<long long>(st.st_mtime);
}

long long v_static(const std::filesystem::path& carpeta_static, const std::string& archivo) {
  // The test is for two dots anywhere, so a name like "a..b.css" also gives 0.
  if (archivo.empty() || archivo.find("..") != std::string::npos) return 0;
  return _cache_bust(carpeta_static / archivo).value_or(0);
}

Plantillas::Plantillas(std::filesystem::path carpeta_plantillas,
                       std::filesystem::path carpeta_static, bool recargar_si_cambian)
    : carpeta_plantillas_(std::move(carpeta_plantillas)),
      carpeta_static_(std::move(carpeta_static)),
      static_texto_(carpeta_static_.string()),
      recargar_(recargar_si_cambian),
      cache_(std::make_unique<ctemplate::TemplateCache>()) {
  registrar_modificadores();
  std::string raiz = carpeta_plantillas_.string();
  // ctemplate gets the root with a closing slash, so "plantillas" is passed as "plantillas/".
  if (!raiz.empty() && raiz.back() != '/') raiz += '/';
  cache_->SetTemplateRootDirectory(raiz);
}

Plantillas::~Plantillas() = default;

std::string Plantillas::renderizar(const std::string& plantilla,
                                   const nlohmann::ordered_json& datos,
                                   const std::string& layout) const {
  // In a development run the templates are edited while the program runs.
  if (recargar_) cache_->ReloadAllIfChanged(ctemplate::TemplateCache::LAZY_RELOAD);
  ctemplate::TemplateDictionary dict("pagina");
  llenar_diccionario(dict, datos);
  std::string principal = plantilla;
  if (!layout.empty()) {
    principal = layout;
    auto* contenido = dict.AddIncludeDictionary("contenido");
    contenido->SetFilename(plantilla);
    // An included template doesn't inherit the values of the dictionary that includes it, so the
    // same data is loaded again for the page and for the navigation.
    llenar_diccionario(*contenido, datos);
    auto* navegacion = dict.AddIncludeDictionary("navegacion");
    navegacion->SetFilename("_navegacion.html");
    llenar_diccionario(*navegacion, datos);
  }
  ctemplate::PerExpandData per_expand;
  // The pointer refers to a member string, which outlives the expansion.
  per_expand.InsertForModifiers(CLAVE_STATIC, static_texto_.c_str());
  std::string salida;
  ctemplate::StringEmitter emisor(&salida);
  if (!cache_->ExpandWithData(principal, ctemplate::STRIP_BLANK_LINES, &dict, &per_expand,
                              &emisor)) {
    // The message names the page even when the layout or the navigation fragment is what failed.
    throw std::runtime_error("no se pudo mostrar la plantilla " + plantilla);
  }
  return salida;
}

}  // namespace web
