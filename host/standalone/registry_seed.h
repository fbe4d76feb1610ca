// Imports a setup folder's .reg seed into a registry hive: all of it or, on an error, nothing.
// Thread-safe as the registry is.
#pragma once

#include <string>

namespace VTL {
namespace platform {
class Registry;
}
namespace standalone {

// False with "file:line: message" (or "file: message") when the file cannot be read or is malformed.
bool ImportRegistrySeed(platform::Registry& registry, const std::string& path, std::string& error);
// A .reg reader's error ("line 12: what") as "path:12: what".
std::string RegFileError(const std::string& path, const std::string& error);

}  // namespace standalone
}  // namespace VTL
