// Named mutexes as lock files, <lock directory>/<name>.lock, held with flock: the kernel releases a lock
// when its owner ends, however it ends, so an abandoned mutex passes to the next caller. Each object opens
// its own file description, so two objects of one name exclude each other inside one process too.
#include "platform/posix/posix.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"

namespace VTL {
namespace platform {
namespace os {

namespace {


const char kSharedParent[] = "/run/lock";
const char kSharedDirectory[] = "/run/lock/vantrel";

// The waits of Lock are measured on the real clock unless a caller supplies one.
Clock& RealClock()
{
    static SystemClock clock;
    return clock;
}

std::string PrivateDirectory()
{
    return "/tmp/vantrel-locks-" + std::to_string(static_cast<unsigned long>(::geteuid()));
}

std::string DefaultDirectory()
{
    if (::access(kSharedParent, W_OK | X_OK) == 0) return kSharedDirectory;
    return PrivateDirectory();
}

// Makes sure the lock directory exists and is fit to hold lock files. A default directory lives in a
// place other users can write, so it must be a real directory, not a link; the private one must also be
// this user's and closed to others, or another user could swap the lock files.
bool PrepareDirectory(const std::string& dir, bool isDefault)
{
    const bool shared = isDefault && dir == kSharedDirectory;
    const bool isPrivate = isDefault && !shared;
    if (::mkdir(dir.c_str(), isPrivate ? 0700 : 0777) == 0) {
        // Every user's writers share the default directory, as they share /run/lock itself.
        if (shared) ::chmod(dir.c_str(), 01777);
    } else if (errno != EEXIST) {
        return false;
    }
    struct stat st;
    if (isDefault) {
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        if (isPrivate && (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)) return false;
    } else if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return true;
}

bool ValidName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

int OpenLockFile(const std::string& path)
{
    // No links followed, no blocking on a FIFO planted under the name, nothing inherited by a child program.
    const int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0666);
    // A lock file that another user created may be read-only for us; flock needs no write access.
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | flags);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class LockFileMutex : public NamedMutex {
public:
    LockFileMutex(const std::string& directory, const std::string& name, Clock* clock) : m_clock(clock)
    {
        if (!ValidName(name)) return;
        const bool isDefault = directory.empty();
        std::string dir = isDefault ? DefaultDirectory() : directory;
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        const std::string path = dir + "/" + name + ".lock";
        if (!PrepareDirectory(dir, isDefault)) return;
        m_handle = OpenLockFile(path);
    }
    ~LockFileMutex() override
    {
        if (m_handle >= 0) ::close(m_handle);  // also releases a lock still held
    }

    bool Lock(std::uint32_t timeoutMs) override
    {
        if (m_handle < 0) return false;
        if (m_locked) return true;
        Clock& clock = m_clock ? *m_clock : RealClock();
        std::mutex waitMutex;
        std::condition_variable waitCv;
        std::unique_lock<std::mutex> waitLock(waitMutex);
        const std::uint32_t start = clock.TickCount();
        std::uint32_t step = 1;
        for (;;) {
            if (::flock(m_handle, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return true;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return false;
            const std::uint32_t elapsed = clock.TickCount() - start;
            if (elapsed >= timeoutMs) return false;
            // Short, growing pauses between attempts: a released mutex is noticed within a few milliseconds.
            clock.WaitFor(waitCv, waitLock, std::min(step, timeoutMs - elapsed), [] { return false; });
            step = std::min<std::uint32_t>(step * 2, 16);
        }
    }
    bool Unlock() override
    {
        if (m_handle < 0 || !m_locked) return false;
        m_locked = false;
        ::flock(m_handle, LOCK_UN);
        return true;
    }
    bool IsLocked() const override { return m_locked; }
    bool HasHandle() const override { return m_handle >= 0; }

private:
    bool m_locked = false;
    int m_handle = -1;  // the lock file's descriptor, -1 when none
    Clock* m_clock;
};

}  // namespace

std::string DefaultLockDirectory() { return DefaultDirectory(); }

std::unique_ptr<NamedMutex> OpenLockFileMutex(const std::string& directory, const std::string& name,
                                              Clock* waitClock)
{
    return std::make_unique<LockFileMutex>(directory, name, waitClock);
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
