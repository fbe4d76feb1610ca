/*
 * Reads the standard library's steady clock for ticks and timed waits and its calendar clock for
 * the date, keeping no state of its own.
 */
#include "platform/clock.h"

#include <chrono>

namespace VTL {
namespace platform {

std::uint32_t SystemClock::TickCount()
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // Keeps the low 32 bits: 4294967297 ms becomes 1.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

std::time_t SystemClock::Now() { return std::time(nullptr); }

bool SystemClock::WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms,
                          const std::function<bool()>& ready)
{
    return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

}  // namespace platform
}  // namespace VTL
