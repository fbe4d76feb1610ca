// The system Env on Windows: each member calls the part of platform/win32/ that does it. Paths keep
// their drive letters (the system's own drives); a drive the settings map becomes its folder.
#include "platform/win32/win32.h"

#include "common/path.h"
#include "platform/system_env_defaults.h"

namespace VTL {
namespace platform {

namespace {

class Win32Env : public Env {
public:
    explicit Win32Env(const SystemEnvSettings& settings) : m_settings(NormalisedSettings(settings)) {}

    Clock& GetClock() override { return m_settings.clock ? *m_settings.clock : ProcessClock(); }

    bool LocalTime(std::time_t t, std::tm& out) override { return win32::LocalTime(m_settings.timeZone, t, out); }
    bool UtcTime(std::time_t t, std::tm& out) override { return win32::UtcTime(t, out); }
    long UtcOffsetSeconds(std::time_t t) override { return win32::UtcOffsetSeconds(m_settings.timeZone, t); }
    std::time_t MakeLocalTime(std::tm& local) override { return win32::MakeLocalTime(m_settings.timeZone, local); }

    bool NativePath(const std::string& path, std::string& native) override
    {
        // Every drive letter and network path has its place here; the engine's form keeps forward slashes,
        // which the system takes as well.
        return MapDrivePath(m_settings.drives, path, '/', false, native);
    }

    bool Stat(const std::string& path, FileStatus& status) override { return win32::Stat(path, status); }
    bool ReadFile(const std::string& path, std::string& contents) override { return win32::ReadFile(path, contents); }
    bool AppendFile(const std::string& path, const std::string& data) override { return win32::AppendFile(path, data); }
    bool WriteFile(const std::string& path, const std::string& data) override { return win32::WriteFile(path, data); }
    bool RenameFile(const std::string& from, const std::string& to) override { return win32::RenameFile(from, to); }
    bool RemoveFile(const std::string& path) override { return win32::RemoveFile(path); }
    bool MakeDirectory(const std::string& path) override { return win32::MakeDirectory(path); }
    bool IsWritable(const std::string& path) override { return win32::IsWritable(path); }
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override { return win32::FreeBytes(path, bytes); }

    std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder) override { return win32::WatchFolder(folder); }
    std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) override
    {
        return win32::OpenKernelMutex(m_settings.lockDirectory, name);
    }

    Registry& GetRegistry() override { return m_settings.registry ? *m_settings.registry : ProcessRegistry(); }

    std::string ComputerName() override { return win32::ComputerName(); }
    void DebugOutput(const std::string& text) override
    {
        if (!m_settings.debugSink) {
            win32::WriteToDebugger(text);
            return;
        }
        try {
            m_settings.debugSink(text);
        } catch (...) {
            // Debugger output never fails towards the caller.
        }
    }

private:
    SystemEnvSettings m_settings;  // never changed after construction
};

}  // namespace

Env& Env::Default()
{
    static Env* env = new Win32Env(SystemEnvSettings());
    return *env;
}

std::unique_ptr<Env> NewSystemEnv(const SystemEnvSettings& settings) { return std::make_unique<Win32Env>(settings); }

}  // namespace platform
}  // namespace VTL
