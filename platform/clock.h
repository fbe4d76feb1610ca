// Clock: the engine's time sources, the 32-bit millisecond tick counter (wraps about every 49.7 days), the
// calendar time, and timed waits measured on the same clock. The engine takes its clock from the installed
// Env (platform/env.h): tests give it a SimulatedClock (platform/memory/simulated_clock.h), which moves only
// when the test advances it and then wakes the waiters that are due, so periods, settle windows and the tick
// wrap are tested without sleeping.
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

// The real clock: monotonic milliseconds and the system's calendar time (the standard library's, the same
// on every platform).
class SystemClock : public Clock {
public:
    std::uint32_t TickCount() override;
    std::time_t Now() override;
    bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms,
                 const std::function<bool()>& ready) override;
};

}  // namespace platform
}  // namespace VTL
