/*
 * Tests whether a loopback port is free and adjusts a server's sockets on Linux. The test binds
 * and closes a socket of its own, while the listening helpers work on a descriptor that stays with
 * the caller.
 */
#include "plataforma/red.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plataforma {

bool puerto_enlazable(int puerto) {
  // Port 0 is refused because bind() would then pick a free port itself and succeed without
  // testing a given one.
  if (puerto <= 0 || puerto > 65535) return false;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  const int si = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);  // never SO_REUSEPORT
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<uint16_t>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
  close(s);
  return ok;
}

}  // namespace plataforma

namespace plataforma {

void opciones_socket_escucha(std::uintptr_t socket) {
  const int s = static_cast<int>(socket);
  const int si = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
}

}  // namespace plataforma

#include <csignal>

namespace plataforma {

void ignorar_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace plataforma

namespace plataforma {

void ampliar_cola_escucha(std::uintptr_t socket) { listen(static_cast<int>(socket), SOMAXCONN); }

}  // namespace plataforma
