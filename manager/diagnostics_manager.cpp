// The manager's lifecycle, registration, queries and observers. Scheduling is in periodic.cpp, loading
// and the configuration watcher in loading.cpp.
#include "vantrel/diagnostics_manager.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "common/trace.h"
#include "health/ms_health.h"
#include "manager/status_board.h"
#include "model/diagnostic_item.h"
#include "model/test.h"
#include "platform/folder_watch.h"

namespace VTL {

// This platform loads the engine as an ordinary shared library: there is no class-library extension
// module to initialise, so the module entry point is the library's own loading, and the singleton below
// is all that load and unload set up and tear down.
DiagnosticsManager& DiagnosticsManager::Instance()
{
    static DiagnosticsManager instance;  // constructed once, also when first called from several threads
    return instance;
}

DiagnosticsManager::DiagnosticsManager() : m_status(new StatusBoard) {}

DiagnosticsManager::~DiagnosticsManager()
{
    Stop();
    ShutDown();  // whatever still runs, started or not, ends before the members go
    std::lock_guard<std::mutex> g(m_healthMutex);
    m_health.reset();
}

bool DiagnosticsManager::Start()
{
    {
        std::unique_lock<std::mutex> lock(m_phaseMutex);
        // Called back from inside this thread's own Start or Stop (an observer): refuse, never wait.
        if ((m_phase == Phase::kStarting || m_phase == Phase::kStopping) &&
            m_phaseThread == std::this_thread::get_id())
            return false;
        m_phaseChanged.wait(lock, [this] { return m_phase == Phase::kStopped || m_phase == Phase::kStarted; });
        // A second Start while started starts nothing and answers true: the engine is running.
        if (m_phase == Phase::kStarted) return true;
        m_phase = Phase::kStarting;
        m_phaseThread = std::this_thread::get_id();
        m_startCancelled.store(false);
    }
    const bool ok = StartSteps();
    {
        std::lock_guard<std::mutex> lock(m_phaseMutex);
        m_phase = ok ? Phase::kStarted : Phase::kStopped;
        m_phaseThread = std::thread::id();
        m_started.store(ok);
    }
    m_phaseChanged.notify_all();
    return ok;
}

bool DiagnosticsManager::StartSteps()
{
    try {
        VTL_TRACE(3, "VTL: Self diagnostic software started.");
        if (!GetTranslator()->IsOpen()) return false;
        if (!GetEnglishTranslator()->IsOpen()) return false;

        std::shared_ptr<CMSHealth> health = std::make_shared<CMSHealth>(this);
        {
            std::lock_guard<std::mutex> g(m_healthMutex);
            m_health = health;
        }
        {
            Mutex::Guard g(m_loadLock);
            m_live.store(true);
            if (m_startCancelled.load()) m_live.store(false);  // a Stop came first: load nothing
            StartPeriodic();
        }

        auto gate = std::make_shared<AcquisitionGate>();
        gate->manager = this;
        m_acquisitionGate = gate;
        m_acquisitionConnection = AcquisitionObserverList::Instance().AddObserver(
            [gate](const AcquisitionState& state) {
                std::lock_guard<std::mutex> g(gate->mutex);
                if (gate->manager) gate->manager->CheckOnStateChange(state);
            });

        StartConfigChange();
        return true;
    } catch (const std::exception& e) {
        VTL_TRACE_GLOBAL(2, "VTL: Self diagnostic software could not start: %s", e.what());
    } catch (...) {
        VTL_TRACE_GLOBAL(2, "VTL: Self diagnostic software could not start.");
    }
    ShutDown();
    return false;
}

void DiagnosticsManager::Stop()
{
    {
        std::unique_lock<std::mutex> lock(m_phaseMutex);
        if ((m_phase == Phase::kStarting || m_phase == Phase::kStopping) &&
            m_phaseThread == std::this_thread::get_id())
            return;
        // A Start under way on another thread gives up its load attempts at once (a configuration that
        // does not load would hold it for all of them); this Stop then waits for it and undoes it.
        if (m_phase == Phase::kStarting) {
            m_startCancelled.store(true);
            m_live.store(false);
            m_periodicEvent.Set();
        }
        m_phaseChanged.wait(lock, [this] { return m_phase == Phase::kStopped || m_phase == Phase::kStarted; });
        if (m_phase != Phase::kStarted) return;
        m_phase = Phase::kStopping;
        m_phaseThread = std::this_thread::get_id();
    }
    VTL_TRACE(3, "DiagnosticsManager::~DiagnosticsManager() VTL: Self diagnostic software stopped.");
    ShutDown();
    {
        std::lock_guard<std::mutex> lock(m_phaseMutex);
        m_phase = Phase::kStopped;
        m_phaseThread = std::thread::id();
        m_started.store(false);
    }
    m_phaseChanged.notify_all();
}

void DiagnosticsManager::ShutDown()
{
    try {
        // No new reload from here on, and a load waiting between attempts gives up at once; a load whose
        // publication called this Stop starts no worker after it.
        m_live.store(false);
        ++m_loadSerial;
        m_periodicEvent.Set();

        m_acquisitionConnection.disconnect();
        if (std::shared_ptr<AcquisitionGate> gate = m_acquisitionGate) {
            std::lock_guard<std::mutex> g(gate->mutex);  // waits for a start-of-scan pass under way
            gate->manager = nullptr;
        }
        m_acquisitionGate.reset();

        // The watcher first: a reload it runs may start a worker, so the worker is stopped after it.
        StopConfigChange();
        Mutex::Guard g(m_loadLock);
        StopPeriodic();
    } catch (const std::exception& e) {
        VTL_TRACE_GLOBAL(2, "VTL: error while stopping: %s", e.what());
    } catch (...) {
        VTL_TRACE_GLOBAL(2, "VTL: error while stopping.");
    }
}

bool DiagnosticsManager::IsStarted() const { return m_started.load(); }

std::shared_ptr<CMSHealth> DiagnosticsManager::Health() const
{
    std::lock_guard<std::mutex> g(m_healthMutex);
    return m_health;
}

void DiagnosticsManager::AddEventItem(boost::shared_ptr<DiagnosticItem> item)
{
    // The record is added under the same lock, so a start-of-scan pass never applies an item whose
    // record is not there yet.
    Mutex::Guard g(m_eventLock);
    m_eventItems.push_back(item);
    if (std::shared_ptr<CMSHealth> health = Health()) health->AddItem(item);
    m_status->ItemAdded(item, false, 0);
}

void DiagnosticsManager::AddPeriodicItem(boost::shared_ptr<DiagnosticItem> item, double seconds)
{
    // seconds x 1000 truncated toward zero to 64 bits, of which the low 32 bits are kept (so -1 s is
    // 4294966296 ms). Beyond the 64-bit range, and for NaN, the conversion has no defined value; such a
    // period becomes the longest one rather than whatever the processor yields (often 0: a busy worker).
    const double ms = seconds * 1000.0;
    std::uint32_t period;
    if (std::isnan(ms) || ms >= 9223372036854775808.0 || ms < -9223372036854775808.0)
        period = 0xFFFFFFFFu;
    else
        period = static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(ms)));
    // Kept as written; the worker never runs such an item more than once per tick.
    if (period == 0)
        VTL_TRACE_GLOBAL(2, "VTL: item %s has a period below 1 ms; it runs at most once per millisecond.",
                         item->GetTranslationId().c_str());
    Mutex::Guard g(m_periodicLock);
    m_periodicItems.push_back(PeriodicEntry{item, period, 0});
    m_schedule.known = false;
    if (std::shared_ptr<CMSHealth> health = Health()) health->AddItem(item);
    m_status->ItemAdded(item, true, period);
}

