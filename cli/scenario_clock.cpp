/*
 * Keeps simulated time as a millisecond count that moves when the runner calls one of the
 * advancing methods, while engine threads sleep in WaitFor. One mutex guards the count, the
 * waiters, the busy threads, the held activities and the kick generation. Changes to them signal
 * m_changed, which wakes both the sleeping waiters and a runner blocked in Settle. The runner
 * alternates settling and moving time, so a thread woken at one deadline finishes its work before
 * the next deadline comes.
 */
#include "cli/scenario_clock.h"

#include <chrono>
#include <sstream>

namespace VTL {
namespace cli {

namespace {

// The installed scenario clock, for the notices of ending threads (a thread may end after its clock).
std::mutex g_activeMutex;
// Read and written under g_activeMutex.
ScenarioClock* g_active = nullptr;

// Tells the clock when a thread that waited on it ends, so a worker that stops is not left busy.
struct ThreadExitNotice {
    // Set by WaitFor, so a thread that never waited on a clock sends no notice.
    bool armed = false;
    ~ThreadExitNotice()
    {
        if (!armed) return;
        std::lock_guard<std::mutex> g(g_activeMutex);
        // The mutex stays held through the call, so the clock's destructor, which takes it too,
        // cannot finish in the middle.
        if (g_active) g_active->ThreadEnded(std::this_thread::get_id());
    }
};
thread_local ThreadExitNotice t_exitNotice;

}  // namespace

ScenarioClock::ScenarioClock(std::uint32_t ticks, std::time_t now) : m_startTicks(ticks), m_startNow(now)
{
    std::lock_guard<std::mutex> g(g_activeMutex);
    g_active = this;
}

ScenarioClock::~ScenarioClock()
{
    std::lock_guard<std::mutex> g(g_activeMutex);
    // A clock installed later is left in place.
    if (g_active == this) g_active = nullptr;
}

std::uint32_t ScenarioClock::TickCount()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Wraps at 32 bits, as a tick counter does.
    return static_cast<std::uint32_t>(m_startTicks + m_elapsed);
}

std::time_t ScenarioClock::Now()
{
    std::lock_guard<std::mutex> g(m_mutex);
    // Whole seconds: 1999 ms elapsed adds 1.
    return m_startNow + static_cast<std::time_t>(m_elapsed / 1000);
}

std::uint64_t ScenarioClock::Elapsed()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_elapsed;
}

// Returns true when `ready` holds, even at the deadline, and false when the deadline comes first.
// The condition variable passed in is not used; waking goes through m_changed.
bool ScenarioClock::WaitFor(std::condition_variable&, std::unique_lock<std::mutex>& lock, std::uint32_t ms,
                            const std::function<bool()>& ready)
{
    t_exitNotice.armed = true;
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> clk(m_mutex);
    m_busy.erase(self);
    // The reference survives other threads' insertions and erasures, as map nodes stay in place.
    Waiter& w = m_waiters[self];
    w.deadline = m_elapsed + ms;
    w.looked = m_generation - 1;  // not looked yet
    bool result = false;
    for (;;) {
        const std::uint64_t generation = m_generation;
        // `ready` runs under the caller's lock but without m_mutex, so it may read this clock.
        clk.unlock();
        const bool ok = ready();
        clk.lock();
        if (ok) {
            result = true;
            break;
        }
        if (m_elapsed >= w.deadline) break;
        w.looked = generation;
        m_changed.notify_all();
        // As the simulated clock does: the caller's lock is released only while sleeping, and a Kick
        // after a setter's change cannot be missed because Kick takes m_mutex, held until the wait.
        lock.unlock();
        m_changed.wait(clk);
        // The caller's lock is retaken before m_mutex, the order used on entry; the reverse could
        // deadlock with a thread that holds that lock and calls the clock.
        clk.unlock();
        lock.lock();
        clk.lock();
    }
    // Both sets change under one lock, so Settle cannot see the thread in neither.
    m_waiters.erase(self);
    m_busy.insert(self);
    m_changed.notify_all();
    return result;
}

