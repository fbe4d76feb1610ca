/*
 * Turns a setup folder into a configured simulated host and keeps it up to date. Open reads the
 * settings, points the trace, obtains a registry (in memory, from a hive file, from the system, or
 * a copy for a dry run), applies the simulated instrument's files to m_host and, if asked,
 * installs an Env built over that registry. Poll later compares stored fingerprints with the files
 * and applies again only what differs, reporting each outcome as an event. m_mutex guards the
 * listeners, the repair settings and the fingerprints; m_pollMutex lets one Poll run at a time.
 */
#include "host/standalone/setup_host.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

#include "common/format.h"
#include "host/standalone/registry_copy.h"
#include "host/standalone/registry_seed.h"
#include "registry_store/hive.h"
#include "platform/utf8_path.h"
#include "platform/env.h"
#include "platform/overlay_env.h"
#include "platform/named_mutex.h"
#include "common/path.h"
#include "platform/registry.h"
#include "registry_store/reg_file.h"
#include "common/text.h"

namespace VTL {
namespace standalone {

namespace fs = std::filesystem;

namespace {

const char kConfigurationKey[] = "SOFTWARE\\Brevant";
const char kConfigurationValue[] = "VTL configuration file";
constexpr int kPollMs = 500;

std::string InFolder(const std::string& folder, const char* name)
{
    return platform::GenericUtf8Of(platform::PathFromUtf8(folder) / name);
}

// Creates the directories above `file`, not the file itself; a bare file name has no parent and
// succeeds at once. To have a directory itself created, Open passes a dummy file name inside it.
bool MakeParent(const std::string& file, std::string& error)
{
    fs::path parent = platform::PathFromUtf8(file).parent_path();
    if (parent.empty()) return true;
    std::error_code ec;
    // The return value is no test of success: create_directories also answers false when the
    // directory already exists, so only `ec` decides.
    fs::create_directories(parent, ec);
    if (ec) {
        error = platform::GenericUtf8Of(parent) + ": cannot be created (" + ec.message() + ")";
        return false;
    }
    return true;
}

// One `rc` carries the result of both calls, so a key that cannot be created and a value that
// cannot be set end in the same message. The key is closed even when setting the value fails.
bool WriteConfigurationPath(platform::Registry& registry, const std::string& path, std::string& error)
{
    platform::HKEY key = nullptr;
    platform::LSTATUS rc = registry.CreateKeyEx(platform::kRootLocalMachine, kConfigurationKey,
                                                platform::kKeyRead | platform::kKeyWrite, &key);
    if (rc == platform::kErrorSuccess) {
        // The size of a REG_SZ value includes its terminating NUL, hence the + 1: a path of 8
        // bytes is stored as 9.
        rc = registry.SetValueEx(key, kConfigurationValue, platform::kRegSz,
                                 reinterpret_cast<const platform::BYTE*>(path.c_str()),
                                 static_cast<platform::DWORD>(path.size() + 1));
        registry.CloseKey(key);
    }
    if (rc != platform::kErrorSuccess) {
        error = Format("the registry value HKEY_LOCAL_MACHINE\\%s\\%s cannot be written (error %d)", kConfigurationKey,
                       kConfigurationValue, static_cast<int>(rc));
        return false;
    }
    return true;
}

// The text for a repair event, such as "a = 1, b = 2.5". The stream prints six significant digits
// by default, so the text can be rounded while the host receives the full value.
std::string Describe(const RepairAction& action)
{
    std::ostringstream out;
    for (size_t i = 0; i < action.properties.size(); ++i) {
        if (i) out << ", ";
        out << action.properties[i].first << " = " << action.properties[i].second;
    }
    return action.properties.empty() ? std::string("nothing (no action configured)") : out.str();
}

}  // namespace

// `created` is true for an in-memory hive and for a hive file that did not exist before; only then
// is the seed imported, so an existing hive keeps its contents. Null means failure, with the
// reason in `error`.
std::unique_ptr<platform::Registry> OpenSetupHive(const HostSettings& settings, bool writeConfigurationPath,
                                                  bool& created, std::string& error)
{
    created = false;
    std::unique_ptr<platform::Registry> registry;
    if (settings.hive.empty()) {
        registry = platform::CreateMemoryHive();
        created = true;
    } else {
        std::error_code ec;
        // Looked up before the open, which may create the file; afterwards a new hive could not be
        // told from an old one.
        const bool existed = fs::exists(platform::PathFromUtf8(settings.hive), ec);
        if (!existed && !MakeParent(settings.hive, error)) return nullptr;
        std::string why;
        registry = platform::OpenHiveFile(settings.hive, false, &why);
        if (!registry) {
            error = settings.hive + ": the registry hive cannot be opened (" + why + ")";
            return nullptr;
        }
        created = !existed;
    }
    if (created && !settings.seed.empty() && !ImportRegistrySeed(*registry, settings.seed, error)) {
        // Closes the hive before its files are removed, since a file still in use may not be
        // deletable.
        registry.reset();
        // The next run tries the seed again rather than starting from an empty hive.
        if (!settings.hive.empty()) {
            std::error_code ec;
            // Failures to remove go to `ec` and are ignored, so `error` keeps the reason the seed
            // import failed.
            for (const char* part : {"", "-wal", "-shm"}) fs::remove(platform::PathFromUtf8(settings.hive + part), ec);
        }
        return nullptr;
    }
    // Written after the seed, so the setup's configuration file wins over a value of the same name
    // in the .reg file.
    if (!settings.configuration.empty() && writeConfigurationPath &&
        !WriteConfigurationPath(*registry, settings.configuration, error))
        return nullptr;
    return registry;
}

// The registry of a dry run: an in-memory hive with the contents of the real one, so that changes
// made to it never reach the hive file.
std::unique_ptr<platform::Registry> CopySetupHive(const HostSettings& settings, std::string& error)
{
    std::error_code ec;
    if (settings.hive.empty() || !fs::exists(platform::PathFromUtf8(settings.hive), ec)) {
        // With no hive file to copy, the dry run behaves like a first run: clearing the hive name
        // sends OpenSetupHive down its in-memory branch, which applies the seed and creates no
        // file or folder. The configuration path can be written unconditionally because it stays
        // in memory.
        HostSettings inMemory = settings;
        inMemory.hive.clear();
        bool created = false;
        return OpenSetupHive(inMemory, true, created, error);
    }
    // Even a read-only open writes the store's shared-memory index beside the hive; so the hive and its
    // write-ahead log are copied to a private folder, and the copy is read.
    std::string why, text;
    // The random number and the clock ticks keep dry runs that run at the same time in separate
    // folders.
    const fs::path scratch =
        fs::temp_directory_path(ec) / Format("vantrel-dry-run-%u-%llu", static_cast<unsigned>(std::random_device()()),
                                             static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()));
    bool copied = !ec && fs::create_directory(scratch, ec);
    const fs::path copyPath = scratch / "hive.db";
    const fs::path hive = platform::PathFromUtf8(settings.hive), wal = platform::PathFromUtf8(settings.hive + "-wal");
    if (copied) copied = fs::copy_file(hive, copyPath, ec);
    // Changes may still be only in the log, and a copy without it would miss them. The log must be
    // named after the copied hive, hive.db-wal, to be found when that copy is opened.
    if (copied && fs::exists(wal, ec))
        copied = fs::copy_file(wal, platform::PathFromUtf8(platform::Utf8Of(copyPath) + "-wal"), ec);
    if (copied) {
        // `file` lives only in this block, so the copied hive is closed before its folder is
        // removed below.
        std::unique_ptr<platform::Registry> file = platform::OpenHiveFile(platform::Utf8Of(copyPath), false, &why);
        copied = file && platform::ExportRegText(*file, std::string(), platform::RegFileEncoding::kUtf8, &text, &why);
    } else {
        // Taken now because remove_all below overwrites `ec`.
        why = ec.message();
    }
    fs::remove_all(scratch, ec);
    if (!copied) {
        error = settings.hive + ": the registry hive cannot be read for a dry run (" + why + ")";
        return nullptr;
    }
    std::unique_ptr<platform::Registry> copy = platform::CreateMemoryHive();
    if (!platform::ImportRegText(*copy, text, &why)) {
        error = settings.hive + ": the registry hive cannot be copied for a dry run (" + why + ")";
        return nullptr;
    }
    // Comes after the import so that it replaces the path the real hive held.
    if (!settings.configuration.empty() && !WriteConfigurationPath(*copy, settings.configuration, error)) return nullptr;
    return copy;
}

SetupHost::SetupHost()
{
    m_host.SetCaptureTrace(false);
}

// The trace sink, the repair actions and the watch callbacks all capture `this`; Close stops the
// watchers and uninstalls the host while the members still exist.
SetupHost::~SetupHost() { Close(); }

// Close leaves m_dryRunEnv in place, so the held writes can still be read after closing, until the
// next Open. The list is empty if the last Open was not an installed dry run.
std::vector<HeldWrite> SetupHost::HeldWrites() const
{
    return m_dryRunEnv ? m_dryRunEnv->Held() : std::vector<HeldWrite>();
}

// The listener is held by shared pointer so that Emit can take its own reference: one replaced
// during a call lives until that call returns. An empty function removes the listener.
void SetupHost::SetEventListener(std::function<void(const SetupEvent&)> listener)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_listener = listener ? std::make_shared<std::function<void(const SetupEvent&)>>(std::move(listener)) : nullptr;
}

