// DiagnosticsManager: the engine. A host takes the process-wide instance, registers its observers, calls
// Start, queries the health at any time, and calls Stop before it unloads the engine.
//
// Threads: Start, Stop and the destructor run on the host's thread. Queries may come from any thread.
// Observers are called with no engine lock held and may call the queries back.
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
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/signals2.hpp>

#include "common/mutex.h"
#include "common/non_copyable.h"
#include "host/acquisition.h"
#include "host/translation.h"
#include "platform/event.h"
#include "platform/thread.h"
#include "vantrel/observers.h"
#include "vantrel/status.h"

namespace VTL {

class DiagnosticItem;
class Test;
class CMSHealth;
class StatusBoard;
struct ConfigFileStamp;
namespace platform {
class FolderWatch;
}

class DiagnosticsManager : private non_copyable {
public:
    static DiagnosticsManager& Instance();

    DiagnosticsManager();
    virtual ~DiagnosticsManager();

    // Starts the engine: checks the translators, loads the configuration, starts the workers.
    // False when it cannot; then nothing it started keeps running.
    bool Start();
    void Stop();
    bool IsStarted() const;

    // Registration, called by the configuration reader while a configuration loads.
    void AddEventItem(boost::shared_ptr<DiagnosticItem> item);
    void AddPeriodicItem(boost::shared_ptr<DiagnosticItem> item, double seconds);
    void AddConfigurableTest(const std::string& name, boost::shared_ptr<Test> test);
    // Throws std::runtime_error("Cannot find given configurable test.") for an unknown name.
    std::string DescribeConfigurableTest(const std::string& name) const;

    // An item's latest result (true = healthy), by its 1-based number.
    void UpdateItem(unsigned int itemNumber, const bool& state);
    void ReloadConfiguration();

    TrevoltTranslator* GetTranslator() const;
    TrevoltTranslator* GetEnglishTranslator() const;
    _bstr_t GetItemMessage(boost::shared_ptr<DiagnosticItem> item) const;
    _bstr_t GetItemAdvice(boost::shared_ptr<DiagnosticItem> item) const;
    _bstr_t GetItemConsoleText(boost::shared_ptr<DiagnosticItem> item) const;

    // Runs every periodic item's check now. readiness "READY" or "NOT_READY"; autoRepair "TRUE" or "FALSE".
    bool GetCurrentHealth(std::string& readiness, std::string& repairFunction, std::string& autoRepair);
    bool IsHealthy() const;
    std::string GetCurrentTranslationId() const;
    std::string GetCurrentTvStartErrorActionId() const;

    void AddObserver(const StateSlot& slot);
    void AddLogObserver(const LogSlot& slot);
    void AddTelvoAlarmObserver(const TelvoAlarmSlot& slot);
    void AddMakeFluidicsSafeObserver(const MakeFluidicsSafeSlot& slot);
    void AddMsHealthCheckFailureObserver(const MsHealthCheckFailureSlot& slot);

    void LogItem(const std::string& description, const std::string& text, bool flag);
    void NotifyTelvoAlarm(const std::string& text);
    void NotifyMakeFluidicsSafe();
    void NotifyMsHealthCheckFailureStatus(bool failed);
    void AutoRepair();

    // The whole health picture at once (vantrel/status.h); from any thread, without waiting for a pass.
    StatusSnapshot GetStatusSnapshot() const;
    // Adds an observer of the configuration's reloads and of how each load ended.
    void AddConfigurationObserver(const ConfigurationSlot& slot);

private:
    friend class DiagnosticsManagerTestPeer;

    struct PeriodicEntry {
        boost::shared_ptr<DiagnosticItem> item;
        std::uint32_t period;   // milliseconds
        std::uint32_t lastRun;  // tick of the last run, 0 when never run
    };

    // One worker's stop request and running flag. Each worker has its own, so a worker that ends late
    // never clears the flags of the one started after it, and the stop flag is set up before the thread
    // runs: a stop that comes before the worker's first wait still ends it.
    struct WorkerControl {
        std::atomic<bool> stop{false};
        std::atomic<bool> running{false};
    };

    // The registration with the host's acquisition observer list calls through this gate, so that a
    // notification the host delivers late finds the gate closed rather than a manager that is gone.
    struct AcquisitionGate {
        std::mutex mutex;  // held by a start-of-scan pass
        DiagnosticsManager* manager = nullptr;
    };

    enum class Phase { kStopped, kStarting, kStarted, kStopping };

    // Calls every slot of a failure report and traces what one throws, so that one failing observer
    // costs the others nothing.
    struct ContainEachObserver {
        typedef void result_type;
        template <typename Iterator>
        void operator()(Iterator first, Iterator last) const
        {
            for (; first != last; ++first) {
                try {
                    *first;
                } catch (const std::exception& e) {
                    TraceObserverFailure(e.what());
                } catch (...) {
                    TraceObserverFailure(nullptr);
                }
            }
        }
    };
    template <typename Signature>
    using ReportSignal = boost::signals2::signal<Signature, ContainEachObserver>;
    static void TraceObserverFailure(const char* what);

