#include "plataforma/fuente.h"

namespace plataforma {

std::filesystem::path fuente_negrita_predeterminada() {
  // Debian's fonts-liberation2: same advance widths and vertical metrics as Arial Bold.
  return "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
}

}  // namespace plataforma
