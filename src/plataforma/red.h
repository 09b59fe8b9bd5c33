#pragma once
// The port test of the launcher.

namespace plataforma {

// True when an IPv4 TCP socket can be bound to 127.0.0.1:`puerto` right now,
// that is, when no other socket listens there. The test socket is closed before
// returning. On Windows the bind is plain (an address-reuse option would let it
// succeed on a port another process listens on); on Linux SO_REUSEADDR only
// skips connections left in TIME_WAIT by a previous run and still fails on a
// listener, so a restart keeps its port (and the pages keep their origin).
bool puerto_enlazable(int puerto);

}  // namespace plataforma

#include <cstdint>

namespace plataforma {

// Options for a listening socket of our server, by the same rule as
// puerto_enlazable(): never a reuse option that lets two servers share a port.
void opciones_socket_escucha(std::uintptr_t socket);

}  // namespace plataforma

namespace plataforma {

// A write to a connection the peer closed must fail with an error, not end the
// process (POSIX raises SIGPIPE); no-op where there is no such signal.
void ignorar_sigpipe();

}  // namespace plataforma

namespace plataforma {

// Widens the queue of connections waiting to be accepted on a listening socket
// (cpp-httplib listens with a queue of 5: a page that opens many connections at
// once would see some dropped and retried a second later).
void ampliar_cola_escucha(std::uintptr_t socket);

}  // namespace plataforma
