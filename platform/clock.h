// The engine's time sources: the 32-bit millisecond tick counter (wraps about every 49.7 days), the
// calendar time, and timed waits measured on the same clock. The clock is process-wide and injectable:
// tests install a SimulatedClock, which moves only when the test advances it and then wakes the waiters
// that are due, so periods, settle windows and the tick wrap are tested without sleeping.
// All members are thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>

namespace VTL {
namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, truncated to 32 bits.
    virtual std::uint32_t TickCount() = 0;
    // Calendar time, seconds since 1970 (UTC).
    virtual std::time_t Now() = 0;
    // Waits until ready() is true or `ms` milliseconds of this clock have passed. `lock` holds `mutex`
    // on entry and on return; whoever makes ready() true changes its state under `mutex` and then calls
    // cv.notify_all() and Kick(). Returns ready().
    virtual bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms,
                         const std::function<bool()>& ready) = 0;
    // Wakes waiters of this clock so they look at their condition again.
    virtual void Kick() {}
};

// The installed clock; the system clock unless a test installed another.
Clock& GetClock();
// Installs a clock (nullptr restores the system clock). REQUIRES: no engine thread is waiting.
void SetClock(Clock* clock);

// The real clock: monotonic milliseconds and the system's calendar time.
class SystemClock : public Clock {
public:
    std::uint32_t TickCount() override;
    std::time_t Now() override;
    bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms,
                 const std::function<bool()>& ready) override;
};

// A clock that moves only when told to.
class SimulatedClock : public Clock {
public:
    explicit SimulatedClock(std::uint32_t ticks = 100000, std::time_t now = 1700000000);
    std::uint32_t TickCount() override;
    std::time_t Now() override;
    bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms,
                 const std::function<bool()>& ready) override;
    void Kick() override;

    // Moves the tick counter (wrapping) and calendar time forward and wakes the waiters that are due.
    void Advance(std::uint32_t ms);
    void SetTicks(std::uint32_t ticks);
    void SetNow(std::time_t now);
    // Number of threads inside WaitFor at this moment.
    int Waiters();
    // Blocks (in real time, at most `timeoutMs`) until at least `count` threads wait on this clock.
    bool AwaitWaiters(int count, int timeoutMs = 10000);
    // Number of WaitFor calls that have returned since construction (a worker's wake-ups).
    std::uint64_t Wakeups();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint32_t m_ticks;
    std::uint64_t m_elapsedTotal = 0;
    std::time_t m_now;
    std::uint64_t m_nowMs = 0;
    int m_waiters = 0;
    std::uint64_t m_wakeups = 0;
};

// Installs a clock for the life of the object (tests).
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { SetClock(&clock); }
    ~ScopedClock() { SetClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
}  // namespace VTL
