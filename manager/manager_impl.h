// DiagnosticsManager::Impl: the manager's own state behind the public header (locks, events, threads,
// the item lists, the observer signals). Only the manager's sources and its test peer include it.
//
// Threads: each member says which lock guards it; the lock order is in docs/architecture.md.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include "common/contain.h"
#include "common/mutex.h"
#include "common/trace.h"
#include "config/configuration_owner.h"
#include "health/health_owner.h"
#include "manager/status_board.h"
#include "model/diagnostic_item.h"
#include "manager/worker.h"
#include "model/item_owner.h"
#include "vantrel/diagnostics_manager.h"

namespace VTL {

class CMSHealth;
class DiagnosticItem;
class Test;
struct ConfigFileStamp;

// Applies a check of `item` (`kind` "check" or "direct check") so that nothing it throws goes further:
// traced as "VTL: <kind> of item <translation id> failed: <text>", and the answer is false.
template <typename Item, typename Apply>
bool ContainItemCheck(const char* kind, const Item& item, Apply&& apply)
{
    return ContainExceptionsWith(apply, [&](const char* text) {
        if (text)
            VTL_TRACE_GLOBAL(2, "VTL: %s of item %s failed: %s", kind, item.GetTranslationId().c_str(), text);
        else
            VTL_TRACE_GLOBAL(2, "VTL: %s of item %s failed.", kind, item.GetTranslationId().c_str());
    });
}

// The manager's state, and the interfaces of the layers below that the manager implements: an item's
// report, the health object's reaction and the reader's registrations reach the manager's members of the
// same names through them.
struct DiagnosticsManager::Impl final : ItemOwner, HealthOwner, ConfigurationOwner {
    explicit Impl(DiagnosticsManager& owner) : manager(owner), status(new StatusBoard) {}

    void UpdateItem(unsigned int itemNumber, const bool& state) override { manager.UpdateItem(itemNumber, state); }
    void AddEventItem(boost::shared_ptr<DiagnosticItem> item) override { manager.AddEventItem(std::move(item)); }
    void AddPeriodicItem(boost::shared_ptr<DiagnosticItem> item, double seconds) override
    {
        manager.AddPeriodicItem(std::move(item), seconds);
    }
    void AddConfigurableTest(const std::string& name, boost::shared_ptr<Test> test) override
    {
        manager.AddConfigurableTest(name, test);
    }
    ItemOwner* ItemReports() override { return this; }
    TrevoltTranslator* GetTranslator() const override { return manager.GetTranslator(); }
    TrevoltTranslator* GetEnglishTranslator() const override { return manager.GetEnglishTranslator(); }
    void LogItem(const std::string& description, const std::string& text, bool flag) override
    {
        manager.LogItem(description, text, flag);
    }
    void NotifyTelvoAlarm(const std::string& text) override { manager.NotifyTelvoAlarm(text); }
    void NotifyMakeFluidicsSafe() override { manager.NotifyMakeFluidicsSafe(); }
    void NotifyMsHealthCheckFailureStatus(bool failed) override { manager.NotifyMsHealthCheckFailureStatus(failed); }

    DiagnosticsManager& manager;

    // The steps of Start after its checks of the phase; false when it cannot start, with nothing left
    // running.
    bool StartSteps();
    // Undoes a start: disconnects, stops the watcher, then the worker, and empties what a load made.
    void ShutDown();
    // Empties the item lists, the configurable tests and the health table.
    void ClearConfiguration();
    // After a reload that failed: the invalid-configuration state, with nothing loaded.
    void PublishInvalidConfiguration();
    std::shared_ptr<CMSHealth> Health() const;
    void StartPeriodicWorker() { periodicWorker.Start(&DiagnosticsManager::StartPeriodicCheckThread, &manager); }

    // What a pass reads of a periodic item below the trace level, beside its schedule: its steps, its
    // number and whether it reports to this manager (each fixed once the item is registered), so that
    // the pass goes from its list to the item's checks without reading the item. 32 bytes: every pass
    // writes each entry's last run, and at 10,000 items 40-byte entries cost the pass more than the
    // shortcut saved; so the item is held by periodicOwners, at the same index, and here by address.
    struct PeriodicEntry {
        PeriodicEntry(DiagnosticItem* i, std::uint32_t p, const ItemOwner* manager)
            : item(i),
              steps(item->GetSteps().GetHandle()),
              number(item->GetItemNumber()),
              period(p),
              reportsHere(item->GetOwner() == manager)
        {
        }
        DiagnosticItem* item;
        RuleSteps::Handle steps;
        std::uint32_t number;
        std::uint32_t period;       // milliseconds
        std::uint32_t lastRun = 0;  // tick of the last run, 0 when never run
        bool reportsHere;           // the item reports to this manager: its report goes to the pass
    };
    static_assert(sizeof(void*) != 8 || sizeof(PeriodicEntry) == 32, "a periodic entry takes 32 bytes");

    // The registration with the host's acquisition observer list calls through this gate, so that a
    // notification the host delivers late finds the gate closed rather than a manager that is gone.
    struct AcquisitionGate {
        std::mutex mutex;  // held by a start-of-scan pass
        DiagnosticsManager* manager = nullptr;
    };

    enum class Phase { kStopped, kStarting, kStarted, kStopping };

