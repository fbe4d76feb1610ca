// Loading the configuration: its location in the registry, the load attempts, reloads, and the
// configuration watcher that reloads when the file changes.
#include <exception>
#include <stdexcept>

#include "checks/registry_edit.h"
#include "common/trace.h"
#include "config/xml_parser.h"
#include "health/ms_health.h"
#include "manager/config_file_watcher.h"
#include "manager/status_board.h"
#include "platform/folder_watch.h"
#include "common/path.h"
#include "platform/env.h"
#include "platform/registry.h"
#include "vantrel/diagnostics_manager.h"
#include "manager/manager_impl.h"
#include "vantrel/health_codes.h"
#include "common/contain.h"

namespace VTL {

namespace {
constexpr char kConfigKey[] = "SOFTWARE\\Brevant";
constexpr char kConfigValue[] = "VTL configuration file";
constexpr platform::REGSAM kConfigKeyAccess = 0x2001F;
constexpr int kLoadAttempts = 10;
constexpr std::uint32_t kLoadRetryMs = 500;
// How often the watcher tries again to watch a folder it could not watch (and looks at the file).
constexpr std::uint32_t kWatchRetryMs = 2000;

// Runs one publication step of a load; on an engine thread an observer's exception is traced there.
template <typename F>
void Publish(bool contain, F step)
{
    if (!contain) {
        step();
        return;
    }
    ContainExceptions("VTL: an observer failed while the configuration state was published", [&] {
        step();
    });
}

// Records how a load ended for the status snapshot and tells the configuration observers.
void AnnounceLoadEnd(StatusBoard& board, const std::string& path, bool contain, bool loaded, unsigned int attempts,
                     const std::string& reason)
{
    board.LoadEnded(loaded);
    ConfigurationEvent e;
    e.kind = loaded ? ConfigurationEvent::kLoaded : ConfigurationEvent::kInvalid;
    e.path = path;
    e.attempts = attempts;
    e.reason = reason;
    Publish(contain, [&] { board.Configuration()(e); });
}
}  // namespace

void DiagnosticsManager::StartPeriodic()
{
    std::shared_ptr<CMSHealth> health = m_impl->Health();
    if (!health) return;
    // At a reload, on an engine thread, an observer's exception during the publication is traced and
    // does not fail the load; at Start's load it fails the Start.
    const bool containObserverErrors = m_impl->reloading;
    // This load's number. An observer that calls Stop, or loads again, on this thread while the load
    // publishes its state moves it on: the load then leaves the engine as that call left it.
    const std::uint64_t serial = ++m_impl->loadSerial;
    const auto superseded = [&] { return !m_impl->live.load() || m_impl->loadSerial.load() != serial; };

    std::string path;
    {
        CRegistryEdit key;
        if (!key.Open(platform::kRootLocalMachine, kConfigKey, kConfigKeyAccess))
            throw std::runtime_error("Failed to open registry key");
        if (!key.ReadValue(kConfigValue, path)) {
            Publish(containObserverErrors, [&] { health->SetState(false, 1, kInvalidConfigurationTranslationId, false); });
            VTL_TRACE(2, "VTL could not find configuration file location");
            m_impl->status->LoadStarted(std::string());
            AnnounceLoadEnd(*m_impl->status, std::string(), containObserverErrors, false, 0, "no configuration file location in the registry");
            return;
        }
    }
    m_impl->configFilePath = path;
    m_impl->status->LoadStarted(path);
    const std::string nativePath = platform::GetEnv().NativePathOf(path);

    // An earlier stop's Set must not cut the first wait short; a stop after this point ends it.
    m_impl->periodicWorker.Wakeup().Reset();
    bool loaded = false;
    unsigned int attempts = 0;
    for (int attempt = 0; attempt < kLoadAttempts && !loaded; ++attempt) {
        if (superseded()) break;
        ++attempts;
        m_impl->status->LoadAttempted();
        // Every attempt starts from nothing: what a failed attempt registered goes with it.
        m_impl->ClearConfiguration();
        // Taken before the read, so a save during the read counts as a change for the watcher.
        m_impl->loadedStamp = std::make_shared<const ConfigFileStamp>(ConfigFileStamp::Of(nativePath));
        loaded = LoadRules(nativePath);
        if (loaded) break;
        m_impl->periodicWorker.Wakeup().Wait(kLoadRetryMs);
        VTL_TRACE_GLOBAL(2, "VTL: config file load failed, waiting 500ms before reloading.");
    }
    if (superseded()) {
        if (!m_impl->live.load()) {
            m_impl->ClearConfiguration();  // stopped while loading: Stop empties the rest
            m_impl->status->LoadAbandoned();
        }
        return;
    }
    if (!loaded) {
        m_impl->ClearConfiguration();
        Publish(containObserverErrors, [&] { health->SetState(false, 1, kInvalidConfigurationTranslationId, false); });
        VTL_TRACE(2, "VTL could not load/parse configuration file");
        AnnounceLoadEnd(*m_impl->status, m_impl->configFilePath, containObserverErrors, false, attempts, "the configuration file could not be loaded");
        return;
    }
    AnnounceLoadEnd(*m_impl->status, m_impl->configFilePath, containObserverErrors, true, attempts, std::string());

    m_impl->configLoaded.store(true);
    bool periodic;
    {
        Mutex::Guard g(m_impl->periodicLock);
        periodic = !m_impl->periodicItems.empty();
    }
    if (periodic) {
        // The state after loading reaches the observers before the worker exists: emitted after its
        // start, it could arrive after the first pass's newer state and leave observers on the older one.
        // An observer that stopped the engine meanwhile must not be outlived by a worker on emptied lists.
        Publish(containObserverErrors, [&] { m_impl->stateSignal(health->GetState()); });
        if (!superseded()) m_impl->StartPeriodicWorker();
    } else {
        Publish(containObserverErrors, [&] { health->SetState(true, 0, std::string(), false); });
        if (superseded()) return;
        Publish(containObserverErrors, [&] { m_impl->stateSignal(health->GetState()); });
    }
}

bool DiagnosticsManager::LoadRules(const std::string& path)
{
    VTL_TRACE_GLOBAL(2, "VTL: Loading file %s.", path.c_str());
    XMLParser parser(m_impl.get());
    return parser.Parse(path);
}

void DiagnosticsManager::ReloadConfiguration()
{
    Mutex::Guard g(m_impl->loadLock);
    if (!m_impl->live.load()) return;  // not started, or stopping
    m_impl->status->ReloadStarted();
    {
        ConfigurationEvent e;
        e.kind = ConfigurationEvent::kReload;
        e.path = m_impl->configFilePath;
        Publish(true, [&] { m_impl->status->Configuration()(e); });
    }
    const bool reloaded = ContainExceptions("VTL: reload of the configuration failed", [&] {
        StopPeriodic();
        // Stopped while the worker ended (by its own observer): the lists are empty and stay so.
        if (!m_impl->live.load()) {
            m_impl->status->LoadAbandoned();
            return;
        }
        // Restored after: a reload that an observer of Start's load runs leaves that load as it was.
        const bool outer = m_impl->reloading;
        m_impl->reloading = true;
        struct Restore {
            bool& flag;
            const bool value;
            ~Restore() { flag = value; }
        } restore{m_impl->reloading, outer};
        StartPeriodic();
    });
    if (!reloaded) m_impl->PublishInvalidConfiguration();
}

void DiagnosticsManager::Impl::PublishInvalidConfiguration()
{
    ContainExceptions("VTL: the invalid configuration state could not be published", [&] {
        manager.StopPeriodic();
        if (std::shared_ptr<CMSHealth> current = Health())
            Publish(true, [&] { current->SetState(false, 1, kInvalidConfigurationTranslationId, false); });
        AnnounceLoadEnd(*status, configFilePath, true, false, 0, "the reload failed");
    });
}

void DiagnosticsManager::StartConfigChange()
{
    std::string path;
    std::shared_ptr<const ConfigFileStamp> loaded;
    {
        Mutex::Guard g(m_impl->loadLock);
        path = m_impl->configFilePath;
        loaded = m_impl->loadedStamp;
    }
    if (!loaded) loaded = std::make_shared<const ConfigFileStamp>(ConfigFileStamp::Of(platform::GetEnv().NativePathOf(path)));
    {
        std::lock_guard<std::mutex> g(m_impl->watchedMutex);
        m_impl->watchedPath = path;
        m_impl->watchedStamp = loaded;
    }
    m_impl->watcherWorker.Start(&StartConfigChangeCheckThread, this);
}

void DiagnosticsManager::StopConfigChange() { StopConfigChangeCheckThread(); }

unsigned int DiagnosticsManager::StartConfigChangeCheckThread(void* manager)
{
    static_cast<DiagnosticsManager*>(manager)->ConfigChangeCheckThread();
    return 0;
}

void DiagnosticsManager::StopConfigChangeCheckThread()
{
    // On an engine thread (an observer of the watcher's reload, or of the worker's pass, stopped the
    // engine) the watcher is not waited for: it may be this thread, or a reload waiting for this worker
    // to end. It ends by itself once the reload returns; the next start or the destructor waits for it.
    m_impl->watcherWorker.Stop(m_impl->CurrentEngineThread() == Impl::EngineThread::kNone);
}

void DiagnosticsManager::ConfigChangeCheckThread()
{
    Worker& worker = m_impl->watcherWorker;
    const std::shared_ptr<const Worker::ControlBlock> control = worker.Control();
    m_impl->MarkEngineThread(Impl::EngineThread::kWatcher);
    std::string path;
    std::shared_ptr<const ConfigFileStamp> loaded;
    {
        std::lock_guard<std::mutex> g(m_impl->watchedMutex);
        path = m_impl->watchedPath;
        loaded = m_impl->watchedStamp;
    }
    // A stop interrupts the folder watch that the watcher waits on, if it has one.
    const auto setWatch = [&](const std::shared_ptr<platform::FolderWatch>& watch) {
        worker.SetInterrupt(control, watch ? std::function<void()>([watch] { watch->Interrupt(); }) : nullptr);
    };
    ContainExceptions("VTL: configuration watcher failed", [&] {
        ConfigFileWatcher watcher(platform::GetEnv().NativePathOf(path), *loaded);
        setWatch(watcher.Watch());
        // A save after the load read the file, and before the watch was made, sent no notification.
        bool pending = watcher.ChangedNow();
        while (!control->stop.load()) {
            if (pending) {
                pending = false;
                VTL_TRACE_GLOBAL(2, "VTL: config file changed");
                ReloadConfiguration();
                continue;
            }
            // The watch is published before the stop flag is read, so a stop either sees it and
            // interrupts it or is seen here.
            const std::shared_ptr<platform::FolderWatch> watch = watcher.Watch();
            if (watch) {
                const platform::FolderWatch::WaitResult r = watch->Wait(platform::FolderWatch::kInfinite);
                if (control->stop.load()) break;
                if (r == platform::FolderWatch::kInterrupted) break;
                if (r == platform::FolderWatch::kBroken) {
                    // The folder went away: look at the file once more, then watch for the folder's return.
                    const bool changed = watcher.ChangedNow();
                    watcher.DropWatch();
                    setWatch(nullptr);
                    if (!changed) continue;
                } else if (!watcher.Changed()) {
                    continue;
                }
            } else {
                // No folder to watch: wait without spinning, then try again to watch and look at the file.
                worker.Wakeup().Wait(kWatchRetryMs);
                if (control->stop.load()) break;
                if (watcher.TryWatch()) setWatch(watcher.Watch());
                if (control->stop.load()) break;
                if (!watcher.ChangedNow()) continue;
            }
            VTL_TRACE_GLOBAL(2, "VTL: config file changed");
            ReloadConfiguration();
        }
    });
    setWatch(nullptr);
}

}  // namespace VTL