void SetupHost::SetTraceListener(std::function<void(const std::string&, const std::string&)> listener)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_traceListener = listener ? std::make_shared<std::function<void(const std::string&, const std::string&)>>(
                                     std::move(listener))
                               : nullptr;
}

// The listener is called after m_mutex is released, so it may itself set listeners. Events from
// Poll still arrive under m_pollMutex, which is not recursive: a listener must not call Poll.
void SetupHost::Emit(const SetupEvent& event)
{
    std::shared_ptr<std::function<void(const SetupEvent&)>> listener;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        listener = m_listener;
    }
    if (listener) (*listener)(event);
}

// Closes whatever was open first, so a failed Open leaves the host closed rather than on its
// former setup. The Env is installed last, after every step that can fail.
bool SetupHost::Open(const std::string& folder, const SetupOptions& options, std::string& error)
{
    Close();
    m_dryRunEnv.reset();
    HostSettings settings;
    if (!LoadHostSettings(folder, settings, error)) return false;
    // A negative level means "not given" and keeps the one from host.ini; 0 is a real override.
    if (options.zoneLevel >= 0) settings.trace.zoneLevel = options.zoneLevel;
    if (options.globalLevel >= 0) settings.trace.globalLevel = options.globalLevel;
    if (options.overrideDestination) {
        settings.trace.destination = options.destination;
        if (options.destination == TraceSettings::FILE) {
            std::error_code ec;
            // Paths given as options are relative to the working directory, unlike those in
            // host.ini: run in /work, "logs/../t.txt" becomes /work/t.txt.
            settings.trace.file = platform::GenericUtf8Of(fs::absolute(platform::PathFromUtf8(options.traceFile), ec).lexically_normal());
        }
    }
    if (!options.language.empty()) settings.language = options.language;
    if (!options.hive.empty()) {
        std::error_code ec;
        settings.hive = platform::GenericUtf8Of(fs::absolute(platform::PathFromUtf8(options.hive), ec).lexically_normal());
    }
    // Stored before the files are applied, because ApplyCatalogs and CatalogFingerprint read
    // m_settings, not the local copy.
    m_settings = settings;

    // Trace destination first, so that everything after it can be traced.
    if (settings.trace.destination == TraceSettings::FILE) {
        // host.ini's trace file is the setup's own, and its folder is made; a file named on the command
        // line must be in a folder that exists (a mistyped folder is an error, not a new folder).
        const bool given = options.overrideDestination;
        if ((!given && !MakeParent(settings.trace.file, error)) || !m_writer.UseFile(settings.trace.file, error))
            return false;
    } else {
        m_writer.UseStderr();
    }
    m_host.SetTraceLevels(settings.trace.zoneLevel, settings.trace.globalLevel);
    // With NONE the writer is still pointed at stderr, but this flag keeps lines from it; a trace
    // listener receives them all the same.
    const bool writeTrace = settings.trace.destination != TraceSettings::NONE;
    m_host.SetTraceSink([this, writeTrace](const std::string& line) {
        std::shared_ptr<std::function<void(const std::string&, const std::string&)>> listener;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            listener = m_traceListener;
        }
        if (listener) (*listener)(TraceWriter::ThreadLabel(), line);
        if (writeTrace) m_writer.Write(line);
    });

    // Stays false for the system registry and for a dry run; only OpenSetupHive below can set it.
    m_hiveCreated = false;
    m_systemRegistry = options.systemRegistry;
    std::unique_ptr<platform::Registry> registry;
    if (options.systemRegistry) {
        // A dry run reads it through a copy that keeps every change to itself.
        std::string why;
        if (!(registry = platform::OpenSystemRegistry(options.dryRun, &why))) {
            error = "the system registry cannot be used: " + why;
            return false;
        }
        if (options.dryRun) registry = CopyOnRead(std::move(registry));
        // The instrument's registry says which configuration to load; the setup's hive, seed and
        // configuration file are not used.
        settings.hive.clear();
        settings.seed.clear();
        settings.configuration.clear();
        m_settings = settings;
    } else {
        registry = options.dryRun ? CopySetupHive(settings, error)
                                  : OpenSetupHive(settings, options.writeConfigurationPath, m_hiveCreated, error);
    }
    if (!registry) return false;

    // The simulated instrument's files.
    if (!ApplyApplication(InFolder(settings.folder, kApplicationFile), error) ||
        !ApplyTargets(InFolder(settings.folder, kTargetRegistryFile), error) ||
        !ApplyProperties(InFolder(settings.folder, kPropertiesFile), error) || !ApplyCatalogs(error))
        return false;
    // Relies on ApplyCatalogs having just set m_currentCatalog and m_catalogNames. Only a language
    // given as an option is an error here; one from host.ini without a catalog merely leaves the
    // current translator closed.
    if (!options.language.empty() && !m_currentCatalog) {
        error = "language '" + options.language + "' has no catalog in " + InFolder(settings.folder, kTranslationsFolder) +
                " (the catalogs: " + m_catalogNames + ")";
        return false;
    }
    // Read from m_settings because ApplyCatalogs may have corrected the spelling there, "german"
    // to "German", while the local copy keeps the old one.
    m_host.SetLanguage(m_settings.language);
    // The callbacks look up the action when they run, so a reloaded application.ini takes effect
    // without setting them again.
    m_host.SetRepairActions([this] { RunRepair("FIX_OPERATE", true); }, [this] { RunRepair("FIX_GAS", false); });
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // The baseline for Poll. Without it the first Poll would find no stored fingerprint for
        // any of the four names and reload them all.
        m_fingerprints.clear();
        for (const char* f : {kApplicationFile, kTargetRegistryFile, kPropertiesFile})
            m_fingerprints[f] = FingerprintOf(InFolder(settings.folder, f));
        m_fingerprints[kTranslationsFolder] = CatalogFingerprint();
    }

    m_registry = std::move(registry);
    if (options.install) {
        // A dry run keeps the setup's lock directory out of it: it writes nothing for the lock to guard.
        if (!options.dryRun && !settings.lockDirectory.empty() &&
            !MakeParent(InFolder(settings.lockDirectory, "x"), error)) {
            m_registry.reset();
            return false;
        }
        // The setup's registry, drives and lock directory laid over the Env installed now, so that what a
        // test installed before (a simulated clock, a time zone) stays.
        platform::SystemEnvSettings env;
        env.drives = settings.drives;
        if (!options.dryRun) env.lockDirectory = settings.lockDirectory;
        // A borrowed pointer: m_registry must outlive m_env, which is why Close releases the
        // registry after the Env.
        env.registry = m_registry.get();
        m_env.reset(new platform::OverlayEnv(env));
        // The dry-run layer refers to the overlay beneath it, and the outermost of the two is the
        // one installed.
        if (options.dryRun) m_dryRunEnv.reset(new DryRunEnv(*m_env));
        m_installedEnv.reset(new platform::ScopedEnv(m_dryRunEnv ? *m_dryRunEnv : *m_env));
        m_host.Install();
        m_installed = true;
    }
    m_open = true;
    return true;
}