    // Which of this manager's engine threads the calling thread is, if any. A Stop there never waits
    // for the other engine thread: that thread may be waiting for this one (a reload for the worker it
    // stops, a Stop under way for both). Set by each thread for itself, so it is read without a lock.
    enum class EngineThread { kNone, kWorker, kWatcher };
    struct EngineThreadMark {
        const Impl* owner = nullptr;
        EngineThread role = EngineThread::kNone;
    };
    // Out of line (diagnostics_manager.cpp), so that code of another module asks this library's mark:
    // on Windows each module has its own thread-local storage, a test program's inline read would see
    // a copy the engine never sets.
    static thread_local EngineThreadMark engineThread;
    // Marks the calling thread as `role` of this manager for its lifetime.
    void MarkEngineThread(EngineThread role) const;
    EngineThread CurrentEngineThread() const;

    // Calls every slot of a failure report and traces what one throws, so that one failing observer
    // costs the others nothing.
    struct ContainEachObserver {
        typedef void result_type;
        template <typename Iterator>
        void operator()(Iterator first, Iterator last) const
        {
            for (; first != last; ++first)
                ContainExceptions("VTL: an observer failed while a failure was reported", [&] { *first; });
        }
    };
    template <typename Signature>
    using ReportSignal = boost::signals2::signal<Signature, ContainEachObserver>;

    // What the status snapshot reads beside the health table (manager/status_board.h); first, so it
    // outlives everything that reports into it.
    const std::unique_ptr<StatusBoard> status;

    // Start and Stop run one at a time; the phase says which one runs, without a lock held meanwhile.
    std::mutex phaseMutex;
    std::condition_variable phaseChanged;
    Phase phase = Phase::kStopped;
    std::thread::id phaseThread;
    // Whether a Start or Stop that waits for the phase may go on: no Start or Stop runs, or, on an engine
    // thread, a stop runs (under phaseMutex).
    bool PhaseSettled() const;
    std::atomic<bool> started{false};
    // True from Start's load to Stop: reloads run only then, and a load's retry waits end when it clears.
    std::atomic<bool> live{false};
    // Counts loads and stops. A load that finds it moved on while it published its state (an observer
    // called Stop, or loaded anew, on the loading thread) has been superseded and starts no worker.
    std::atomic<std::uint64_t> loadSerial{0};
    // True while a load's configuration is in place: from its success until the lists are next emptied.
    std::atomic<bool> configLoaded{false};
    std::atomic<bool> startCancelled{false};  // a Stop asked the Start under way to give up
    bool stopAfterStart = false;  // under phaseMutex: an engine thread's Stop came during the Start
    // True while a reload's load runs (under loadLock): an observer's exception while it publishes the
    // state is traced and does not fail it. At Start's load it fails the Start.
    bool reloading = false;

    boost::signals2::connection acquisitionConnection;
    std::shared_ptr<AcquisitionGate> acquisitionGate;

    // Loading: Start's load, reloads and StopPeriodic run one at a time under this lock. Queries, passes
    // and direct checks never take it.
    mutable Mutex loadLock;
    mutable Mutex eventLock;  // the event items; held by a start-of-scan pass
    std::vector<boost::shared_ptr<DiagnosticItem>> eventItems;
    std::vector<PeriodicEntry> periodicItems;
    std::vector<boost::shared_ptr<DiagnosticItem>> periodicOwners;  // periodicItems' items, in its order
    // The room of a pass's reports (item number, state) over each list, kept from pass to pass: under
    // eventLock and periodicLock, as their lists.
    std::vector<std::pair<std::uint32_t, bool>> eventReports;
    std::vector<std::pair<std::uint32_t, bool>> periodicReports;
    // The smallest timeout of the periodic items as the last pass left them, at the tick it began; a
    // wake-up or pass before that timeout has run out needs no look at every item. Under periodicLock;
    // forgotten whenever the items or their last runs change outside a pass.
    struct Schedule {
        bool known = false;
        std::uint32_t tick = 0;
        std::uint32_t timeout = 0;
    };
    mutable Schedule schedule;
    mutable std::mutex testsMutex;
    std::map<std::string, boost::shared_ptr<Test>> configurableTests;
    mutable std::mutex healthMutex;  // the pointer only; the object guards itself
    std::shared_ptr<CMSHealth> health;
    std::string configFilePath;  // under loadLock
    // The configuration file as the last load found it, before reading it; the watcher starts from it,
    // so a save between a load and the watcher's start is not missed. Under loadLock.
    std::shared_ptr<const ConfigFileStamp> loadedStamp;
    // The periodic items; held by a pass and by direct checks.
    mutable Mutex periodicLock;

    StateSignal stateSignal;
    // The reports of a failure reach every observer whatever one of them does.
    ReportSignal<void(bool, std::string, std::string, bool)> logSignal;
    ReportSignal<void(std::string)> telvoAlarmSignal;
    ReportSignal<void()> makeFluidicsSafeSignal;
    ReportSignal<void(bool)> healthCheckFailureSignal;

    // The configuration file the watcher watches and how the last load found it: set by
    // StartConfigChange before the watcher starts, read by the watcher as it starts.
    std::mutex watchedMutex;  // the two members below
    std::string watchedPath;
    std::shared_ptr<const ConfigFileStamp> watchedStamp;

    // Last, so that their threads end before anything they use goes.
    Worker periodicWorker{[](std::uint32_t ms) {
        VTL_TRACE_GLOBAL(2, "VTL: periodic checks still running after %u ms, waiting for them to end.",
                         static_cast<unsigned>(ms));
    }};
    Worker watcherWorker{[](std::uint32_t ms) {
        VTL_TRACE_GLOBAL(2, "VTL: configuration watcher still reloading after %u ms, waiting for it to end.",
                         static_cast<unsigned>(ms));
    }};
};

// The manager's state of `manager`, for the manager's sources (manager/owners.h hands out its interfaces).
DiagnosticsManager::Impl& ImplOf(DiagnosticsManager& manager);

}  // namespace VTL
