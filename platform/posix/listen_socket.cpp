// HoldPortExclusively on POSIX: SO_REUSEADDR, which never lets two sockets listen on one port here.
#include "platform/listen_socket.h"

#include <sys/socket.h>

namespace VTL {
namespace platform {

bool HoldPortExclusively(std::intptr_t socket)
{
    const int yes = 1;
    return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0;
}

}  // namespace platform
}  // namespace VTL
