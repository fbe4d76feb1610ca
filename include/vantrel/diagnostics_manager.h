// DiagnosticsManager: the engine. A host takes the process-wide instance, registers its observers, calls
// Start, queries the health at any time, and calls Stop before it unloads the engine.
//
// Threads: Start, Stop and the destructor run on the host's thread. Queries may come from any thread.
// Observers are called with no engine lock held and may call the queries back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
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

namespace VTL {

class DiagnosticItem;
class Test;
class CMSHealth;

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

private:
    friend class DiagnosticsManagerTestPeer;

    struct PeriodicEntry {
        boost::shared_ptr<DiagnosticItem> item;
        std::uint32_t period;   // milliseconds
        std::uint32_t lastRun;  // tick of the last run, 0 when never run
    };

    void CheckOnStateChange(const AcquisitionState& state);
    void StartPeriodic();
    void StopPeriodic();
    static unsigned int StartPeriodicCheckThread(void* manager);
    void StopPeriodicCheckThread();
    void PeriodicCheckThread();
    void UpdatePeriodicItems();
    std::uint32_t FindSmallestTimeout(std::uint32_t now) const;
    std::uint32_t GetTimeoutValue(std::uint32_t now, std::uint32_t lastRun, std::uint32_t period) const;
    bool DoPeriodicChecksNow(bool& ok, _bstr_t& consoleText, std::string& repairFunction);
    bool LoadRules(const std::string& path);
    void StartConfigChange();
    void StopConfigChange();
    static unsigned int StartConfigChangeCheckThread(void* manager);
    void StopConfigChangeCheckThread();
    void ConfigChangeCheckThread();

    bool m_started = false;
    boost::signals2::connection m_acquisitionConnection;
    std::vector<boost::shared_ptr<DiagnosticItem>> m_eventItems;
    std::vector<PeriodicEntry> m_periodicItems;
    std::map<std::string, boost::shared_ptr<Test>> m_configurableTests;
    std::unique_ptr<CMSHealth> m_health;
    std::string m_configFilePath;
    mutable Mutex m_periodicLock;

    StateSignal m_stateSignal;
    LogSignal m_logSignal;
    TelvoAlarmSignal m_telvoAlarmSignal;
    MakeFluidicsSafeSignal m_makeFluidicsSafeSignal;
    MsHealthCheckFailureSignal m_healthCheckFailureSignal;

    platform::Event m_periodicEvent;
    bool m_periodicStop = false;
    bool m_periodicRunning = false;
    platform::Thread m_periodicThread;

    platform::Event m_watcherEvent;
    bool m_watcherStop = false;
    bool m_watcherRunning = false;
    platform::Thread m_watcherThread;
};

}  // namespace VTL
