// DiagnosticsManagerTestPeer: reaches the manager's private scheduling and health members from tests.
// Header-only, so any test program may use it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "health/ms_health.h"
#include "vantrel/diagnostics_manager.h"
#include "manager/manager_impl.h"

namespace VTL {

class DiagnosticsManagerTestPeer {
public:
    static std::uint32_t GetTimeoutValue(const DiagnosticsManager& m, std::uint32_t now, std::uint32_t lastRun,
                                         std::uint32_t period)
    {
        return m.GetTimeoutValue(now, lastRun, period);
    }
    static std::uint32_t FindSmallestTimeout(const DiagnosticsManager& m, std::uint32_t now)
    {
        return m.FindSmallestTimeout(now);
    }
    static std::vector<std::uint32_t> Periods(const DiagnosticsManager& m)
    {
        Mutex::Guard g(m.m_impl->periodicLock);
        std::vector<std::uint32_t> out;
        for (const auto& e : m.m_impl->periodicItems) out.push_back(e.period);
        return out;
    }
    static std::vector<std::uint32_t> LastRuns(const DiagnosticsManager& m)
    {
        Mutex::Guard g(m.m_impl->periodicLock);
        std::vector<std::uint32_t> out;
        for (const auto& e : m.m_impl->periodicItems) out.push_back(e.lastRun);
        return out;
    }
    static void SetLastRun(DiagnosticsManager& m, std::size_t index, std::uint32_t tick)
    {
        Mutex::Guard g(m.m_impl->periodicLock);
        m.m_impl->periodicItems.at(index).lastRun = tick;
        m.m_impl->schedule.known = false;
    }
    static std::size_t EventItemCount(const DiagnosticsManager& m)
    {
        Mutex::Guard g(m.m_impl->eventLock);
        return m.m_impl->eventItems.size();
    }
    // Creates the health object as Start does, without starting anything.
    static std::shared_ptr<CMSHealth> InstallHealth(DiagnosticsManager& m)
    {
        auto health = std::make_shared<CMSHealth>(m.m_impl.get());
        std::lock_guard<std::mutex> g(m.m_impl->healthMutex);
        m.m_impl->health = health;
        return health;
    }
    static std::shared_ptr<CMSHealth> Health(const DiagnosticsManager& m) { return m.m_impl->Health(); }
    static void UpdatePeriodicItems(DiagnosticsManager& m) { m.UpdatePeriodicItems(); }
    static void CheckOnStateChange(DiagnosticsManager& m, AcquisitionState state) { m.CheckOnStateChange(state); }
    // The worker as StartPeriodic starts it after a load, and its stop.
    static void StartWorker(DiagnosticsManager& m) { m.m_impl->StartPeriodicWorker(); }
    static void StopWorker(DiagnosticsManager& m) { m.StopPeriodicCheckThread(); }
    static void StopPeriodic(DiagnosticsManager& m)
    {
        Mutex::Guard g(m.m_impl->loadLock);
        m.StopPeriodic();
    }
    static bool DoPeriodicChecksNow(DiagnosticsManager& m, bool& ok, _bstr_t& console, std::string& repair)
    {
        return m.DoPeriodicChecksNow(ok, console, repair);
    }
    // A Stop on another thread asked the Start under way to give up.
    static bool StartCancelled(const DiagnosticsManager& m) { return m.m_impl->startCancelled.load(); }
    static bool WorkerRunning(const DiagnosticsManager& m) { return m.m_impl->periodicWorker.Running(); }
    static bool WorkerThreadStarted(const DiagnosticsManager& m) { return m.m_impl->periodicWorker.Started(); }
    static bool OnWorkerThread(const DiagnosticsManager& m)
    {
        return m.m_impl->CurrentEngineThread() == DiagnosticsManager::Impl::EngineThread::kWorker;
    }
    // Waits (real time, bounded) for a worker or watcher thread that Stop left to end on its own (Stop was
    // called on it), and collects it. True when none is left.
    static bool AwaitWorkerEnd(DiagnosticsManager& m, std::uint32_t ms = 10000) { return m.m_impl->periodicWorker.AwaitEnd(ms); }
    static bool AwaitWatcherEnd(DiagnosticsManager& m, std::uint32_t ms = 10000) { return m.m_impl->watcherWorker.AwaitEnd(ms); }
    static bool WatcherThreadStarted(const DiagnosticsManager& m) { return m.m_impl->watcherWorker.Started(); }
    static bool WatcherRunning(DiagnosticsManager& m) { return m.m_impl->watcherWorker.Running(); }
    // The watcher waits on a folder watch that a stop interrupts.
    static bool Watching(DiagnosticsManager& m) { return m.m_impl->watcherWorker.Interruptible(); }
};

}  // namespace VTL
