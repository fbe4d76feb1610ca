#include "manager/worker.h"

namespace VTL {

constexpr std::uint32_t Worker::kStopWaitMs;

Worker::~Worker() { Stop(true); }

void Worker::Start(unsigned int (*entry)(void*), void* argument)
{
    m_thread.Join();  // a thread an earlier Stop left; on that thread itself, it is let go
    auto control = std::make_shared<ControlBlock>();
    control->running.store(true);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_control = control;
        m_interrupt = nullptr;
    }
    m_event.Reset();
    m_thread.Start([entry, argument, control] {
        entry(argument);
        control->running.store(false);
    });
}

void Worker::Stop(bool wait)
{
    std::shared_ptr<ControlBlock> control;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        control = m_control;
        if (!control) return;
        control->stop.store(true);
        // Under the lock, so a body that registers its interrupt and then reads the stop flag either
        // is interrupted here or sees the flag.
        if (m_interrupt) m_interrupt();
    }
    m_event.Set();
    if (!wait) return;
    if (!m_thread.WaitForEnd(kStopWaitMs)) m_traceSlowStop(kStopWaitMs);
    m_thread.Join();
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_control == control) {
        m_control.reset();
        m_interrupt = nullptr;
    }
}

std::shared_ptr<const Worker::ControlBlock> Worker::Control() const
{
    // The block changes only in Start, after the thread of the one before has ended (or on that thread
    // itself, which took its block long before), so the body that asks first thing gets its own.
    std::lock_guard<std::mutex> g(m_mutex);
    return m_control;
}

void Worker::SetInterrupt(const std::shared_ptr<const ControlBlock>& control, std::function<void()> interrupt)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_control == control) m_interrupt = std::move(interrupt);  // a body that ends late touches nothing
}

bool Worker::Running() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_control && !m_control->stop.load() && m_control->running.load();
}

bool Worker::Interruptible() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return static_cast<bool>(m_interrupt);
}

}  // namespace VTL
