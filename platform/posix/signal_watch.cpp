// SignalWatch on signalfd: the signals are blocked in the starting thread (and so in every thread started
// after it) and read from a signalfd, polled together with an eventfd that the destructor makes readable.
#include "platform/signal_watch.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <thread>

namespace VTL {
namespace platform {

namespace {

// Owns both descriptors and the thread that reads them. The callback runs on that thread, so it
// must not destroy the watch: the destructor would then join its own thread.
class SignalfdWatch : public SignalWatch {
public:
    SignalfdWatch(int signalFd, int stopFd, const sigset_t& previous, std::function<void(Signal)> onSignal)
        : m_signal(signalFd), m_stop(stopFd), m_previous(previous), m_onSignal(std::move(onSignal))
    {
        // Started in the body, when every member that Run uses is already initialized.
        m_thread = std::thread([this] { Run(); });
    }

    ~SignalfdWatch() override
    {
        const std::uint64_t one = 1;
        // The write has to succeed, or the join below would wait forever; hence the retry after an
        // interruption.
        while (::write(m_stop, &one, sizeof one) < 0 && errno == EINTR) {
        }
        // The thread must be gone before the descriptors it polls are closed.
        m_thread.join();
        ::close(m_signal);
        ::close(m_stop);
        // A signal mask belongs to a thread, so this restores the mask of the thread that destroys
        // the watch.
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

private:
    void Run()
    {
        for (;;) {
            pollfd fds[2] = {{m_stop, POLLIN, 0}, {m_signal, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Stop comes first: a signal that arrives together with it is not passed on.
            if (fds[0].revents != 0) return;
            signalfd_siginfo info;
            const ssize_t n = ::read(m_signal, &info, sizeof info);
            if (n != static_cast<ssize_t>(sizeof info)) continue;
            // SIGUSR1 asks for a scan. The other two signals in the set, SIGINT and SIGTERM, both
            // mean stop.
            m_onSignal(info.ssi_signo == SIGUSR1 ? kScan : kStop);
        }
    }

    const int m_signal;
    const int m_stop;
    const sigset_t m_previous;
    const std::function<void(Signal)> m_onSignal;
    std::thread m_thread;
};

}  // namespace

std::unique_ptr<SignalWatch> SignalWatch::Start(std::function<void(Signal)> onSignal)
{
    sigset_t set, previous;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGUSR1);
    // Blocking comes before the signalfd exists: an unblocked signal would take its normal action,
    // which ends the process by default, instead of waiting to be read.
    if (pthread_sigmask(SIG_BLOCK, &set, &previous) != 0) return nullptr;
    const int signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    const int stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd < 0 || stopFd < 0) {
        if (signalFd >= 0) ::close(signalFd);
        if (stopFd >= 0) ::close(stopFd);
        // A failed start leaves the caller's mask as it was, so the signals act as before.
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return nullptr;
    }
    return std::unique_ptr<SignalWatch>(new SignalfdWatch(signalFd, stopFd, previous, std::move(onSignal)));
}

}  // namespace platform
}  // namespace VTL
