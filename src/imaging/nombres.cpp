// Names of the stamped and badged variants, and the way back to their source.
#include <algorithm>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/interno.h"

namespace imaging {

namespace {

// Variant file names carry their own recipe: a prefix marks a stamped image, suffixes record the
// overlays left out, and "_q" plus a number records a quality. The builders append these marks to
// the source's stem, and find_original peels them off in reverse order before searching the folder
// for the photo. A mark added or reordered in a builder therefore needs the matching change in
// find_original.
bool quitar_sufijo(std::string& s, std::string_view sufijo) {
  if (s.size() >= sufijo.size() &&
      s.compare(s.size() - sufijo.size(), sufijo.size(), sufijo) == 0) {
    s.erase(s.size() - sufijo.size());
    return true;
  }
  return false;
}

}  // namespace

bool es_estampado(const fs::path& p) { return p.filename().string().starts_with(STAMPED_PREFIX); }

// For "foto_q85" the scan stops at i = 6, so *inicio becomes 4 and the result is 85. On nullopt
// *inicio is left untouched.
std::optional<int> _sufijo_calidad(const std::string& stem, size_t* inicio) {
  // A trailing "_q" followed by one or more digits.
  size_t i = stem.size();
  while (i > 0 && stem[i - 1] >= '0' && stem[i - 1] <= '9') --i;
  if (i == stem.size() || i < 2 || stem[i - 1] != 'q' || stem[i - 2] != '_') return std::nullopt;
  // Nine digits always fit in an int; a longer run could make std::stoi throw.
  if (stem.size() - i > 9) return std::nullopt;
  if (inicio != nullptr) *inicio = i - 2;
  return std::stoi(stem.substr(i));
}

std::string stamped_name(const fs::path& src_path, bool with_logo, bool with_seal,
                         bool with_marco) {
  std::string nombre = std::string(STAMPED_PREFIX) + src_path.stem().string();
  if (!with_logo) nombre += "_nologo";
  if (!with_seal) nombre += "_nosello";
  if (!with_marco) nombre += "_nomarco";
  return nombre + ".jpg";
}

std::string quality_name(const fs::path& src_path, int quality) {
  return src_path.stem().string() + "_q" + std::to_string(quality) + ".jpg";
}

std::optional<fs::path> find_original(const fs::path& path) {
  std::error_code ec;
  if (!es_estampado(path)) {
    if (fs::is_regular_file(path, ec)) return path;
    return std::nullopt;
  }
  std::string stem = path.stem().string();
  size_t inicio = 0;
  if (_sufijo_calidad(stem, &inicio)) stem.erase(inicio);
  // Last added, first removed: each call only looks at the end of the stem.
  quitar_sufijo(stem, "_nomarco");
  quitar_sufijo(stem, "_nosello");
  quitar_sufijo(stem, "_nologo");
  stem.erase(0, STAMPED_PREFIX.size());
  const fs::path padre = path.parent_path();
  const fs::path carpeta = padre.empty() ? fs::path(".") : padre;
  // Directory order is arbitrary: take the candidates in name order so the answer
  // does not change from one call to the next.
  std::vector<fs::path> candidatos;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    const fs::path& p = it->path();
    std::string nombre = p.filename().string();
    if (nombre.starts_with(STAMPED_PREFIX)) continue;
    // The dot must follow the stem directly, so "foto" accepts "foto.png" but not "foto2.png".
    if (nombre.size() > stem.size() && nombre.compare(0, stem.size(), stem) == 0 &&
        nombre[stem.size()] == '.' && fs::is_regular_file(p, ec))
      candidatos.push_back(padre.empty() ? p.filename() : padre / p.filename());
  }
  if (candidatos.empty()) return std::nullopt;
  std::sort(candidatos.begin(), candidatos.end());
  return candidatos.front();
}

}  // namespace imaging
