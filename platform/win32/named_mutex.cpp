// NamedMutex on a Win32 named mutex (CreateMutexW). Windows hands the mutex of an owner that ended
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
#include "platform/named_mutex.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>

#include "platform/clock.h"
#include "platform/win32/wide.h"

namespace VTL {
namespace platform {

namespace {

std::mutex g_dirMutex;
std::string g_lockDirectory;  // empty: the default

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
    const std::wstring w = win32::WidePath(dir);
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
        unsigned char u = static_cast<unsigned char>(c == '/' ? '\\' : c);
        if (u >= 'A' && u <= 'Z') u = static_cast<unsigned char>(u - 'A' + 'a');
        h = (h ^ u) * 1099511628211ULL;
    }
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// The handle is kept in the object's int: Win32 handles are 32-bit values that may be truncated and
// sign-extended (the documented rule for sharing them with 32-bit processes).
HANDLE ToHandle(int h) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h)); }
int FromHandle(HANDLE h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)); }

}  // namespace

std::string GetLockDirectory()
{
    std::lock_guard<std::mutex> g(g_dirMutex);
    return g_lockDirectory;
}

void SetLockDirectory(const std::string& directory)
{
    std::string dir = directory;
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    std::lock_guard<std::mutex> g(g_dirMutex);
    g_lockDirectory = dir;
}

NamedMutex::NamedMutex(const std::string& name, Clock* clock) : m_clock(clock)
{
    if (!ValidName(name)) return;
    std::string dir = GetLockDirectory();
    m_path = dir.empty() ? name : "vantrel-" + DirectoryTag(dir) + "-" + name;
    if (!dir.empty() && !PrepareDirectory(dir)) return;
    HANDLE h = ::CreateMutexW(nullptr, FALSE, win32::Widen(m_path).c_str());
    if (h == nullptr) return;
    m_handle = FromHandle(h);
}

NamedMutex::~NamedMutex() { Close(); }

bool NamedMutex::Lock(std::uint32_t timeoutMs)
{
    if (m_handle == -1) return false;
    if (m_locked) return true;
    Clock& clock = m_clock ? *m_clock : RealClock();
    const std::wstring key = win32::Widen(m_path);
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
        const DWORD r = ::WaitForSingleObject(ToHandle(m_handle), m_clock ? 0 : left);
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

bool NamedMutex::Unlock()
{
    if (m_handle == -1 || !m_locked) return false;
    m_locked = false;
    ::ReleaseMutex(ToHandle(m_handle));
    std::lock_guard<std::mutex> g(g_heldMutex);
    g_held.erase(win32::Widen(m_path));
    return true;
}

void NamedMutex::Close()
{
    if (m_locked) Unlock();
    if (m_handle != -1) {
        ::CloseHandle(ToHandle(m_handle));
        m_handle = -1;
    }
}

}  // namespace platform
}  // namespace VTL