void DiagnosticsManager::AddConfigurableTest(const std::string& name, boost::shared_ptr<Test> test)
{
    std::lock_guard<std::mutex> g(m_testsMutex);
    m_configurableTests[name] = test;
}

std::string DiagnosticsManager::DescribeConfigurableTest(const std::string& name) const
{
    boost::shared_ptr<Test> test;
    {
        std::lock_guard<std::mutex> g(m_testsMutex);
        auto it = m_configurableTests.find(name);
        if (it == m_configurableTests.end()) throw std::runtime_error("Cannot find given configurable test.");
        test = it->second;
    }
    return test->Describe();
}

TrevoltTranslator* DiagnosticsManager::GetTranslator() const { return GetTrevoltTranslator(); }

TrevoltTranslator* DiagnosticsManager::GetEnglishTranslator() const { return GetTrevoltEnglishTranslator(); }

_bstr_t DiagnosticsManager::GetItemMessage(boost::shared_ptr<DiagnosticItem> item) const
{
    return GetTranslator()->Message(item->GetTranslationId().c_str());
}

_bstr_t DiagnosticsManager::GetItemAdvice(boost::shared_ptr<DiagnosticItem> item) const
{
    return GetTranslator()->Advice(item->GetTranslationId().c_str());
}

_bstr_t DiagnosticsManager::GetItemConsoleText(boost::shared_ptr<DiagnosticItem> item) const
{
    return GetTranslator()->ConsoleText(item->GetTranslationId().c_str());
}

bool DiagnosticsManager::GetCurrentHealth(std::string& readiness, std::string& repairFunction,
                                          std::string& autoRepair)
{
    try {
        bool ok = false;
        _bstr_t consoleText;
        std::string repair = repairFunction;
        if (!DoPeriodicChecksNow(ok, consoleText, repair)) return false;
        std::shared_ptr<CMSHealth> health = Health();
        const bool firstFailureAutoRepair = health && health->FirstFailureAutoRepair();
        autoRepair = firstFailureAutoRepair ? "TRUE" : "FALSE";
        readiness = ok ? "READY" : "NOT_READY";
        repairFunction = repair;
        return true;
    } catch (const std::exception& e) {
        VTL_TRACE_GLOBAL(2, "VTL: health query failed: %s", e.what());
    } catch (...) {
        VTL_TRACE_GLOBAL(2, "VTL: health query failed.");
    }
    return false;
}

