#include "host/standalone/registry_seed.h"

#include <cctype>

#include "registry_store/reg_file.h"
#include "platform/registry.h"

namespace VTL {
namespace standalone {

std::string RegFileError(const std::string& path, const std::string& error)
{
    // The reader says "line N: what" (perhaps after the file's name); name the file the way every other
    // setup error does.
    const std::string prefix = path + ": ";
    if (error.compare(0, prefix.size(), prefix) == 0) return RegFileError(path, error.substr(prefix.size()));
    if (error.compare(0, 5, "line ") == 0) {
        std::string::size_type i = 5;
        while (i < error.size() && std::isdigit(static_cast<unsigned char>(error[i]))) ++i;
        if (i > 5 && error.compare(i, 2, ": ") == 0) return path + ":" + error.substr(5, i - 5) + ": " + error.substr(i + 2);
    }
    return path + ": " + error;
}

bool ImportRegistrySeed(platform::Registry& registry, const std::string& path, std::string& error)
{
    std::string why;
    if (platform::ImportRegFile(registry, path, &why)) return true;
    error = RegFileError(path, why);
    return false;
}

}  // namespace standalone
}  // namespace VTL