// Undoes Open in reverse: watchers first, so that they start no further reload, then the host, the
// installed Env, the overlay and last the registry. It may be called repeatedly or before any
// Open. m_settings is kept.
void SetupHost::Close()
{
    StopWatching();
    if (m_installed) {
        m_host.Uninstall();
        m_installedEnv.reset();
        m_env.reset();
        m_installed = false;
    }
    m_registry.reset();
    m_open = false;
}

// The file is parsed into a local object first, so a rejected file changes nothing in the host.
// The other Apply methods keep the same rule.
bool SetupHost::ApplyApplication(const std::string& path, std::string& error)
{
    ApplicationSettings a;
    if (!LoadApplicationSettings(path, a, error)) return false;
    m_host.SetIonMode(a.ionMode);
    m_host.SetNanoFlow(a.nanoFlow);
    m_host.SetMultipleIonMode(a.dualIonMode);
    m_host.SetParamMode(a.parameterMode);
    m_host.SetRefuseFiles(!a.acceptFiles);
    m_host.SetSecurityState(a.securityEnabled, a.securityLight, a.role);
    m_host.SetProjectPath(a.projectPath);
    m_host.SetFerrant(a.dataSystem, a.dataSystemName);
    m_host.SetApplicationPresent(a.present);
    // Taken only for the copy that RunRepair reads. The trace sink locks m_mutex too, so a host
    // call that traced while it was held would deadlock.
    std::lock_guard<std::mutex> g(m_mutex);
    m_application = a;
    return true;
}

