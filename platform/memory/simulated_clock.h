// SimulatedClock: a clock that moves only when told to. Advance moves the tick counter (wrapping) and the
// calendar time and wakes the waiters that are due; Kick wakes them to look at their condition again. Tests
// use it to run periods, settle windows and the tick wrap without sleeping. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>

#include "platform/clock.h"

namespace VTL {
namespace platform {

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

}  // namespace platform
}  // namespace VTL
