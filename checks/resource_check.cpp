#include "checks/resource_check.h"

#include <cctype>
#include <cstdint>

#include "common/trace.h"
#include "host/services.h"
#include "platform/filesystem.h"
#include "platform/path.h"

namespace VTL {

namespace {

const char* StateText(bool ok) { return ok ? "Ok" : "Error"; }

// The native path for a path of either platform; false for a drive letter that has no place on this
// machine (platform::DriveOnThisMachine) and for a network path (\\server\share).
bool NativePath(const std::string& path, std::string& native)
{
    if (path.compare(0, 2, "\\\\") == 0) return false;
    const platform::PathParts parts = platform::SplitPath(path);
    if (!parts.drive.empty() && !platform::DriveOnThisMachine(parts.drive[0])) return false;
    native = platform::ResolvePath(path);
    return !native.empty();
}

}  // namespace

ResourceCheck::ResourceCheck(const std::string& type, const std::string& path) : m_type(type), m_path(path) {}

double ResourceCheck::FreeMegabytes(const std::string& path)
{
    // The volume is found from the path itself (or its nearest existing ancestor), not from a drive
    // part: most paths here have none.
    std::string native;
    std::uint64_t bytes = 0;
    if (!NativePath(path, native) || !platform::GetFileSystem().FreeBytes(native, bytes)) bytes = 0;
    return static_cast<double>(bytes >> 20);
}

bool ResourceCheck::PathExists(const std::string& path)
{
    std::string native;
    platform::FileStatus status;
    return NativePath(path, native) && platform::GetFileSystem().Stat(native, status);
}

bool ResourceCheck::Apply()
{
    const std::string path = m_path == "PROJECT" ? CMSDefinitions::GetProjectPath() : m_path;

    if (m_type == "FREESPACE") {
        const double value = FreeMegabytes(path);
        const TestPtr& test = GetTest();
        if (!test) {
            VTL_TRACE(3, "No test assoiciated with this Resource check %s:%s", m_type.c_str(), path.c_str());
            return false;
        }
        // The test's type is not asked: a test that does not judge numbers fails.
        const bool result = test->ApplyNumber(value);
        VTL_TRACE(3, "Value for Resource type %s:%s is %f, test: %s state: %s", m_type.c_str(), path.c_str(), value,
                  test->Describe().c_str(), StateText(result));
        return result;
    }
    if (m_type == "PATHACCESS") {
        const bool result = PathExists(path);
        VTL_TRACE(3, "Value for Resource type %s:%s is %s, state: %s", m_type.c_str(), path.c_str(),
                  result ? "true" : "false", StateText(result));
        return result;
    }
    return false;
}

}  // namespace VTL