bool DiagnosticsManager::DoPeriodicChecksNow(bool& ok, _bstr_t& consoleText, std::string& repairFunction)
{
    boost::shared_ptr<DiagnosticItem> failed;
    {
        Mutex::Guard g(m_periodicLock);
        if (m_periodicItems.empty()) {
            // An empty list means "all well" only when a load made it: without a configuration (invalid,
            // not started, stopped, or between a reload's attempts) there is nothing to answer for.
            if (!m_configLoaded.load()) return false;
            ok = true;
            return true;
        }
        {
            std::lock_guard<std::mutex> w(m_workerMutex);
            if (!m_periodicControl || !m_periodicControl->running.load()) return false;
        }
        ok = true;
        for (const PeriodicEntry& entry : m_periodicItems) {
            try {
                ok = entry.item->ApplyDirectCheck();
            } catch (const std::exception& e) {
                VTL_TRACE_GLOBAL(2, "VTL: direct check of item %s failed: %s", entry.item->GetTranslationId().c_str(),
                                 e.what());
                ok = false;
            } catch (...) {
                VTL_TRACE_GLOBAL(2, "VTL: direct check of item %s failed.", entry.item->GetTranslationId().c_str());
                ok = false;
            }
            if (!ok) {
                failed = entry.item;
                break;
            }
        }
    }
    // The texts are fetched from the host after the lock is released.
    if (failed) {
        consoleText = GetItemConsoleText(failed);
        repairFunction = failed->GetRepairFunction();
    }
    return true;
}

bool DiagnosticsManager::IsHealthy() const
{
    std::shared_ptr<CMSHealth> health = Health();
    return health && health->IsHealthy();
}

std::string DiagnosticsManager::GetCurrentTranslationId() const
{
    std::shared_ptr<CMSHealth> health = Health();
    return health ? health->GetCurrentTranslationId() : std::string();
}

std::string DiagnosticsManager::GetCurrentTvStartErrorActionId() const
{
    std::shared_ptr<CMSHealth> health = Health();
    return health ? health->GetCurrentTvStartErrorActionId() : std::string();
}

void DiagnosticsManager::AddObserver(const StateSlot& slot) { m_stateSignal.connect(slot, boost::signals2::at_back); }

void DiagnosticsManager::AddLogObserver(const LogSlot& slot) { m_logSignal.connect(slot, boost::signals2::at_back); }

void DiagnosticsManager::AddTelvoAlarmObserver(const TelvoAlarmSlot& slot)
{
    m_telvoAlarmSignal.connect(slot, boost::signals2::at_back);
}

void DiagnosticsManager::AddMakeFluidicsSafeObserver(const MakeFluidicsSafeSlot& slot)
{
    m_makeFluidicsSafeSignal.connect(slot, boost::signals2::at_back);
}

void DiagnosticsManager::AddMsHealthCheckFailureObserver(const MsHealthCheckFailureSlot& slot)
{
    m_healthCheckFailureSignal.connect(slot, boost::signals2::at_back);
}

void DiagnosticsManager::LogItem(const std::string& description, const std::string& text, bool flag)
{
    const bool problem = description == "Error" || description == "Warning";
    m_status->LogLine();
    m_logSignal(problem, description, text, flag);
}

void DiagnosticsManager::NotifyTelvoAlarm(const std::string& text)
{
    m_status->TelvoAlarm();
    m_telvoAlarmSignal(std::string(text));
}

void DiagnosticsManager::NotifyMakeFluidicsSafe()
{
    m_status->FluidicsRequest();
    m_makeFluidicsSafeSignal();
}

void DiagnosticsManager::NotifyMsHealthCheckFailureStatus(bool failed) { m_healthCheckFailureSignal(failed); }

void DiagnosticsManager::TraceObserverFailure(const char* what)
{
    if (what)
        VTL_TRACE_GLOBAL(2, "VTL: an observer failed while a failure was reported: %s", what);
    else
        VTL_TRACE_GLOBAL(2, "VTL: an observer failed while a failure was reported.");
}

void DiagnosticsManager::AutoRepair()
{
    try {
        if (std::shared_ptr<CMSHealth> health = Health()) health->AutoRepair();
    } catch (const std::exception& e) {
        VTL_TRACE_GLOBAL(2, "VTL: automatic repair failed: %s", e.what());
    } catch (...) {
        VTL_TRACE_GLOBAL(2, "VTL: automatic repair failed.");
    }
}

}  // namespace VTL