    void CheckOnStateChange(const AcquisitionState& state);
    // Loads the configuration and starts the periodic worker (or publishes the idle state).
    // REQUIRES: m_loadLock held. `containObserverErrors`: on an engine thread, an observer's exception
    // during the publication is traced and does not fail the load.
    void StartPeriodic(bool containObserverErrors = false);
    // Stops the worker and empties the lists, the tests and the health table. REQUIRES: m_loadLock held.
    void StopPeriodic();
    void StartPeriodicCheckThread();
    void StopPeriodicCheckThread();
    void PeriodicCheckThread(const std::shared_ptr<WorkerControl>& control);
    void UpdatePeriodicItems();
    std::uint32_t FindSmallestTimeout(std::uint32_t now) const;
    std::uint32_t GetTimeoutValue(std::uint32_t now, std::uint32_t lastRun, std::uint32_t period) const;
    bool DoPeriodicChecksNow(bool& ok, _bstr_t& consoleText, std::string& repairFunction);
    bool LoadRules(const std::string& path);
    void StartConfigChange();
    void StopConfigChange();
    void StopConfigChangeCheckThread();
    void ConfigChangeCheckThread(const std::shared_ptr<WorkerControl>& control, const std::string& path,
                                 const ConfigFileStamp& loaded);

    bool StartSteps();
    // Undoes a start: disconnects, stops the watcher, then the worker, and empties what a load made.
    void ShutDown();
    // Empties the item lists, the configurable tests and the health table.
    void ClearConfiguration();
    void PublishInvalidConfiguration();
    std::shared_ptr<CMSHealth> Health() const;
    void SetWatch(const std::shared_ptr<WorkerControl>& control, const std::shared_ptr<platform::FolderWatch>& watch);

    // What the status snapshot reads beside the health table (manager/status_board.h); first, so it
    // outlives everything that reports into it.
    const std::unique_ptr<StatusBoard> m_status;

    // Start and Stop run one at a time; the phase says which one runs, without a lock held meanwhile.
    std::mutex m_phaseMutex;
    std::condition_variable m_phaseChanged;
    Phase m_phase = Phase::kStopped;
    std::thread::id m_phaseThread;
    std::atomic<bool> m_started{false};
    // True from Start's load to Stop: reloads run only then, and a load's retry waits end when it clears.
    std::atomic<bool> m_live{false};
    // Counts loads and stops. A load that finds it moved on while it published its state (an observer
    // called Stop, or loaded anew, on the loading thread) has been superseded and starts no worker.
    std::atomic<std::uint64_t> m_loadSerial{0};
    // True while a load's configuration is in place: from its success until the lists are next emptied.
    std::atomic<bool> m_configLoaded{false};
    std::atomic<bool> m_startCancelled{false};  // a Stop asked the Start under way to give up

    boost::signals2::connection m_acquisitionConnection;
    std::shared_ptr<AcquisitionGate> m_acquisitionGate;

    // Loading: Start's load, reloads and StopPeriodic run one at a time under this lock. Queries, passes
    // and direct checks never take it.
    mutable Mutex m_loadLock;
    mutable Mutex m_eventLock;  // the event items; held by a start-of-scan pass
    std::vector<boost::shared_ptr<DiagnosticItem>> m_eventItems;
    std::vector<PeriodicEntry> m_periodicItems;
    // The smallest timeout of the periodic items as the last pass left them, at the tick it began; a
    // wake-up or pass before that timeout has run out needs no look at every item. Under m_periodicLock;
    // forgotten whenever the items or their last runs change outside a pass.
    struct Schedule {
        bool known = false;
        std::uint32_t tick = 0;
        std::uint32_t timeout = 0;
    };
    mutable Schedule m_schedule;
    mutable std::mutex m_testsMutex;
    std::map<std::string, boost::shared_ptr<Test>> m_configurableTests;
    mutable std::mutex m_healthMutex;  // the pointer only; the object guards itself
    std::shared_ptr<CMSHealth> m_health;
    std::string m_configFilePath;  // under m_loadLock
    // The configuration file as the last load found it, before reading it; the watcher starts from it,
    // so a save between a load and the watcher's start is not missed. Under m_loadLock.
    std::shared_ptr<const ConfigFileStamp> m_loadedStamp;
    // The periodic items; held by a pass and by direct checks.
    mutable Mutex m_periodicLock;

    StateSignal m_stateSignal;
    // The reports of a failure reach every observer whatever one of them does.
    ReportSignal<void(bool, std::string, std::string, bool)> m_logSignal;
    ReportSignal<void(std::string)> m_telvoAlarmSignal;
    ReportSignal<void()> m_makeFluidicsSafeSignal;
    ReportSignal<void(bool)> m_healthCheckFailureSignal;

    platform::Event m_periodicEvent;
    mutable std::mutex m_workerMutex;  // the control below only, never held across a call
    std::shared_ptr<WorkerControl> m_periodicControl;
    platform::Thread m_periodicThread;

    platform::Event m_watcherEvent;
    std::mutex m_watcherMutex;  // the two members below
    std::shared_ptr<WorkerControl> m_watcherControl;
    std::shared_ptr<platform::FolderWatch> m_folderWatch;
    platform::Thread m_watcherThread;
};

}  // namespace VTL
