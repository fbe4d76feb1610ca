// What the system Env (platform/system_env.cpp) takes from Win32 beyond the files, watches and clocks of
// their own files: where paths of the original platform go, the kind of named mutex, the registry. Paths
// keep their drive letters (the system's own drives); a drive the settings map becomes its folder.
#include "platform/win32/win32.h"

#include "common/path.h"

namespace VTL {
namespace platform {
namespace os {

bool NativePath(const DriveMap& drives, const std::string& path, std::string& native)
{
    // Every drive letter and network path has its place here; the engine's form keeps forward slashes,
    // which the system takes as well.
    return MapDrivePath(drives, path, '/', false, native);
}

std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& directory, const std::string& name)
{
    return OpenKernelMutex(directory, name);
}

Registry& SystemRegistry() { return ProcessRegistry(); }

}  // namespace os
}  // namespace platform
}  // namespace VTL