// Hands over the complete new map, not a difference. A missing file is a success with an empty
// map, so deleting the file empties the entries.
bool SetupHost::ApplyTargets(const std::string& path, std::string& error)
{
    TargetEntries entries;
    if (!LoadTargetEntries(path, entries, error)) return false;
    m_host.ReplaceTargetEntries(entries);
    return true;
}

bool SetupHost::ApplyProperties(const std::string& path, std::string& error)
{
    PropertyValues values;
    if (!LoadPropertyValues(path, values, error)) return false;
    m_host.ReplaceProperties(values);
    return true;
}

bool SetupHost::ApplyCatalogs(std::string& error)
{
    Catalogs catalogs;
    if (!LoadCatalogs(InFolder(m_settings.folder, kTranslationsFolder), catalogs, error)) return false;
    // Language names match their catalog whatever their case ("german" is German.ini's); the catalog's
    // spelling is the language from then on.
    for (const auto& c : catalogs) {
        if (c.first != m_settings.language && AsciiLower(c.first) == AsciiLower(m_settings.language)) {
            m_settings.language = c.first;
            break;
        }
    }
    // A translator is open when its language has a catalog; the engine refuses to start otherwise.
    const bool current = catalogs.count(m_settings.language) != 0;
    const bool english = catalogs.count("English") != 0;
    // Refreshed on every reload, but only Open turns a missing catalog into an error.
    m_currentCatalog = current;
    m_catalogNames.clear();
    // The map is ordered, so the names come out sorted, as in "English, German".
    for (const auto& c : catalogs) m_catalogNames += (m_catalogNames.empty() ? "" : ", ") + c.first;
    if (m_catalogNames.empty()) m_catalogNames = "none";
    std::map<std::string, std::map<std::string, TranslatedText>> texts(catalogs.begin(), catalogs.end());
    m_host.ReplaceTexts(texts);
    // The two flags are independent: with catalogs English and German and the language French, the
    // current translator is closed and the English one open.
    m_host.SetTranslatorsOpen(current, english);
    return true;
}

