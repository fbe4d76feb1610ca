// What the system Env (platform/system_env.cpp) takes from POSIX beyond the files, watches and clocks of
// their own files: where paths of the original platform go, the kind of named mutex, the registry.
#include "platform/posix/posix.h"

#include "common/path.h"

namespace VTL {
namespace platform {
namespace os {

bool NativePath(const DriveMap& drives, const std::string& path, std::string& native)
{
    // No drive letters and no network paths here: both have a place only when the drive map gives one.
    return MapDrivePath(drives, path, '/', true, native);
}

std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& directory, const std::string& name)
{
    return OpenLockFileMutex(directory, name);
}

// No system registry here: the process's hive.
Registry& SystemRegistry() { return ProcessRegistry(); }

// No debugger channel here.
void WriteToDebugger(const std::string&) {}

}  // namespace os
}  // namespace platform
}  // namespace VTL
