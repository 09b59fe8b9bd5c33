#include "plataforma/red.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace plataforma {
namespace {

struct Winsock {
  Winsock() {
    WSADATA datos;
    WSAStartup(MAKEWORD(2, 2), &datos);
  }
};

}  // namespace

bool puerto_enlazable(int puerto) {
  static Winsock winsock;
  if (puerto <= 0 || puerto > 65535) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  // Plain bind: SO_REUSEADDR would succeed on a port another process listens on.
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_port = htons(static_cast<u_short>(puerto));
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir) == 0;
  closesocket(s);
  return ok;
}

void opciones_socket_escucha(std::uintptr_t socket) {
  const BOOL si = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&si), sizeof si);
}

}  // namespace plataforma

namespace plataforma {

void ignorar_sigpipe() {}

}  // namespace plataforma

namespace plataforma {

void ampliar_cola_escucha(std::uintptr_t socket) {
  // Winsock ignores a second listen(); the queue is set when the server listens.
  (void)socket;
}

}  // namespace plataforma
