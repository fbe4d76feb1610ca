// Named mutexes as Win32 named mutexes (CreateMutexW). Windows hands the mutex of an owner that ended
// without releasing it to the next waiter as WAIT_ABANDONED, which is taken as ownership: the alarm log
// is appended line by line, so an abandoned owner leaves no half state behind that a new one must mend.
//
// A Win32 mutex is re-entrant for its owning thread, which the engine's mutex is not (two objects of one
// name exclude each other on one thread too). So this process also keeps the names it holds, and a second
// object of a held name waits for the first to release it before it asks the system.
//
// The lock directory keeps its meaning as a namespace: without one the mutex has the name as given (the
// name every writer of the alarm log uses); with one, the name is qualified by the folder (tests and
// sandboxes use their own), which must exist or be creatable like the lock files' folder elsewhere.
#include "platform/win32/win32.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

#include "common/text.h"
#include "platform/clock.h"
#include "platform/win32/wide.h"

namespace VTL {
namespace platform {
namespace os {

namespace {

// Names held through an object of this process (see above).
std::mutex g_heldMutex;
std::condition_variable g_heldChanged;
std::set<std::wstring> g_held;

Clock& RealClock()
{
    static SystemClock clock;
    return clock;
}

bool ValidName(const std::string& name)
{
    return !name.empty() && name.find('\\') == std::string::npos && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() < MAX_PATH;
}

bool PrepareDirectory(const std::string& dir)
{
    const std::wstring w = WidePath(dir);
    if (!::CreateDirectoryW(w.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    const DWORD attributes = ::GetFileAttributesW(w.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder's part of a qualified name: a hash of the folder's path as the system compares paths
// (case-insensitive, either separator).
std::string DirectoryTag(const std::string& dir)
{
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : dir) {
        const unsigned char u = static_cast<unsigned char>(AsciiLower(c == '/' ? '\\' : c));
        h = (h ^ u) * 1099511628211ULL;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace

std::string KernelMutexName(const std::string& directory, const std::string& name)
{
    std::string dir = directory;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    return dir.empty() ? name : "vantrel-" + DirectoryTag(dir) + "-" + name;
}

namespace {

class KernelMutex : public NamedMutex {
public:
    KernelMutex(const std::string& directory, const std::string& name, Clock* clock) : m_clock(clock)
    {
        if (!ValidName(name)) return;
        m_name = Widen(KernelMutexName(directory, name));
        if (!directory.empty() && !PrepareDirectory(directory)) return;
        m_handle = ::CreateMutexW(nullptr, FALSE, m_name.c_str());
    }
    ~KernelMutex() override
    {
        Unlock();
        if (m_handle) ::CloseHandle(m_handle);
    }

    bool Lock(std::uint32_t timeoutMs) override;
    bool Unlock() override;
    bool IsLocked() const override { return m_locked; }
    bool HasHandle() const override { return m_handle != nullptr; }

private:
    HANDLE m_handle = nullptr;
    bool m_locked = false;
    std::wstring m_name;
    Clock* m_clock;
};

bool KernelMutex::Lock(std::uint32_t timeoutMs)
{
    if (!m_handle) return false;
    if (m_locked) return true;
    Clock& clock = m_clock ? *m_clock : RealClock();
    const std::wstring& key = m_name;
    const std::uint32_t start = clock.TickCount();
    std::mutex waitMutex;
    std::condition_variable waitCv;
    std::uint32_t step = 1;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(g_heldMutex);
            if (g_held.insert(key).second) break;
        }
        const std::uint32_t elapsed = clock.TickCount() - start;
        if (elapsed >= timeoutMs) return false;
        std::unique_lock<std::mutex> waitLock(waitMutex);
        clock.WaitFor(waitCv, waitLock, std::min(step, timeoutMs - elapsed), [] { return false; });
        step = std::min<std::uint32_t>(step * 2, 16);
    }
    auto release = [&] {
        std::lock_guard<std::mutex> g(g_heldMutex);
        g_held.erase(key);
    };
    step = 1;
    for (;;) {
        const std::uint32_t elapsed = clock.TickCount() - start;
        const std::uint32_t left = elapsed >= timeoutMs ? 0 : timeoutMs - elapsed;
        // The real clock: the system waits. Another clock: short polls measured on it.
        const DWORD r = ::WaitForSingleObject(m_handle, m_clock ? 0 : left);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
            m_locked = true;
            return true;
        }
        if (r != WAIT_TIMEOUT || left == 0 || !m_clock) {
            release();
            return false;
        }
        std::unique_lock<std::mutex> waitLock(waitMutex);
        clock.WaitFor(waitCv, waitLock, std::min(step, left), [] { return false; });
        step = std::min<std::uint32_t>(step * 2, 16);
    }
}

bool KernelMutex::Unlock()
{
    if (!m_handle || !m_locked) return false;
    m_locked = false;
    ::ReleaseMutex(m_handle);
    std::lock_guard<std::mutex> g(g_heldMutex);
    g_held.erase(m_name);
    return true;
}

}  // namespace

std::unique_ptr<NamedMutex> OpenKernelMutex(const std::string& directory, const std::string& name, Clock* waitClock)
{
    return std::make_unique<KernelMutex>(directory, name, waitClock);
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
