// FolderWatch on inotify, polled together with an eventfd that Interrupt makes readable.
#include "platform/posix/posix.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>

namespace VTL {
namespace platform {

namespace {

// IN_ONLYDIR is a condition on adding the watch, not an event: it makes inotify_add_watch fail
// when the path is not a directory.
constexpr std::uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                     IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Owns both descriptors. m_pending has no lock, so Wait and TakeEvents belong to one thread;
// Interrupt and Broken touch only atomics and the eventfd and may be called from another.
class InotifyFolderWatch : public FolderWatch {
public:
    InotifyFolderWatch(int inotifyFd, int stopFd) : m_inotify(inotifyFd), m_stop(stopFd) {}
    ~InotifyFolderWatch() override
    {
        ::close(m_inotify);
        ::close(m_stop);
    }

    WaitResult Wait(std::uint32_t ms) override
    {
        for (;;) {
            // The order decides which answer wins: an interrupt hides everything else, and a
            // broken watch is reported before pending events. Neither flag is ever cleared, so
            // later calls give the same answer at once.
            if (m_interrupted.load()) return kInterrupted;
            if (m_broken.load()) return kBroken;
            if (!m_pending.empty()) return kEvents;
            pollfd fds[2] = {{m_stop, POLLIN, 0}, {m_inotify, POLLIN, 0}};
            // poll takes a signed int, with -1 for no limit. Values above INT_MAX are cut to it; a
            // plain cast could turn them negative and wait forever.
            const int timeout = ms == kInfinite ? -1 : (ms > INT_MAX ? INT_MAX : static_cast<int>(ms));
            const int n = ::poll(fds, 2, timeout);
            if (n < 0) {
                if (errno == EINTR) continue;
                m_broken.store(true);
                return kBroken;
            }
            if (n == 0) return kTimeout;
            // The eventfd is looked at first, so an interrupt wins over folder events that arrived
            // with it.
            if (fds[0].revents != 0) {
                m_interrupted.store(true);
                return kInterrupted;
            }
            Drain();
            // A readable descriptor that yielded nothing (all events were for other watches) waits again.
            if (m_pending.empty() && !m_broken.load()) continue;
        }
    }

    std::vector<FolderEvent> TakeEvents() override
    {
        // Picks up what has queued since the last Wait, so one call returns all that is known. The
        // swap leaves m_pending empty, which lets the next Wait block again.
        Drain();
        std::vector<FolderEvent> out;
        out.swap(m_pending);
        return out;
    }

    void Interrupt() override
    {
        // The flag is set before the write, so a Wait that is woken or just starting finds it. The
        // eventfd is never read back and stays readable.
        m_interrupted.store(true);
        const std::uint64_t one = 1;
        // An eventfd write only fails when the counter would overflow, and then it is readable anyway.
        ssize_t written = ::write(m_stop, &one, sizeof one);
        (void)written;
    }

    bool Broken() const override { return m_broken.load(); }

private:
    void Drain()
    {
        // Room for at least 16 events with the longest name: 16 * (16 + 255 + 1) = 4352 bytes. The
        // kernel hands over whole events only, and the alignment allows the cast below.
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;) {
            const ssize_t len = ::read(m_inotify, buffer, sizeof buffer);
            if (len < 0) {
                if (errno == EINTR) continue;
                // EAGAIN is the normal end: the non-blocking descriptor has no more events. Other
                // errors mark the watch broken.
                if (errno != EAGAIN && errno != EWOULDBLOCK) m_broken.store(true);
                return;
            }
            if (len == 0) return;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= len;) {
                const inotify_event* ev = reinterpret_cast<const inotify_event*>(buffer + at);
                Translate(*ev);
                // `len` includes the zero bytes that pad the name. For "a.txt" padded to 16 bytes
                // the step is 16 + 16 = 32.
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
    }

    void Translate(const inotify_event& ev)
    {
        if (ev.mask & IN_Q_OVERFLOW) {
            // The kernel dropped events, so no name can be given; the receiver learns only that
            // its picture of the folder is incomplete.
            m_pending.push_back({FolderEvent::kOverflow, std::string()});
            return;
        }
        // The folder itself was deleted, moved or unmounted, or the watch was removed. IN_IGNORED
        // and IN_UNMOUNT arrive without being asked for in kWatchMask.
        if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
            m_broken.store(true);
            return;
        }
        // Cuts the padding off. Events about the folder itself, such as a change of its
        // attributes, carry no name and pass an empty one.
        const std::string name = ev.len > 0 ? std::string(ev.name, ::strnlen(ev.name, ev.len)) : std::string();
        if (ev.mask & IN_CLOSE_WRITE) m_pending.push_back({FolderEvent::kWritten, name});
        if (ev.mask & IN_MODIFY) m_pending.push_back({FolderEvent::kModified, name});
        if (ev.mask & IN_CREATE) m_pending.push_back({FolderEvent::kCreated, name});
        if (ev.mask & IN_DELETE) m_pending.push_back({FolderEvent::kDeleted, name});
        if (ev.mask & IN_MOVED_TO) m_pending.push_back({FolderEvent::kMovedIn, name});
        if (ev.mask & IN_MOVED_FROM) m_pending.push_back({FolderEvent::kMovedOut, name});
        if (ev.mask & IN_ATTRIB) m_pending.push_back({FolderEvent::kAttributes, name});
    }

    const int m_inotify;
    const int m_stop;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_broken{false};
    std::vector<FolderEvent> m_pending;
};

}  // namespace

namespace os {

std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder)
{
    if (folder.empty()) return nullptr;
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    if (::inotify_add_watch(fd, folder.c_str(), kWatchMask) < 0) {
        ::close(fd);
        return nullptr;
    }
    const int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stop < 0) {
        ::close(fd);
        return nullptr;
    }
    // From here the object owns both descriptors; the failure paths above had to close the first
    // one themselves.
    return std::make_shared<InotifyFolderWatch>(fd, stop);
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