void ScenarioClock::Kick()
{
    std::lock_guard<std::mutex> g(m_mutex);
    ++m_generation;
    m_changed.notify_all();
}

void ScenarioClock::MarkIdle(std::thread::id id)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_busy.erase(id);
    m_changed.notify_all();
}

void ScenarioClock::ThreadEnded(std::thread::id id)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_busy.erase(id);
    m_waiters.erase(id);
    m_changed.notify_all();
}

void ScenarioClock::Hold(const std::string& what)
{
    std::lock_guard<std::mutex> g(m_mutex);
    // The default id means unattached, which SettledLocked counts as unsettled.
    m_held[what] = std::thread::id();
    m_changed.notify_all();
}

void ScenarioClock::Attach(const std::string& what, std::thread::id id)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const auto it = m_held.find(what);
    // Attaching after Release does nothing.
    if (it != m_held.end()) it->second = id;
    m_changed.notify_all();
}

bool ScenarioClock::Held(const std::string& what)
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_held.count(what) != 0;
}

void ScenarioClock::Release(const std::string& what)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_held.erase(what);
    m_changed.notify_all();
}

bool ScenarioClock::SettledLocked() const
{
    if (!m_busy.empty()) return false;
    // A waiter with deadline 5000 blocks at 5000 until its thread has woken and left the map.
    for (const auto& w : m_waiters)
        if (w.second.deadline <= m_elapsed || w.second.looked != m_generation) return false;
    for (const auto& h : m_held)
        if (h.second == std::thread::id() || m_waiters.count(h.second) == 0) return false;
    return true;
}

std::string ScenarioClock::BusyLocked() const
{
    std::ostringstream out;
    out << m_busy.size() << " engine thread(s) busy";
    for (const auto& h : m_held) out << ", " << h.first << " in progress";
    return out.str();
}

bool ScenarioClock::Settle(int timeoutMs, std::string& busy)
{
    std::unique_lock<std::mutex> g(m_mutex);
    if (m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return SettledLocked(); })) return true;
    busy = BusyLocked();
    return false;
}

bool ScenarioClock::AdvanceToNextDeadline(int timeoutMs, std::string& busy)
{
    if (!Settle(timeoutMs, busy)) return false;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        bool any = false;
        std::uint64_t next = 0;
        for (const auto& w : m_waiters) {
            if (!any || w.second.deadline < next) next = w.second.deadline;
            any = true;
        }
        if (!any) return true;
        if (next > m_elapsed) m_elapsed = next;
        m_changed.notify_all();
    }
    return Settle(timeoutMs, busy);
}

// With 1000 elapsed and `ms` 500, a waiter due at 1200 stops time there; one due at 9000 lets it
// reach 1500.
void ScenarioClock::ForceForward(std::uint64_t ms)
{
    std::lock_guard<std::mutex> g(m_mutex);
    std::uint64_t next = m_elapsed + ms;
    for (const auto& w : m_waiters)
        if (w.second.deadline < next) next = w.second.deadline;
    if (next > m_elapsed) m_elapsed = next;
    m_changed.notify_all();
}

bool ScenarioClock::AdvanceTo(std::uint64_t elapsedMs, int timeoutMs, std::string& busy)
{
    for (;;) {
        if (!Settle(timeoutMs, busy)) return false;
        std::lock_guard<std::mutex> g(m_mutex);
        std::uint64_t next = elapsedMs;
        // Going from 0 to 5000 with a thread that waits 2000 at a time stops at 2000, 4000 and
        // 5000.
        for (const auto& w : m_waiters)
            if (w.second.deadline < next) next = w.second.deadline;
        if (next > m_elapsed) m_elapsed = next;
        m_changed.notify_all();
        if (next >= elapsedMs) break;
    }
    return Settle(timeoutMs, busy);
}

}  // namespace cli
}  // namespace VTL
