// How a listening TCP socket of the command holds its port (the status server's, through cpp-httplib's
// socket-options hook, before the bind). For the command; the engine never listens.
//
// The port is this socket's alone: no other socket, of this process or another, can listen on it beside
// or over this one, so a second server on the port fails at its bind instead of taking a share of the
// connections or the port itself.
// - POSIX: SO_REUSEADDR, which there only lets a port be taken again while the connections of a run that
//   ended still wait out TIME_WAIT (the library's default, SO_REUSEPORT, would share the port).
// - Windows: SO_EXCLUSIVEADDRUSE, never SO_REUSEADDR, which there lets another socket bind the port over
//   this one. A port whose closed connections wait in TIME_WAIT may stay taken for their minutes.
// Thread-safe.
#pragma once

#include <cstdint>

namespace VTL {
namespace platform {

// Sets the options above on the socket `socket` (the system's handle: a descriptor or a SOCKET), before it
// is bound. False when the system refused them.
bool HoldPortExclusively(std::intptr_t socket);

}  // namespace platform
}  // namespace VTL
