// DiagnosticsManager: the engine. A host takes the process-wide instance, registers its observers, calls
// Start, queries the health at any time, and calls Stop before it unloads the engine.
//
// Threads: Start, Stop and the destructor run on the host's thread. Queries may come from any thread.
// Observers are called with no engine lock held and may call the queries back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include "host/acquisition.h"
#include "host/translation.h"
#include "vantrel/non_copyable.h"
#include "vantrel/observers.h"
#include "vantrel/status.h"

namespace VTL {

class DiagnosticItem;
class Test;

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
    // The manager's state (manager/manager_impl.h): its locks, events, threads, lists and signals, and the
    // lower layers' interfaces that it implements (manager/owners.h hands them out).
    struct Impl;
    friend Impl& ImplOf(DiagnosticsManager& manager);

    void CheckOnStateChange(const AcquisitionState& state);
    // Loads the configuration and starts the periodic worker (or publishes the idle state).
    // REQUIRES: the load lock held.
    void StartPeriodic();
    // Stops the worker and empties the lists, the tests and the health table. REQUIRES: the load lock held.
    void StopPeriodic();
    // The periodic worker's thread entry: `manager` is the manager; runs PeriodicCheckThread, answers 0.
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
    // The configuration watcher's thread entry, as StartPeriodicCheckThread.
    static unsigned int StartConfigChangeCheckThread(void* manager);
    void StopConfigChangeCheckThread();
    void ConfigChangeCheckThread();

    const std::unique_ptr<Impl> m_impl;
};

}  // namespace VTL
