// HoldPortExclusively on Windows: SO_EXCLUSIVEADDRUSE alone (with SO_REUSEADDR set as well, the system
// refuses it, and SO_REUSEADDR by itself lets another socket take the port).
#include "platform/listen_socket.h"

#include <winsock2.h>

namespace VTL {
namespace platform {

bool HoldPortExclusively(std::intptr_t socket)
{
    const BOOL yes = TRUE;
    return ::setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                        reinterpret_cast<const char*>(&yes), sizeof yes) == 0;
}

}  // namespace platform
}  // namespace VTL