// Sets the configured properties and then reports the repair, even when no action is configured.
// The event's `file` holds the repair's name here, not a file name.
void SetupHost::RunRepair(const char* name, bool operate)
{
    RepairAction action;
    {
        // Copied under the lock because a Poll on another thread may replace m_application
        // meanwhile.
        std::lock_guard<std::mutex> g(m_mutex);
        action = operate ? m_application.fixOperate : m_application.fixGas;
    }
    for (const auto& p : action.properties) m_host.SetProperty(p.first, p.second);
    SetupEvent event;
    event.kind = SetupEvent::REPAIR;
    event.file = name;
    event.detail = Describe(action);
    Emit(event);
}

// Built from modification time, size, device and inode, for example
// "1700000000.000000005:120:1:42". The inode reveals a file replaced by another of the same size
// and time. Any failure of Stat counts as "missing", so a file appearing or vanishing is a change
// too.
std::string SetupHost::FingerprintOf(const std::string& path)
{
    platform::FileStatus st;
    // The setup folder is this machine's, whatever Env the engine was given.
    if (!platform::Env::Default().Stat(path, st)) return "missing";
    return Format("%lld.%09ld:%lld:%llu:%llu", static_cast<long long>(st.mtimeSeconds), st.mtimeNanoseconds,
                  static_cast<long long>(st.size), static_cast<unsigned long long>(st.device),
                  static_cast<unsigned long long>(st.inode));
}

