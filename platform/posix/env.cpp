// The system Env on POSIX: each member calls the part of platform/posix/ that does it.
#include "platform/posix/posix.h"

#include <cctype>

#include "common/path.h"
#include "registry_store/hive.h"

namespace VTL {
namespace platform {

namespace {

// The process's registry when an Env is made without one: created on first use and kept for the life of the
// process, so that engine objects destroyed late can still close their keys.
Registry& ProcessHive()
{
    static Registry* hive = CreateMemoryHive().release();
    return *hive;
}

SystemClock& ProcessClock()
{
    static SystemClock* clock = new SystemClock();
    return *clock;
}

class PosixEnv : public Env {
public:
    explicit PosixEnv(const SystemEnvSettings& settings) : m_settings(settings)
    {
        // Letters are looked up in upper case.
        m_settings.drives.clear();
        for (const auto& e : settings.drives)
            m_settings.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(e.first)))] = e.second;
    }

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

    Registry& GetRegistry() override { return m_settings.registry ? *m_settings.registry : ProcessHive(); }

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
