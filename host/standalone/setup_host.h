// SetupHost: the standalone host brought up from a setup folder (host/standalone/setup.h). Open reads
// every file, opens the registry hive (importing the .reg seed when the hive is new), writes the
// configuration file's path into the registry, sets the drive map and the lock directory, sends trace
// lines to their destination, fills a StandaloneHost and installs it as the process's host.
//
// While it watches, it waits on the folder watch of the setup folder and of its translations folder,
// and when something there changed re-reads whichever of application.ini, target_registry.ini,
// properties.ini and the catalogs changed, so a person can make an item fail while the engine runs; it
// wakes only then (where a folder cannot be watched, it looks every 500 ms). A file that no longer
// parses is reported and its previous values stay.
//
// Thread-safety: Open, Close, StartWatching and StopWatching are called by one owner thread; Poll,
// Host and the listeners may be used from any thread. Listeners run with no lock of the SetupHost held.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/standalone/dry_run_env.h"
#include "host/standalone/folder_watcher.h"
#include "host/standalone/setup.h"
#include "host/standalone/standalone_host.h"
#include "host/standalone/trace_writer.h"

namespace VTL {
namespace platform {
class Registry;
class Env;
class ScopedEnv;
}  // namespace platform

namespace standalone {

struct SetupOptions {
    // Overrides of host.ini's [trace]: a level below 0 keeps the file's level.
    int zoneLevel = -1;
    int globalLevel = -1;
    bool overrideDestination = false;
    TraceSettings::Destination destination = TraceSettings::STDERR;
    std::string traceFile;
    // Another language for the current translator than host.ini's; empty keeps the file's.
    std::string language;
    // Another hive file than host.ini's (for `vantrel reg --hive`); empty keeps the file's.
    std::string hive;
    // Run on the operating system's own registry (a real instrument PC) in place of the setup's hive.
    // Nothing is written into it when the setup opens: no seed, and host.ini's configuration file is not
    // written (the engine loads the one the registry names). With dryRun the registry is read through a
    // copy that keeps every change (host/standalone/registry_copy.h). Refused where the system has none.
    bool systemRegistry = false;
    // Install the StandaloneHost as the process's host services.
    bool install = true;
    // Write the configuration file's path into the registry value the engine reads it from.
    bool writeConfigurationPath = true;
    // Change no file of the setup: the registry is an in-memory copy of the hive (or of the seed when
    // there is no hive yet), the engine's appends and new folders are only recorded (HeldWrites), and
    // the setup's lock directory is not used. Needs `install`.
    bool dryRun = false;
};

// What happened to the simulated instrument, for the person watching.
struct SetupEvent {
    enum Kind {
        FILE_RELOADED,     // `file` was re-read and applied
        FILE_REJECTED,     // `file` changed but does not parse; `detail` says why; old values stay
        REPAIR             // the host ran repair `file` ("FIX_OPERATE" or "FIX_GAS"); `detail` what it set
    };
    Kind kind = FILE_RELOADED;
    std::string file;
    std::string detail;
};

// Opens the hive that `settings` name (an in-memory one when they name none). A hive file that does not
// exist yet is created and the seed imported into it; a seed that does not import leaves no hive file
// behind. When asked, writes the configuration file's path into HKEY_LOCAL_MACHINE\SOFTWARE\Brevant,
// "VTL configuration file". Null with an error on failure; `created` says whether the hive is new.
std::unique_ptr<platform::Registry> OpenSetupHive(const HostSettings& settings, bool writeConfigurationPath,
                                                  bool& created, std::string& error);
// The same registry as an in-memory copy that changes no file: the hive file's content (read-only) when
// it exists, else the seed.
std::unique_ptr<platform::Registry> CopySetupHive(const HostSettings& settings, std::string& error);

class SetupHost {
public:
    SetupHost();
    ~SetupHost();  // Close()
    SetupHost(const SetupHost&) = delete;
    SetupHost& operator=(const SetupHost&) = delete;

    // Brings the setup in `folder` up. False with an error naming the file (and line); nothing stays
    // installed then.
    bool Open(const std::string& folder, const SetupOptions& options, std::string& error);
    // Stops watching, uninstalls the host, restores the registry, drive map and lock directory.
    void Close();
    bool IsOpen() const { return m_open; }

    StandaloneHost& Host() { return m_host; }
    const HostSettings& Settings() const { return m_settings; }
    // The registry store in use (the hive, or the system's registry), or null before Open.
    platform::Registry* Registry() { return m_registry.get(); }
    // True when Open created the hive (and imported the seed into it).
    bool HiveCreated() const { return m_hiveCreated; }
    // True when the setup runs on the system's own registry (SetupOptions::systemRegistry).
    bool OnSystemRegistry() const { return m_systemRegistry; }
    // In a dry run, what the engine would have written to files, in order; empty otherwise.
    std::vector<HeldWrite> HeldWrites() const;

    void SetEventListener(std::function<void(const SetupEvent&)> listener);
    // Every trace line with the label of the thread that wrote it, before it goes to its destination.
    void SetTraceListener(std::function<void(const std::string& thread, const std::string& line)> listener);

    // Looks at the watched files once and re-reads those that changed. Answers how many were re-read.
    int Poll();
    void StartWatching();
    // Returns at once: the watcher ends within a moment and is joined.
    void StopWatching();

private:
    bool ApplyApplication(const std::string& path, std::string& error);
    bool ApplyTargets(const std::string& path, std::string& error);
    bool ApplyProperties(const std::string& path, std::string& error);
    bool ApplyCatalogs(std::string& error);
    std::string FingerprintOf(const std::string& path);
    std::string CatalogFingerprint();
    void RunRepair(const char* name, bool operate);
    void Emit(const SetupEvent& event);

    StandaloneHost m_host;
    TraceWriter m_writer;
    HostSettings m_settings;
    bool m_open = false;
    bool m_installed = false;
    bool m_hiveCreated = false;
    bool m_systemRegistry = false;
    std::unique_ptr<platform::Registry> m_registry;
    std::unique_ptr<platform::Env> m_env;               // the setup's settings over the Env found installed
    std::unique_ptr<DryRunEnv> m_dryRunEnv;             // over m_env during a dry run; kept after Close
    std::unique_ptr<platform::ScopedEnv> m_installedEnv;  // installs m_env (or m_dryRunEnv) while installed

    bool m_currentCatalog = false;  // the current language has a catalog (owner thread)
    std::string m_catalogNames;      // the catalogs found, for messages (owner thread)

    std::mutex m_mutex;  // guards what follows
    ApplicationSettings m_application;
    std::map<std::string, std::string> m_fingerprints;  // watched file to its last fingerprint
    std::shared_ptr<std::function<void(const SetupEvent&)>> m_listener;
    std::shared_ptr<std::function<void(const std::string&, const std::string&)>> m_traceListener;

    std::mutex m_pollMutex;  // one poll at a time
    FolderWatcher m_folderWatcher;   // the setup folder
    FolderWatcher m_catalogWatcher;  // its translations folder
};

}  // namespace standalone
}  // namespace VTL
