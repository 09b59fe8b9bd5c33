#pragma once
// Starting programs without waiting for them.
#include <filesystem>
#include <string>
#include <vector>

namespace plataforma {

// Starts `programa` with `argumentos` (no shell, no inherited sockets or files),
// detached: it outlives this process and is never waited for. False, with the
// operating system's reason in `error`, when the program could not be started.
bool iniciar_separado(const std::filesystem::path& programa,
                      const std::vector<std::string>& argumentos, std::string* error = nullptr);

}  // namespace plataforma

namespace plataforma {

// The id of this process.
int id_proceso();

// Sets an environment variable of this process (inherited by the programs it starts).
void fijar_variable_entorno(const std::string& nombre, const std::string& valor);

}  // namespace plataforma
