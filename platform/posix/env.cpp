// The system Env on POSIX: each member calls the part of platform/posix/ that does it.
#include "platform/posix/posix.h"

#include "common/path.h"
#include "platform/system_env_defaults.h"

namespace VTL {
namespace platform {

namespace {

class PosixEnv : public Env {
public:
    explicit PosixEnv(const SystemEnvSettings& settings) : m_settings(NormalisedSettings(settings)) {}

    Clock& GetClock() override { return m_settings.clock ? *m_settings.clock : ProcessClock(); }

    bool LocalTime(std::time_t t, std::tm& out) override { return posix::LocalTime(m_settings.timeZone, t, out); }
    bool UtcTime(std::time_t t, std::tm& out) override { return posix::UtcTime(t, out); }
    long UtcOffsetSeconds(std::time_t t) override { return posix::UtcOffsetSeconds(m_settings.timeZone, t); }
    std::time_t MakeLocalTime(std::tm& local) override { return posix::MakeLocalTime(m_settings.timeZone, local); }

    bool NativePath(const std::string& path, std::string& native) override
    {
        // No drive letters and no network paths here: both have a place only when the drive map gives one.
        return MapDrivePath(m_settings.drives, path, '/', true, native);
    }

    bool Stat(const std::string& path, FileStatus& status) override { return posix::Stat(path, status); }
    bool ReadFile(const std::string& path, std::string& contents) override
    {
        return posix::ReadFile(path, contents);
    }
    bool AppendFile(const std::string& path, const std::string& data) override
    {
        return posix::AppendFile(path, data);
    }
    bool WriteFile(const std::string& path, const std::string& data) override
    {
        return posix::WriteFile(path, data);
    }
    bool RenameFile(const std::string& from, const std::string& to) override
    {
        return posix::RenameFile(from, to);
    }
    bool RemoveFile(const std::string& path) override { return posix::RemoveFile(path); }
    bool MakeDirectory(const std::string& path) override { return posix::MakeDirectory(path); }
    bool IsWritable(const std::string& path) override { return posix::IsWritable(path); }
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override { return posix::FreeBytes(path, bytes); }

    std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder) override
    {
        return posix::WatchFolder(folder);
    }
    std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) override
    {
        return posix::OpenLockFileMutex(m_settings.lockDirectory, name);
    }

    Registry& GetRegistry() override { return m_settings.registry ? *m_settings.registry : ProcessRegistry(); }

    std::string ComputerName() override { return posix::ComputerName(); }
    void DebugOutput(const std::string& text) override
    {
        if (!m_settings.debugSink) return;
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
    static Env* env = new PosixEnv(SystemEnvSettings());
    return *env;
}

std::unique_ptr<Env> NewSystemEnv(const SystemEnvSettings& settings) { return std::make_unique<PosixEnv>(settings); }

}  // namespace platform
}  // namespace VTL
