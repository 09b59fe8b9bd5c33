#pragma once
// The bold TrueType font the photo badges and mineral names are drawn with, as
// each operating system ships it. It is only the default: the imaging module
// lets the program point at another file.
#include <filesystem>

namespace plataforma {

// Path of the system's bold sans-serif font (Arial Bold on Windows, its
// metric-compatible Liberation Sans Bold on Linux).
std::filesystem::path fuente_negrita_predeterminada();

}  // namespace plataforma
