/*
 * Set and Pulse store the flag under the mutex and notify every waiter, then kick the clock after
 * the mutex is released. Wait keeps the count that Pulse consults.
 */
#include "platform/event.h"

#include "platform/env.h"

namespace VTL {
namespace platform {

void Event::Set()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_signalled = true;
        m_cv.notify_all();
    }
    GetEnv().GetClock().Kick();
}

void Event::Pulse()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_waiting == 0) return;
        m_signalled = true;
        m_cv.notify_all();
    }
    GetEnv().GetClock().Kick();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_signalled = false;
}

bool Event::Wait(std::uint32_t ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiting;
    bool got;
    if (ms == kInfinite) {
        m_cv.wait(lock, [this] { return m_signalled; });
        got = true;
    } else {
        got = GetEnv().GetClock().WaitFor(m_cv, lock, ms, [this] { return m_signalled; });
    }
    --m_waiting;
    // Cleared while the mutex is still held, so other threads woken by the same notify find it
    // false and keep waiting.
    if (got) m_signalled = false;
    return got;
}

}  // namespace platform
}  // namespace VTL
