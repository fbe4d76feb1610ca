#include "platform/memory/simulated_clock.h"

#include <chrono>

namespace VTL {
namespace platform {

SimulatedClock::SimulatedClock(std::uint32_t ticks, std::time_t now) : m_ticks(ticks), m_now(now) {}

std::uint32_t SimulatedClock::TickCount()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_ticks;
}

std::time_t SimulatedClock::Now()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_now;
}

bool SimulatedClock::WaitFor(std::condition_variable&, std::unique_lock<std::mutex>& lock, std::uint32_t ms,
                             const std::function<bool()>& ready)
{
    // The waiter sleeps on the clock's own condition, which both Advance and Kick signal. The caller's
    // mutex is released while it sleeps, and ready() is always tested with it held.
    std::unique_lock<std::mutex> clk(m_mutex);
    const std::uint64_t start = m_elapsedTotal;
    ++m_waiters;
    m_changed.notify_all();
    bool result = false;
    for (;;) {
        clk.unlock();
        bool ok = ready();
        clk.lock();
        if (ok) {
            result = true;
            break;
        }
        if (m_elapsedTotal - start >= ms) break;
        // Release the caller's lock only while sleeping, so a setter that holds it can make progress,
        // and a Kick after the setter's change cannot be missed: Kick takes m_mutex, which we hold
        // until the wait begins.
        lock.unlock();
        m_changed.wait(clk);
        clk.unlock();
        lock.lock();
        clk.lock();
    }
    --m_waiters;
    ++m_wakeups;
    m_changed.notify_all();
    return result;
}

void SimulatedClock::Kick()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_changed.notify_all();
}

void SimulatedClock::Advance(std::uint32_t ms)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_ticks += ms;
    m_elapsedTotal += ms;
    m_nowMs += ms;
    m_now += static_cast<std::time_t>(m_nowMs / 1000);
    m_nowMs %= 1000;
    m_changed.notify_all();
}

void SimulatedClock::SetTicks(std::uint32_t ticks)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_ticks = ticks;
    m_changed.notify_all();
}

void SimulatedClock::SetNow(std::time_t now)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_now = now;
    m_changed.notify_all();
}

int SimulatedClock::Waiters()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_waiters;
}

bool SimulatedClock::AwaitWaiters(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_mutex);
    return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m_waiters >= count; });
}

std::uint64_t SimulatedClock::Wakeups()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_wakeups;
}

}  // namespace platform
}  // namespace VTL
