/*
 * Gives the fixed Windows path of bold Arial, without checking it.
 */
#include "plataforma/fuente.h"

namespace plataforma {

std::filesystem::path fuente_negrita_predeterminada() {
  return std::filesystem::path(L"C:\\Windows\\Fonts\\arialbd.ttf");
}

}  // namespace plataforma
