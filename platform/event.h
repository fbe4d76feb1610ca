// Event: an unnamed auto-reset event. Set leaves it signalled until one waiter takes it; Pulse releases a
// thread that is waiting at that moment and is otherwise lost. Waits are measured on the installed clock
// (platform/clock.h). Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace VTL {
namespace platform {

class Event {
public:
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Pulse();
    void Reset();
    // Returns true when the event was signalled (and resets it), false after `ms` milliseconds.
    bool Wait(std::uint32_t ms = kInfinite);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_signalled = false;
    int m_waiting = 0;
};

}  // namespace platform
}  // namespace VTL
