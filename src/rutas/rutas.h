#pragma once
// The two folders every part of the program uses: the read-only resources
// (templates/, static/) and the writable per-user data folder.
#include <filesystem>

namespace rutas {

// True for the installed build; false for a development run from the source tree.
bool congelado();

// Read-only resources folder (holds templates/ and static/).
const std::filesystem::path& recursos();

// Writable data folder, created on first use. QUORBEL_DATA_DIR wins when set.
// The value is resolved once per process; tests that need another folder use
// reubicar_para_pruebas().
const std::filesystem::path& datos();

// Tests only: resolve both folders again (after changing QUORBEL_DATA_DIR).
void reubicar_para_pruebas();

}  // namespace rutas
