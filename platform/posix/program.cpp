// ProgramArguments and ProgramFolder on POSIX: the arguments as given, the executable through /proc.
#include "platform/program.h"

#include <filesystem>
#include <system_error>

namespace VTL {
namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

std::string ProgramFolder()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

}  // namespace platform
}  // namespace VTL
