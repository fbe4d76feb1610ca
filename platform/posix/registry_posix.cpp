// The operating-system questions of the hive: may this process write a hive file and its journal.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/registry_key.h"

namespace VTL {
namespace platform {

namespace {
std::string DirectoryOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

bool HiveFileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool HiveFileWritable(const std::string& path)
{
    // The rollback journal is created beside the file, so the directory must be writable too.
    if (::access(DirectoryOf(path).c_str(), W_OK) != 0) return false;
    return !HiveFileExists(path) || ::access(path.c_str(), W_OK) == 0;
}

}  // namespace platform
}  // namespace VTL
