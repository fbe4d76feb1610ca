// NamedMutex: a machine-wide mutex known by name, shared by every process (and every thread) that opens
// the same name. On this platform it is a lock file, <lock directory>/<name>.lock, held with flock: the
// kernel releases it when its owner ends, however it ends, so a mutex whose owner died without releasing
// it (an abandoned one) passes to the next caller.
//
// Each NamedMutex object opens its own file description, so two objects of one name exclude each other
// even inside one process, between threads or on one thread: the mutex is not re-entrant, and a thread
// that holds it must not wait for it through a second object.
//
// Thread-safety: one object is used by one thread at a time; different objects may be used at once.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/non_copyable.h"

namespace VTL {
namespace platform {

class Clock;

// The directory holding the lock files: the one set with SetLockDirectory, or by default /run/lock/vantrel
// (shared by every user; created on first use) when /run/lock is writable, else /tmp/vantrel-locks-<uid>
// (owned by this user and closed to others). Thread-safe.
std::string GetLockDirectory();
// Sets the directory for mutexes built from now on; an empty text restores the default. The directory is
// created (one level) when missing. Thread-safe.
void SetLockDirectory(const std::string& directory);

class NamedMutex : private non_copyable {
public:
    // Opens (creating when missing) the lock file of `name`. The file is opened without following links and
    // must be a regular file. When that fails, or `name` is empty or holds a '/', the mutex has no handle
    // and Lock answers false. `clock` measures the waits of Lock; null means the real monotonic clock
    // (never the process's installed clock, so that a simulated one cannot hold a writer).
    explicit NamedMutex(const std::string& name, Clock* clock = nullptr);
    virtual ~NamedMutex();  // Close()

    // Takes the mutex, waiting at most `timeoutMs` milliseconds. True when taken, including from an owner
    // that ended without releasing it. False without a handle, on time-out or on a failed wait.
    // REQUIRES: not locked through this object.
    bool Lock(std::uint32_t timeoutMs);
    // Releases the mutex when it is held through this object; answers whether it released.
    bool Unlock();
    // Releases and closes the handle; the object then has no handle.
    void Close();

    bool IsLocked() const { return m_locked; }
    bool HasHandle() const { return m_handle >= 0; }
    // The lock file's path (empty when the name was refused).
    const std::string& Path() const { return m_path; }

private:
    bool m_locked = false;
    int m_handle = -1;  // the lock file's descriptor, -1 when none
    std::string m_path;
    Clock* m_clock;
};

// Takes a NamedMutex for the life of the guard. Throws std::runtime_error("AutoLock could not lock object
// in given time") when it cannot take the mutex within `timeoutMs`.
class AutoLock : private non_copyable {
public:
    AutoLock(NamedMutex& mutex, std::uint32_t timeoutMs) : m_mutex(mutex)
    {
        m_acquired = m_mutex.Lock(timeoutMs);
        if (!m_acquired) throw std::runtime_error("AutoLock could not lock object in given time");
    }
    ~AutoLock()
    {
        if (m_acquired) m_mutex.Unlock();
    }

private:
    NamedMutex& m_mutex;
    bool m_acquired = false;
};

}  // namespace platform
}  // namespace VTL
