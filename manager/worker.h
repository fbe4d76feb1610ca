// Worker: one of the manager's engine threads (the periodic worker, the configuration watcher), with its
// control block (stop request and running flag), the event that wakes its waits, and a bounded stop.
//
// - Start(entry, argument) collects a thread that an earlier Stop left to end by itself, sets up a new
//   control block and resets the event, then runs entry(argument) on a new thread; the running flag
//   clears when entry returns. The block exists before the thread runs, so a Stop that comes before the
//   body's first wait still ends it.
// - The body takes its block with Control() before anything else and ends once its stop flag is set.
//   Every start has a block of its own, so a body that ends late never touches the flags of the one
//   started after it.
// - A body that waits on something besides the event says how to cut that wait short (SetInterrupt,
//   cleared with an empty function); Stop calls it. The call of a body whose start was replaced is
//   ignored.
// - Stop(wait) sets the stop flag, interrupts, and sets the event (set, not pulsed: a body that is not
//   waiting yet finds it set at its next wait). With `wait` it then waits kStopWaitMs for the body, traces
//   through `traceSlowStop` when the body is still busy, waits for it without limit (what the body uses is
//   about to go), and forgets the block. Without `wait` (on an engine thread: the body may be that thread,
//   or may be waiting for it) it returns at once; the block stays, so the next Start, a Stop(true) or the
//   destructor collects the thread.
//
// Threads: Start, Stop(true), AwaitEnd and Started from one thread at a time (the caller's lock or the
// manager's Start and Stop, which run one at a time); Stop(false), Control, SetInterrupt, Running and
// Wakeup from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/event.h"
#include "platform/thread.h"

namespace VTL {

class Worker {
public:
    struct ControlBlock {
        std::atomic<bool> stop{false};
        std::atomic<bool> running{false};
    };
    // How long a Stop waits for the body before it says so; it then waits on, for what the body uses
    // must not go away under it.
    static constexpr std::uint32_t kStopWaitMs = 1000;

    // `traceSlowStop(ms)` traces that the body is still busy after `ms` milliseconds of a Stop.
    explicit Worker(void (*traceSlowStop)(std::uint32_t ms)) : m_traceSlowStop(traceSlowStop) {}
    ~Worker();  // stops the body and waits for it without limit
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void Start(unsigned int (*entry)(void*), void* argument);
    void Stop(bool wait);

    // For the body, first thing: the block of its start. Never null on the body's thread.
    std::shared_ptr<const ControlBlock> Control() const;
    void SetInterrupt(const std::shared_ptr<const ControlBlock>& control, std::function<void()> interrupt);

    // Started, not asked to stop, and its body has not ended.
    bool Running() const;
    // The event the body waits on; Stop sets it.
    platform::Event& Wakeup() { return m_event; }

    // For tests: an interrupt is registered; the thread has not been collected; a bounded wait for a
    // thread that Stop left to end by itself (true when it has ended and is collected).
    bool Interruptible() const;
    bool Started() const { return m_thread.Started(); }
    bool AwaitEnd(std::uint32_t ms) { return m_thread.WaitForEnd(ms); }

private:
    void (*const m_traceSlowStop)(std::uint32_t ms);
    platform::Event m_event;
    mutable std::mutex m_mutex;  // the two members below, never held across a wait
    std::shared_ptr<ControlBlock> m_control;
    std::function<void()> m_interrupt;
    platform::Thread m_thread;
};

}  // namespace VTL
