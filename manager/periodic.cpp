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
// Where the items of one of the manager's own passes report: their states are kept until the pass
// ends and then stored at once, into the health table under one hold of its lock and into the status
// board under one hold of its own, with the pass's tick and one read of the calendar clock. So an item
// costs its own work and no lock; the table is judged only after a pass in any case. The states are kept
// in `room`, the list's own (under the list's lock): sized for the list at a pass's first report and kept
// so from pass to pass, so that a pass allocates nothing once the list's first pass made it, and a report
// is two stores.
class PassReports final {
public:
    // `items`: how many items the pass may apply, the room its reports take (made at the first report,
    // so that a pass with nothing due allocates nothing).
    PassReports(StatusBoard& board, CMSHealth* health, std::uint32_t tick,
                std::vector<CMSHealth::ItemResult>& room, std::size_t items)
        : m_board(board), m_health(health), m_tick(tick), m_items(items), m_room(room)
    {
    }
    ~PassReports()
    {
        if (m_next == nullptr || m_next == m_room.data()) return;
        const CMSHealth::ItemResult* const first = m_room.data();
        ContainExceptions("VTL: the results of a pass could not be stored", [&] {
            if (m_health) m_health->UpdateItems(first, m_next);
            m_board.ItemsReported(first, m_next, m_tick, platform::GetEnv().GetClock().Now());
        });
    }
    PassReports(const PassReports&) = delete;
    PassReports& operator=(const PassReports&) = delete;

    void Add(unsigned int itemNumber, bool state)
    {
        if (m_next == m_end) Grow();
        *m_next++ = CMSHealth::ItemResult(itemNumber, state);
    }

private:
    // Room for the list's reports, or for one more should a pass report more than it said.
    void Grow()
    {
        const std::size_t used = m_next ? static_cast<std::size_t>(m_next - m_room.data()) : 0;
        if (m_room.size() < std::max(m_items, used + 1)) m_room.resize(std::max(m_items, 2 * used + 1));
        m_next = m_room.data() + used;
        m_end = m_room.data() + m_room.size();
    }

    StatusBoard& m_board;
    CMSHealth* const m_health;
    const std::uint32_t m_tick;
    const std::size_t m_items;
    std::vector<CMSHealth::ItemResult>& m_room;
    CMSHealth::ItemResult* m_next = nullptr;  // the next report's place in m_room; null before the first
    CMSHealth::ItemResult* m_end = nullptr;
};

// Applies the item by `steps` (its own), its report going to the pass under `number` (its own) when it
// reports to this manager.
void ApplyItem(DiagnosticItem& item, bool reportsHere, std::uint32_t number, RuleSteps::Handle steps,
               PassReports& reports)
{
    if (reportsHere) {
        reports.Add(number, item.ApplyAndTrace(steps));
    } else {
        item.ApplyCheck();
    }
}

void ApplyItem(DiagnosticItem& item, const ItemOwner* manager, PassReports& reports)
{
    ApplyItem(item, item.GetOwner() == manager, item.GetItemNumber(), item.GetSteps().GetHandle(), reports);
}

// A periodic item, from what its list entry keeps of it (a template only because the entry's type is the
// manager's own).
template <typename PeriodicEntry>
void ApplyEntry(const PeriodicEntry& entry, PassReports& reports)
{
    ApplyItem(*entry.item, entry.reportsHere, entry.number, entry.steps, reports);
}
}  // namespace

void DiagnosticsManager::UpdateItem(unsigned int itemNumber, const bool& state)
{
    m_impl->status->ItemReported(itemNumber, state);
    if (std::shared_ptr<CMSHealth> health = m_impl->Health()) health->UpdateItem(itemNumber, state);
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

unsigned int DiagnosticsManager::StartPeriodicCheckThread(void* manager)
{
    static_cast<DiagnosticsManager*>(manager)->PeriodicCheckThread();
    return 0;
}

void DiagnosticsManager::StopPeriodicCheckThread()
{
    // Not under the periodic-list lock: a pass holds that lock, and the stop must reach it meanwhile.
    // Called on the worker's own thread (an observer of its pass stopped the engine), the thread ends
    // once the observer returns; the next start or the destructor waits for it.
    m_impl->periodicWorker.Stop(m_impl->CurrentEngineThread() != Impl::EngineThread::kWorker);
}

void DiagnosticsManager::PeriodicCheckThread()
{
    const std::shared_ptr<const Worker::ControlBlock> control = m_impl->periodicWorker.Control();
    m_impl->MarkEngineThread(Impl::EngineThread::kWorker);
    bool passed = false;
    while (!control->stop.load()) {
        const std::uint32_t now = platform::GetEnv().GetClock().TickCount();
        std::uint32_t timeout = FindSmallestTimeout(now);
        // An item with a period below one tick is due again at once after its pass: the worker waits for
        // the next tick instead of spinning.
        if (passed && timeout == 0) timeout = 1;
        m_impl->periodicWorker.Wakeup().Wait(timeout);
        if (control->stop.load()) break;
        passed = true;
        ContainExceptions("VTL: periodic checks failed", [&] {
            UpdatePeriodicItems();
        });
    }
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
    std::shared_ptr<CMSHealth> health = m_impl->Health();
    if (health) health->ResetCurrentFailure();
    const std::uint32_t now = platform::GetEnv().GetClock().TickCount();
    {
        Mutex::Guard g(m_impl->periodicLock);
        PassReports reports(*m_impl->status, health.get(), now, m_impl->periodicReports, m_impl->periodicItems.size());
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
                ContainItemCheck("check", *entry.item, [&] { ApplyEntry(entry, reports); });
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
    const std::shared_ptr<CMSHealth> health = m_impl->Health();
    Mutex::Guard g(m_impl->eventLock);
    PassReports reports(*m_impl->status, health.get(), platform::GetEnv().GetClock().TickCount(),
                        m_impl->eventReports, m_impl->eventItems.size());
    for (const boost::shared_ptr<DiagnosticItem>& item : m_impl->eventItems) {
        ContainItemCheck("check", *item, [&] { ApplyItem(*item, m_impl.get(), reports); });
    }
}

void DiagnosticsManager::StopPeriodic()
{
    StopPeriodicCheckThread();
    m_impl->ClearConfiguration();
}

void DiagnosticsManager::Impl::ClearConfiguration()
{
    configLoaded.store(false);
    // Swapped out under their locks and released after, so no item is destroyed under a lock.
    std::vector<boost::shared_ptr<DiagnosticItem>> events;
    std::vector<PeriodicEntry> periodic;
    std::vector<boost::shared_ptr<DiagnosticItem>> periodicOwned;
    std::vector<CMSHealth::ItemResult> periodicRoom, eventRoom;
    std::map<std::string, boost::shared_ptr<Test>> tests;
    {
        Mutex::Guard g(eventLock);
        events.swap(eventItems);
        eventRoom.swap(eventReports);
    }
    {
        Mutex::Guard g(periodicLock);
        periodic.swap(periodicItems);
        periodicOwned.swap(periodicOwners);
        periodicRoom.swap(periodicReports);
        schedule.known = false;
    }
    {
        std::lock_guard<std::mutex> g(testsMutex);
        tests.swap(configurableTests);
    }
    status->ItemsCleared();
    if (std::shared_ptr<CMSHealth> current = Health()) current->ClearItems();
}

}  // namespace VTL
