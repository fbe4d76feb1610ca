// ScenarioClock: the simulated clock of `vantrel test`. Time moves only when the runner moves it, and it
// moves from one waiter's deadline to the next, so that every periodic pass, settle window and load
// retry happens at its own instant of instrument time; an hour runs in as long as the engine's work
// takes.
//
// To move on safely the runner must know when the engine has finished what the last step set off. The
// clock tells which engine threads are still busy: a thread it woke (its deadline came, or its condition
// became true) stays busy until it waits on the clock again, ends, or is declared idle by the runner
// (MarkIdle, for a thread that goes on to wait on something else, such as the configuration watcher
// after a reload). A Kick makes every waiter look at its condition again; until each has looked, the
// engine is not settled either. Activities the clock cannot see (the engine's start, a load) are held
// open by the runner with Hold and Release; once the thread that carries one is known (Attach), the
// activity counts as settled while that thread waits on the clock (a load waiting between attempts),
// so that time can move on to the end of its wait.
//
// Thread-safe. One instance installed at a time (through an Env, platform/overlay_env.h); it must outlive every engine
// thread that waits on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace VTL {
namespace cli {

class ScenarioClock : public platform::Clock {
public:
    ScenarioClock(std::uint32_t ticks, std::time_t now);
    ~ScenarioClock() override;

    std::uint32_t TickCount() override;
    std::time_t Now() override;
    bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t ms,
                 const std::function<bool()>& ready) override;
    void Kick() override;

    // Milliseconds of instrument time since the clock was made.
    std::uint64_t Elapsed();

    // Waits (in real time, at most `timeoutMs`) until the engine is settled: no thread busy, every
    // held activity waiting on the clock, every waiter has looked at its condition since the last Kick
    // and none is due.
    // False on the time-out, with what was still busy in `busy`.
    bool Settle(int timeoutMs, std::string& busy);
    // Moves time to `elapsedMs` (never back), stopping at each waiter's deadline on the way and
    // settling there. False when the engine did not settle within `timeoutMs` at one of the stops.
    bool AdvanceTo(std::uint64_t elapsedMs, int timeoutMs, std::string& busy);

    // Settles, then moves time to the nearest deadline of a waiter (if any) and settles again.
    bool AdvanceToNextDeadline(int timeoutMs, std::string& busy);

    // Moves time to the nearest deadline of a waiter, or by `ms` when none waits, without settling
    // first: for winding down an engine that did not settle.
    void ForceForward(std::uint64_t ms);

    // Thread `id` (the calling one) goes on without the clock: it is no longer busy.
    void MarkIdle(std::thread::id id);
    void MarkIdle() { MarkIdle(std::this_thread::get_id()); }
    // Activities the clock cannot see, by name; the engine is not settled while one is held, unless
    // the thread attached to it waits on the clock.
    void Hold(const std::string& what);
    void Attach(const std::string& what, std::thread::id id);
    bool Held(const std::string& what);
    void Release(const std::string& what);

    // For the thread-exit notice: `id` ended.
    void ThreadEnded(std::thread::id id);

private:
    struct Waiter {
        std::uint64_t deadline;
        std::uint64_t looked;  // the kick generation it last looked at its condition in
    };
    bool SettledLocked() const;
    std::string BusyLocked() const;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::uint32_t m_startTicks;
    std::time_t m_startNow;
    std::uint64_t m_elapsed = 0;
    std::uint64_t m_generation = 0;
    std::map<std::thread::id, Waiter> m_waiters;
    std::set<std::thread::id> m_busy;
    std::map<std::string, std::thread::id> m_held;  // an id of its own until attached
};

}  // namespace cli
}  // namespace VTL
