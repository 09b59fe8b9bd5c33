#include "plataforma/procesos.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace plataforma {

bool iniciar_separado(const std::filesystem::path& programa,
                      const std::vector<std::string>& argumentos, std::string* error) {
  // Everything the child needs is prepared before fork: after it only
  // async-signal-safe calls are allowed (this process has many threads).
  std::string ruta = programa.string();
  std::vector<std::string> copia;
  copia.reserve(argumentos.size() + 1);
  copia.push_back(ruta);
  copia.insert(copia.end(), argumentos.begin(), argumentos.end());
  std::vector<char*> argv;
  for (auto& a : copia) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (O_CLOEXEC) and the parent reads end-of-file.
  int tubo[2];
  if (pipe2(tubo, O_CLOEXEC) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  const pid_t hijo = fork();
  if (hijo < 0) {
    if (error) *error = std::strerror(errno);
    close(tubo[0]);
    close(tubo[1]);
    return false;
  }
  if (hijo == 0) {
    // Child: new session, then a grandchild that init adopts, so nobody has to
    // wait for the program and it survives us.
    setsid();
    const pid_t nieto = fork();
    if (nieto != 0) _exit(nieto < 0 ? 1 : 0);
    close(tubo[0]);
    // No listening socket or open file of ours may leak into the program: a
    // browser that kept our port would block the next start.
    const int w = tubo[1];
    if (w > 3) close_range(3, static_cast<unsigned>(w - 1), 0);
    close_range(static_cast<unsigned>(w + 1), UINT_MAX, 0);
    const int nulo = open("/dev/null", O_RDWR);
    if (nulo >= 0) {
      dup2(nulo, 0);
      dup2(nulo, 1);
      dup2(nulo, 2);
      if (nulo > 2) close(nulo);
    }
    execv(argv[0], argv.data());
    const int e = errno;
    ssize_t escrito = write(w, &e, sizeof e);
    (void)escrito;
    _exit(127);
  }
  close(tubo[1]);
  int estado = 0;
  while (waitpid(hijo, &estado, 0) < 0 && errno == EINTR) {
  }
  int e = 0;
  ssize_t n;
  do {
    n = read(tubo[0], &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  close(tubo[0]);
  if (n == static_cast<ssize_t>(sizeof e)) {
    if (error) *error = std::strerror(e);
    return false;
  }
  if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    if (error) *error = "fork";
    return false;
  }
  return true;
}

}  // namespace plataforma

#include <cstdlib>

namespace plataforma {

int id_proceso() { return static_cast<int>(getpid()); }

void fijar_variable_entorno(const std::string& nombre, const std::string& valor) {
  setenv(nombre.c_str(), valor.c_str(), 1);
}

}  // namespace plataforma
