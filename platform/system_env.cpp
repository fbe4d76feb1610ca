// The system Env: each member calls the part of the operating system's folder that does it
// (platform/system_env.h); the settings' registry, clock and debug sink take the place of the system's.
#include "platform/system_env.h"

#include "common/contain.h"
#include "common/text.h"
#include "registry_store/hive.h"

namespace VTL {
namespace platform {

Registry& ProcessRegistry()
{
    // release() takes the hive out of its unique_ptr, so no destructor runs at exit; a static
    // unique_ptr would destroy it while later destructors may still hold keys. The language runs
    // this initialisation once, even when several threads arrive first together.
    static Registry* hive = CreateMemoryHive().release();
    return *hive;
}

Clock& ProcessClock()
{
    static SystemClock* clock = new SystemClock();
    return *clock;
}

SystemEnvSettings NormalisedSettings(const SystemEnvSettings& settings)
{
    // Copies everything, then rebuilds only the drive map. The loop must read from settings, as
    // out.drives is already empty by then. Keys that differ only in case fall together: with both
    // c and C given, one entry C remains, holding the value visited last.
    SystemEnvSettings out = settings;
    out.drives.clear();
    for (const auto& e : settings.drives) out.drives[AsciiUpper(e.first)] = e.second;
    return out;
}

namespace {

class SystemEnv : public Env {
public:
    // Normalising once here means that every later NativePath call can use the stored map as it
    // is.
    explicit SystemEnv(const SystemEnvSettings& settings) : m_settings(NormalisedSettings(settings)) {}

    Clock& GetClock() override { return m_settings.clock ? *m_settings.clock : ProcessClock(); }

    bool LocalTime(std::time_t t, std::tm& out) override { return os::LocalTime(m_settings.timeZone, t, out); }
    bool UtcTime(std::time_t t, std::tm& out) override { return os::UtcTime(t, out); }
    long UtcOffsetSeconds(std::time_t t) override { return os::UtcOffsetSeconds(m_settings.timeZone, t); }
    std::time_t MakeLocalTime(std::tm& local) override { return os::MakeLocalTime(m_settings.timeZone, local); }

    bool NativePath(const std::string& path, std::string& native) override
    {
        return os::NativePath(m_settings.drives, path, native);
    }

    bool Stat(const std::string& path, FileStatus& status) override { return os::Stat(path, status); }
    bool ReadFile(const std::string& path, std::string& contents) override
    {
        // The file is read into a local string and swapped in only after ReadRest succeeds, so a
        // failed open or a read that breaks off leaves the caller's contents untouched.
        std::unique_ptr<SequentialFile> file = os::OpenSequentialFile(path);
        std::string data;
        if (!file || !ReadRest(*file, data)) return false;
        contents.swap(data);
        return true;
    }
    std::unique_ptr<SequentialFile> OpenSequentialFile(const std::string& path) override
    {
        return os::OpenSequentialFile(path);
    }
    bool AppendFile(const std::string& path, const std::string& data) override { return os::AppendFile(path, data); }
    bool WriteFile(const std::string& path, const std::string& data) override { return os::WriteFile(path, data); }
    bool RenameFile(const std::string& from, const std::string& to) override { return os::RenameFile(from, to); }
    bool RemoveFile(const std::string& path) override { return os::RemoveFile(path); }
    bool MakeDirectory(const std::string& path) override { return os::MakeDirectory(path); }
    bool IsWritable(const std::string& path) override { return os::IsWritable(path); }
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override { return os::FreeBytes(path, bytes); }

    std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder) override { return os::WatchFolder(folder); }
    std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) override
    {
        return os::OpenNamedMutex(m_settings.lockDirectory, name);
    }

    // Unlike the clock, the fallback comes from the operating system's part and not from
    // ProcessRegistry directly.
    Registry& GetRegistry() override { return m_settings.registry ? *m_settings.registry : os::SystemRegistry(); }

    std::string ComputerName() override { return os::ComputerName(); }
    // A sink replaces the system's debugger output and does not add to it. It runs on the calling
    // thread with no lock taken here, so a sink shared between threads must do its own locking.
    void DebugOutput(const std::string& text) override
    {
        if (!m_settings.debugSink) {
            os::WriteToDebugger(text);
            return;
        }
        // Debugger output never fails towards the caller.
        IgnoreExceptions([&] { m_settings.debugSink(text); });
    }

private:
    SystemEnvSettings m_settings;  // never changed after construction
};

}  // namespace

Env& Env::Default()
{
    // Never deleted, so destructors that run at exit can still use the Env.
    static Env* env = new SystemEnv(SystemEnvSettings());
    return *env;
}

// Each call gives the caller a separate Env with its own copy of the settings, but those without a
// clock of their own share ProcessClock.
std::unique_ptr<Env> NewSystemEnv(const SystemEnvSettings& settings) { return std::make_unique<SystemEnv>(settings); }

}  // namespace platform
}  // namespace VTL
