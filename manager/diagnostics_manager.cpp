// The manager's lifecycle, registration, queries and observers. Scheduling is in periodic.cpp, loading
// and the configuration watcher in loading.cpp.
#include "vantrel/diagnostics_manager.h"
#include "manager/manager_impl.h"
#include "manager/owners.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "common/trace.h"
#include "health/ms_health.h"
#include "manager/status_board.h"
#include "model/diagnostic_item.h"
#include "model/test.h"
#include "common/contain.h"

namespace VTL {

// This platform loads the engine as an ordinary shared library: there is no class-library extension
// module to initialise, so the module entry point is the library's own loading, and the singleton below
// is all that load and unload set up and tear down.
DiagnosticsManager& DiagnosticsManager::Instance()
{
    static DiagnosticsManager instance;  // constructed once, also when first called from several threads
    return instance;
}

thread_local DiagnosticsManager::Impl::EngineThreadMark DiagnosticsManager::Impl::engineThread;

void DiagnosticsManager::Impl::MarkEngineThread(EngineThread role) const { engineThread = EngineThreadMark{this, role}; }

DiagnosticsManager::Impl::EngineThread DiagnosticsManager::Impl::CurrentEngineThread() const
{
    return engineThread.owner == this ? engineThread.role : EngineThread::kNone;
}

DiagnosticsManager::DiagnosticsManager() : m_impl(new Impl(*this)) {}

DiagnosticsManager::Impl& ImplOf(DiagnosticsManager& manager) { return *manager.m_impl; }

ItemOwner* ItemOwnerOf(DiagnosticsManager* manager) { return &ImplOf(*manager); }

HealthOwner* HealthOwnerOf(DiagnosticsManager* manager) { return &ImplOf(*manager); }

ConfigurationOwner* ConfigurationOwnerOf(DiagnosticsManager* manager) { return &ImplOf(*manager); }

DiagnosticsManager::~DiagnosticsManager()
{
    Stop();
    m_impl->ShutDown();  // whatever still runs, started or not, ends before the members go
    std::lock_guard<std::mutex> g(m_impl->healthMutex);
    m_impl->health.reset();
}

bool DiagnosticsManager::Start()
{
    {
        std::unique_lock<std::mutex> lock(m_impl->phaseMutex);
        // Called back from inside this thread's own Start or Stop (an observer): refuse, never wait.
        if ((m_impl->phase == Impl::Phase::kStarting || m_impl->phase == Impl::Phase::kStopping) &&
            m_impl->phaseThread == std::this_thread::get_id())
            return false;
        m_impl->phaseChanged.wait(lock, [this] { return m_impl->PhaseSettled(); });
        // A second Start while started starts nothing and answers true: the engine is running.
        if (m_impl->phase == Impl::Phase::kStarted) return true;
        // On an engine thread, a stop under way elsewhere waits for this thread: the engine stays stopped.
        if (m_impl->phase == Impl::Phase::kStopping) return false;
        m_impl->phase = Impl::Phase::kStarting;
        m_impl->phaseThread = std::this_thread::get_id();
        m_impl->startCancelled.store(false);
        m_impl->stopAfterStart = false;
    }
    const bool ok = m_impl->StartSteps();
    bool stopNow = false;
    {
        std::lock_guard<std::mutex> lock(m_impl->phaseMutex);
        m_impl->phase = ok ? Impl::Phase::kStarted : Impl::Phase::kStopped;
        m_impl->phaseThread = std::thread::id();
        stopNow = ok && m_impl->stopAfterStart;
        m_impl->stopAfterStart = false;
        m_impl->started.store(ok && !stopNow);
    }
    m_impl->phaseChanged.notify_all();
    // An engine thread's Stop came while this Start ran; it could not wait for the Start, so the Start
    // stops what it started before it returns.
    if (stopNow) Stop();
    return ok;
}

bool DiagnosticsManager::Impl::StartSteps()
{
    bool started = false;
    ContainExceptions("VTL: Self diagnostic software could not start", [&] {
        VTL_TRACE(3, "VTL: Self diagnostic software started.");
        if (!manager.GetTranslator()->IsOpen()) return;
        if (!manager.GetEnglishTranslator()->IsOpen()) return;

        std::shared_ptr<CMSHealth> created = std::make_shared<CMSHealth>(this);
        {
            std::lock_guard<std::mutex> g(healthMutex);
            health = created;
        }
        {
            Mutex::Guard g(loadLock);
            live.store(true);
            if (startCancelled.load()) live.store(false);  // a Stop came first: load nothing
            manager.StartPeriodic();
        }

        auto gate = std::make_shared<AcquisitionGate>();
        gate->manager = &manager;
        acquisitionGate = gate;
        acquisitionConnection = AcquisitionObserverList::Instance().AddObserver(
            [gate](const AcquisitionState& state) {
                std::lock_guard<std::mutex> g(gate->mutex);
                if (gate->manager) gate->manager->CheckOnStateChange(state);
            });

        manager.StartConfigChange();
        started = true;
    });
    if (started) return true;
    // Undone as a Stop undoes it: an engine thread's Start or Stop that waits for this Start returns now,
    // as it does for a Stop under way, for the worker it may run on is waited for below.
    {
        std::lock_guard<std::mutex> lock(phaseMutex);
        phase = Phase::kStopping;
    }
    phaseChanged.notify_all();
    ShutDown();
    return false;
}

bool DiagnosticsManager::Impl::PhaseSettled() const
{
    // A Stop under way (or a failed Start being undone) waits for the engine threads to end, so on one of
    // them waiting for it would never end.
    return phase == Phase::kStopped || phase == Phase::kStarted ||
           (phase == Phase::kStopping && CurrentEngineThread() != EngineThread::kNone);
}

void DiagnosticsManager::Stop()
{
    {
        std::unique_lock<std::mutex> lock(m_impl->phaseMutex);
        if ((m_impl->phase == Impl::Phase::kStarting || m_impl->phase == Impl::Phase::kStopping) &&
            m_impl->phaseThread == std::this_thread::get_id())
            return;
        // A Start under way on another thread gives up its load attempts at once (a configuration that
        // does not load would hold it for all of them); this Stop then waits for it and undoes it.
        if (m_impl->phase == Impl::Phase::kStarting) {
            m_impl->startCancelled.store(true);
            m_impl->live.store(false);
            m_impl->periodicWorker.Wakeup().Set();
        }
        // An engine thread never waits for another thread's Start or Stop, which may be waiting for this
        // thread to end (a Stop for the worker, a Start for a thread that an earlier Stop on it left). A
        // Stop under way stops everything; a Start under way stops the engine before it returns.
        if (m_impl->CurrentEngineThread() != Impl::EngineThread::kNone) {
            if (m_impl->phase == Impl::Phase::kStarting) m_impl->stopAfterStart = true;
            if (m_impl->phase != Impl::Phase::kStarted) return;
        }
        m_impl->phaseChanged.wait(lock, [this] { return m_impl->PhaseSettled(); });
        if (m_impl->phase != Impl::Phase::kStarted) return;
        m_impl->phase = Impl::Phase::kStopping;
        m_impl->phaseThread = std::this_thread::get_id();
        m_impl->started.store(false);  // stopping: a nested Stop that returns at once finds it so
    }
    m_impl->phaseChanged.notify_all();  // an engine thread's Start or Stop waiting for the phase returns
    VTL_TRACE(3, "DiagnosticsManager::~DiagnosticsManager() VTL: Self diagnostic software stopped.");
    m_impl->ShutDown();
    {
        std::lock_guard<std::mutex> lock(m_impl->phaseMutex);
        m_impl->phase = Impl::Phase::kStopped;
        m_impl->phaseThread = std::thread::id();
        m_impl->started.store(false);
    }
    m_impl->phaseChanged.notify_all();
}

void DiagnosticsManager::Impl::ShutDown()
{
    ContainExceptions("VTL: error while stopping", [&] {
        // No new reload from here on, and a load waiting between attempts gives up at once; a load whose
        // publication called this Stop starts no worker after it.
        live.store(false);
        ++loadSerial;
        periodicWorker.Wakeup().Set();

        acquisitionConnection.disconnect();
        if (std::shared_ptr<AcquisitionGate> gate = acquisitionGate) {
            std::lock_guard<std::mutex> g(gate->mutex);  // waits for a start-of-scan pass under way
            gate->manager = nullptr;
        }
        acquisitionGate.reset();

        // The watcher first: a reload it runs may start a worker, so the worker is stopped after it. On an
        // engine thread its own thread is not waited for, and on the worker's thread neither is (see
        // StopConfigChangeCheckThread and StopPeriodicCheckThread).
        manager.StopConfigChange();
        if (CurrentEngineThread() == EngineThread::kWorker) {
            // Without the load lock: a reload holding it waits for this worker to end. A load touches the
            // lists only after the worker has ended, or has finished with them when it started this
            // worker, so emptying them here meets no load; a reload that then goes on finds the stop.
            manager.StopPeriodic();
        } else {
            Mutex::Guard g(loadLock);
            manager.StopPeriodic();
        }
        status->LoadAbandoned();  // a stopped engine has no configuration loaded
    });
}

bool DiagnosticsManager::IsStarted() const { return m_impl->started.load(); }

std::shared_ptr<CMSHealth> DiagnosticsManager::Impl::Health() const
{
    std::lock_guard<std::mutex> g(healthMutex);
    return health;
}

void DiagnosticsManager::AddEventItem(boost::shared_ptr<DiagnosticItem> item)
{
    // The record is added under the same lock, so a start-of-scan pass never applies an item whose
    // record is not there yet.
    Mutex::Guard g(m_impl->eventLock);
    m_impl->eventItems.push_back(item);
    if (std::shared_ptr<CMSHealth> health = m_impl->Health()) health->AddItem(item);
    m_impl->status->ItemAdded(item, false, 0);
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
    Mutex::Guard g(m_impl->periodicLock);
    m_impl->periodicOwners.push_back(item);
    try {
        m_impl->periodicItems.emplace_back(item.get(), period, m_impl.get());
    } catch (...) {
        m_impl->periodicOwners.pop_back();
        throw;
    }
    m_impl->schedule.known = false;
    if (std::shared_ptr<CMSHealth> health = m_impl->Health()) health->AddItem(item);
    m_impl->status->ItemAdded(item, true, period);
}

void DiagnosticsManager::AddConfigurableTest(const std::string& name, boost::shared_ptr<Test> test)
{
    std::lock_guard<std::mutex> g(m_impl->testsMutex);
    m_impl->configurableTests[name] = test;
}

std::string DiagnosticsManager::DescribeConfigurableTest(const std::string& name) const
{
    boost::shared_ptr<Test> test;
    {
        std::lock_guard<std::mutex> g(m_impl->testsMutex);
        auto it = m_impl->configurableTests.find(name);
        if (it == m_impl->configurableTests.end()) throw std::runtime_error("Cannot find given configurable test.");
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
    bool answered = false;
    ContainExceptions("VTL: health query failed", [&] {
        bool ok = false;
        _bstr_t consoleText;
        std::string repair = repairFunction;
        if (!DoPeriodicChecksNow(ok, consoleText, repair)) return;
        std::shared_ptr<CMSHealth> health = m_impl->Health();
        const bool firstFailureAutoRepair = health && health->FirstFailureAutoRepair();
        autoRepair = firstFailureAutoRepair ? "TRUE" : "FALSE";
        readiness = ok ? "READY" : "NOT_READY";
        repairFunction = repair;
        answered = true;
    });
    return answered;
}

bool DiagnosticsManager::DoPeriodicChecksNow(bool& ok, _bstr_t& consoleText, std::string& repairFunction)
{
    boost::shared_ptr<DiagnosticItem> failed;
    {
        Mutex::Guard g(m_impl->periodicLock);
        if (m_impl->periodicItems.empty()) {
            // An empty list means "all well" only when a load made it: without a configuration (invalid,
            // not started, stopped, or between a reload's attempts) there is nothing to answer for.
            if (!m_impl->configLoaded.load()) return false;
            ok = true;
            return true;
        }
        if (!m_impl->periodicWorker.Running()) return false;
        ok = true;
        for (std::size_t i = 0; i < m_impl->periodicItems.size(); ++i) {
            DiagnosticItem& item = *m_impl->periodicItems[i].item;
            ok = false;
            ContainItemCheck("direct check", item, [&] { ok = item.ApplyDirectCheck(); });
            if (!ok) {
                failed = m_impl->periodicOwners[i];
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
    std::shared_ptr<CMSHealth> health = m_impl->Health();
    return health && health->IsHealthy();
}

std::string DiagnosticsManager::GetCurrentTranslationId() const
{
    std::shared_ptr<CMSHealth> health = m_impl->Health();
    return health ? health->GetCurrentTranslationId() : std::string();
}

std::string DiagnosticsManager::GetCurrentTvStartErrorActionId() const
{
    std::shared_ptr<CMSHealth> health = m_impl->Health();
    return health ? health->GetCurrentTvStartErrorActionId() : std::string();
}

void DiagnosticsManager::AddObserver(const StateSlot& slot) { m_impl->stateSignal.connect(slot, boost::signals2::at_back); }

void DiagnosticsManager::AddLogObserver(const LogSlot& slot) { m_impl->logSignal.connect(slot, boost::signals2::at_back); }

void DiagnosticsManager::AddTelvoAlarmObserver(const TelvoAlarmSlot& slot)
{
    m_impl->telvoAlarmSignal.connect(slot, boost::signals2::at_back);
}

void DiagnosticsManager::AddMakeFluidicsSafeObserver(const MakeFluidicsSafeSlot& slot)
{
    m_impl->makeFluidicsSafeSignal.connect(slot, boost::signals2::at_back);
}

void DiagnosticsManager::AddMsHealthCheckFailureObserver(const MsHealthCheckFailureSlot& slot)
{
    m_impl->healthCheckFailureSignal.connect(slot, boost::signals2::at_back);
}

void DiagnosticsManager::LogItem(const std::string& description, const std::string& text, bool flag)
{
    const bool problem = description == "Error" || description == "Warning";
    m_impl->status->LogLine();
    m_impl->logSignal(problem, description, text, flag);
}

void DiagnosticsManager::NotifyTelvoAlarm(const std::string& text)
{
    m_impl->status->TelvoAlarm();
    m_impl->telvoAlarmSignal(std::string(text));
}

void DiagnosticsManager::NotifyMakeFluidicsSafe()
{
    m_impl->status->FluidicsRequest();
    m_impl->makeFluidicsSafeSignal();
}

void DiagnosticsManager::NotifyMsHealthCheckFailureStatus(bool failed) { m_impl->healthCheckFailureSignal(failed); }

void DiagnosticsManager::AutoRepair()
{
    ContainExceptions("VTL: automatic repair failed", [&] {
        if (std::shared_ptr<CMSHealth> health = m_impl->Health()) health->AutoRepair();
    });
}

}  // namespace VTL