// Joins the folder's own fingerprint with the path and fingerprint of each .ini file, so a catalog
// added, removed, renamed or edited changes the result. Without the folder it is just "missing".
std::string SetupHost::CatalogFingerprint()
{
    const std::string folder = InFolder(m_settings.folder, kTranslationsFolder);
    std::string print = FingerprintOf(folder);
    std::error_code ec;
    std::vector<std::string> files;
    const fs::path where = platform::PathFromUtf8(folder);
    if (fs::is_directory(where, ec))
        for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".ini") files.push_back(platform::GenericUtf8Of(it->path()));
    // Directory iteration has no guaranteed order; unsorted, an unchanged folder could look
    // changed.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) print += "|" + f + "=" + FingerprintOf(f);
    return print;
}

// Returns how many files were reloaded successfully. If two changed and one is malformed, it
// returns 1 and emits two events.
int SetupHost::Poll()
{
    std::lock_guard<std::mutex> pollGuard(m_pollMutex);
    if (!m_open && m_settings.folder.empty()) return 0;
    int reloaded = 0;
    for (const char* name : {kApplicationFile, kTargetRegistryFile, kPropertiesFile, kTranslationsFolder}) {
        const bool catalogs = std::string(name) == kTranslationsFolder;
        const std::string path = InFolder(m_settings.folder, name);
        const std::string print = catalogs ? CatalogFingerprint() : FingerprintOf(path);
        {
            std::lock_guard<std::mutex> g(m_mutex);
            std::string& last = m_fingerprints[name];
            if (last == print) continue;
            // Recorded before the file is loaded: a malformed file is reported once, not on every
            // Poll, and is tried again when it next changes. An edit made during loading differs
            // from this fingerprint and is picked up by the next Poll.
            last = print;
        }
        std::string error;
        bool ok;
        if (catalogs) ok = ApplyCatalogs(error);
        else if (std::string(name) == kApplicationFile) ok = ApplyApplication(path, error);
        else if (std::string(name) == kTargetRegistryFile) ok = ApplyTargets(path, error);
        else ok = ApplyProperties(path, error);
        SetupEvent event;
        event.kind = ok ? SetupEvent::FILE_RELOADED : SetupEvent::FILE_REJECTED;
        event.file = name;
        event.detail = error;
        if (ok) ++reloaded;
        Emit(event);
    }
    return reloaded;
}

// Needs the folder that Open stored in m_settings; Open does not start the watching itself. Both
// watchers share one callback, and m_pollMutex keeps their reloads from overlapping.
void SetupHost::StartWatching()
{
    // The settings files in the setup folder, the catalogs in its translations folder: a change in
    // either is looked at with Poll, which re-reads only what changed. Not while a file is being written:
    // properties.ini saved in place is empty until its writer is done, and read then every property
    // would be missing, failing items for a moment.
    const auto poll = [this](const std::vector<platform::FolderEvent>& events) {
        if (EndsAChange(events)) Poll();
    };
    m_folderWatcher.Start(m_settings.folder, "setup-watch", poll, kPollMs);
    m_catalogWatcher.Start(InFolder(m_settings.folder, kTranslationsFolder), "setup-watch", poll, kPollMs);
}

// Also reached from Open through Close, so after reopening a setup StartWatching has to be called
// again.
void SetupHost::StopWatching()
{
    m_folderWatcher.Stop();
    m_catalogWatcher.Stop();
}

}  // namespace standalone
}  // namespace VTL
