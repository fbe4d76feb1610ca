// Mutex: the engine's lock. Re-entrant, so a thread that holds it may take it again; it counts how often
// it is held. Thread-safe. Use it through Mutex::Guard.
#pragma once

#include <cstdint>
#include <mutex>

#include "vantrel/non_copyable.h"

namespace VTL {

class Mutex : private non_copyable {
public:
    Mutex() = default;
    virtual ~Mutex();

    void Lock();
    // Releases one hold. REQUIRES: the calling thread holds the lock; a call while the count is 0 does nothing.
    void Unlock();
    // Number of holds at this moment; meaningful only to the thread that holds the lock.
    std::uint32_t LockCount() const { return m_count; }

    class Guard : private non_copyable {
    public:
        explicit Guard(Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
        ~Guard() { m_mutex.Unlock(); }

    private:
        Mutex& m_mutex;
    };

private:
    std::recursive_mutex m_section;
    std::uint32_t m_count = 0;
};

}  // namespace VTL
