/*
 * Gives tests the POSIX answers to what differs between systems: signal numbers, named pipes,
 * program file names, and running work without root rights in a forked child.
 */
#include "platform/testing/system.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace VTL {
namespace testing {

bool SystemIsWindows() { return false; }

std::string ProgramFile(const std::string& path) { return path; }

bool HasSignals() { return true; }
int StopSignal(bool interrupt) { return interrupt ? SIGINT : SIGTERM; }
int ScanSignal() { return SIGUSR1; }

bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

void ReleaseFifoReaders(const std::string& path)
{
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);  // fails when no reader waits
    if (writer >= 0) ::close(writer);
}

bool IsPrivileged() { return ::geteuid() == 0; }

int RunWithoutRoot(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // The group goes first, since after setuid the process may no longer change it. Exit code
        // 255 is kept for this failure, which the parent turns into -1.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
        ::_exit(work() & 0xFF);
    }
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(child, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

}  // namespace testing
}  // namespace VTL
