// NamedMutex: a machine-wide mutex known by name, shared by every process (and every thread) that opens the
// same name through an Env of the same settings (Env::OpenNamedMutex). A mutex whose owner ended without
// releasing it (an abandoned one) passes to the next caller.
//
// Each object is its own opening: two objects of one name exclude each other even inside one process,
// between threads or on one thread. The mutex is not re-entrant: a thread that holds it must not wait for
// it through a second object.
//
// Thread-safety: one object is used by one thread at a time; different objects may be used at once.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "vantrel/non_copyable.h"

namespace VTL {
namespace platform {

class NamedMutex : private non_copyable {
public:
    virtual ~NamedMutex() = default;  // releases the mutex when held through this object

    // Takes the mutex, waiting at most `timeoutMs` milliseconds (real time: no simulated clock can hold a
    // writer). True when taken, including from an owner that ended without releasing it, and when already
    // held through this object. False without a handle, on time-out or on a failed wait.
    virtual bool Lock(std::uint32_t timeoutMs) = 0;
    // Releases the mutex when it is held through this object; answers whether it released.
    virtual bool Unlock() = 0;
    virtual bool IsLocked() const = 0;
    // False when the mutex could not be made; every Lock then answers false.
    virtual bool HasHandle() const = 0;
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
