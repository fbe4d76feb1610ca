// Scheduling: the periodic worker, its timing, one periodic pass, and the start-of-scan pass.
#include <algorithm>
#include <chrono>
#include <exception>

#include "common/trace.h"
#include "health/ms_health.h"
#include "manager/status_board.h"
#include "model/diagnostic_item.h"
#include "platform/env.h"
#include "vantrel/diagnostics_manager.h"
#include "manager/manager_impl.h"
#include "common/contain.h"

namespace VTL {

namespace {
// How long Stop waits for a worker's pass before it says so; it then waits for the pass to end, since
// the lists it is about to empty must not be in use.
constexpr std::uint32_t kStopWaitMs = 1000;
}  // namespace

void DiagnosticsManager::UpdateItem(unsigned int itemNumber, const bool& state)
{
    m_impl->status->ItemReported(itemNumber, state);
    if (std::shared_ptr<CMSHealth> health = Health()) health->UpdateItem(itemNumber, state);
}

std::uint32_t DiagnosticsManager::GetTimeoutValue(std::uint32_t now, std::uint32_t lastRun,
                                                  std::uint32_t period) const
{
    if (now < lastRun) return 0;  // the tick counter wrapped since the last run
    const std::uint32_t elapsed = now - lastRun;
    if (elapsed >= period) return 0;
    return lastRun - now + period;
}

namespace {
// The timeout at `now` that a schedule kept at `tick` gives, when it still holds: no wrap of the tick
// counter since, and no item due yet. Every item's timeout then fell by the same elapsed time.
bool KeptTimeout(bool known, std::uint32_t tick, std::uint32_t timeout, std::uint32_t now, std::uint32_t* left)
{
    if (!known || now < tick) return false;
    const std::uint32_t elapsed = now - tick;
    if (elapsed >= timeout) return false;
    *left = timeout - elapsed;
    return true;
}
}  // namespace

std::uint32_t DiagnosticsManager::FindSmallestTimeout(std::uint32_t now) const
{
    Mutex::Guard g(m_impl->periodicLock);
    if (m_impl->periodicItems.empty()) return platform::Event::kInfinite;
    std::uint32_t left = 0;
    if (KeptTimeout(m_impl->schedule.known, m_impl->schedule.tick, m_impl->schedule.timeout, now, &left)) return left;
    std::uint32_t smallest = GetTimeoutValue(now, m_impl->periodicItems.front().lastRun, m_impl->periodicItems.front().period);
    for (const Impl::PeriodicEntry& e : m_impl->periodicItems) {
        const std::uint32_t t = GetTimeoutValue(now, e.lastRun, e.period);
        if (t < smallest) smallest = t;
    }
    m_impl->schedule = Impl::Schedule{true, now, smallest};
    return smallest;
}

void DiagnosticsManager::StartPeriodicCheckThread()
{
    auto control = std::make_shared<WorkerControl>();
    control->running.store(true);
    m_impl->periodicEvent.Reset();
    {
        std::lock_guard<std::mutex> g(m_impl->workerMutex);
        m_impl->periodicControl = control;
    }
    m_impl->periodicThread.Start([this, control] { PeriodicCheckThread(control); });
}

void DiagnosticsManager::StopPeriodicCheckThread()
{
    // Not under the periodic-list lock: a pass holds that lock, and the stop must reach it meanwhile.
    std::shared_ptr<WorkerControl> control;
    {
        std::lock_guard<std::mutex> g(m_impl->workerMutex);
        control = m_impl->periodicControl;
    }
    if (!control) return;
    // Set, not pulse: a worker that is not waiting yet finds the event set at its next wait.
    control->stop.store(true);
    m_impl->periodicEvent.Set();
    const bool self = m_impl->CurrentEngineThread() == Impl::EngineThread::kWorker;
    if (!self && !m_impl->periodicThread.WaitForEnd(kStopWaitMs)) {
        VTL_TRACE_GLOBAL(2, "VTL: periodic checks still running after %u ms, waiting for them to end.",
                         static_cast<unsigned>(kStopWaitMs));
    }
    // Ended already, or its pass ends soon. Called on the worker's own thread (an observer of its pass
    // stopped the engine), the thread ends once the observer returns; the next start or the destructor
    // waits for it.
    if (!self) m_impl->periodicThread.Join();
    std::lock_guard<std::mutex> g(m_impl->workerMutex);
    if (m_impl->periodicControl == control) m_impl->periodicControl.reset();
}

void DiagnosticsManager::PeriodicCheckThread(const std::shared_ptr<WorkerControl>& control)
{
    m_impl->MarkEngineThread(Impl::EngineThread::kWorker);
    bool passed = false;
    while (!control->stop.load()) {
        const std::uint32_t now = platform::GetEnv().GetClock().TickCount();
        std::uint32_t timeout = FindSmallestTimeout(now);
        // An item with a period below one tick is due again at once after its pass: the worker waits for
        // the next tick instead of spinning.
        if (passed && timeout == 0) timeout = 1;
        m_impl->periodicEvent.Wait(timeout);
        if (control->stop.load()) break;
        passed = true;
        ContainExceptions("VTL: periodic checks failed", [&] {
            UpdatePeriodicItems();
        });
    }
    control->running.store(false);
}

void DiagnosticsManager::UpdatePeriodicItems()
{
    // Measured on the real clock: a statistic of how long passes take, not a schedule.
    const auto began = std::chrono::steady_clock::now();
    struct Timed {
        StatusBoard& board;
        const std::chrono::steady_clock::time_point began;
        ~Timed() { board.PassEnded(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()); }
    } timed{*m_impl->status, began};
    VTL_TRACE(3, "VTL: Applying periodic checks.");
    std::shared_ptr<CMSHealth> health = Health();
    if (health) health->ResetCurrentFailure();
    const std::uint32_t now = platform::GetEnv().GetClock().TickCount();
    {
        Mutex::Guard g(m_impl->periodicLock);
        std::uint32_t left = 0;
        if (!KeptTimeout(m_impl->schedule.known, m_impl->schedule.tick, m_impl->schedule.timeout, now, &left)) {
            // The pass keeps the smallest timeout it leaves, so the worker's next wait needs no second look.
            std::uint32_t smallest = platform::Event::kInfinite;
            for (Impl::PeriodicEntry& entry : m_impl->periodicItems) {
                const std::uint32_t timeout = GetTimeoutValue(now, entry.lastRun, entry.period);
                if (timeout != 0) {
                    smallest = std::min(smallest, timeout);
                    continue;
                }
                ContainItemCheck("check", *entry.item, [&] { entry.item->ApplyCheck(); });
                entry.lastRun = now;
                smallest = std::min(smallest, GetTimeoutValue(now, entry.lastRun, entry.period));
            }
            if (!m_impl->periodicItems.empty()) m_impl->schedule = Impl::Schedule{true, now, smallest};
        }
    }
    if (!health) return;
    bool changed = false;
    ContainExceptions("VTL: an observer failed while the health state was handled", [&] {
        health->Evaluate(changed);
    });
    if (changed) m_impl->stateSignal(health->GetState());
}

void DiagnosticsManager::CheckOnStateChange(const AcquisitionState& state)
{
    if (state != ACQ_SCAN_START) return;
    VTL_TRACE(3, "VTL: Applying checks at start of scan.");
    const std::shared_ptr<CMSHealth> health = Health();
    Mutex::Guard g(m_impl->eventLock);
    for (const boost::shared_ptr<DiagnosticItem>& item : m_impl->eventItems) {
        ContainItemCheck("check", *item, [&] { item->ApplyCheck(); });
    }
}

void DiagnosticsManager::StopPeriodic()
{
    StopPeriodicCheckThread();
    ClearConfiguration();
}

void DiagnosticsManager::ClearConfiguration()
{
    m_impl->configLoaded.store(false);
    // Swapped out under their locks and released after, so no item is destroyed under a lock.
    std::vector<boost::shared_ptr<DiagnosticItem>> events;
    std::vector<Impl::PeriodicEntry> periodic;
    std::map<std::string, boost::shared_ptr<Test>> tests;
    {
        Mutex::Guard g(m_impl->eventLock);
        events.swap(m_impl->eventItems);
    }
    {
        Mutex::Guard g(m_impl->periodicLock);
        periodic.swap(m_impl->periodicItems);
        m_impl->schedule.known = false;
    }
    {
        std::lock_guard<std::mutex> g(m_impl->testsMutex);
        tests.swap(m_impl->configurableTests);
    }
    m_impl->status->ItemsCleared();
    if (std::shared_ptr<CMSHealth> health = Health()) health->ClearItems();
}

}  // namespace VTL
