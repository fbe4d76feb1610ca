// Paths. Paths written for the original platform ("C:\Data\x.cal") keep working: the drive map of the host
// settings maps a drive letter to a directory, and backslashes become slashes. POSIX paths pass unchanged.
// Thread-safe.
#pragma once

#include <map>
#include <string>

namespace VTL {
namespace platform {

struct PathParts {
    std::string drive;      // "C:" or empty
    std::string directory;  // ends in its separator, or empty
    std::string name;       // file name without extension
    std::string extension;  // with its dot, or empty
};

// Splits like the original runtime's path splitter; both '\' and '/' separate.
PathParts SplitPath(const std::string& path);
// The file-name part (name and extension).
std::string FileNamePart(const std::string& path);

// Drive letter (upper or lower case) to the directory that stands for it.
void SetDriveMap(const std::map<char, std::string>& map);
std::map<char, std::string> GetDriveMap();

// Whether a path on drive `letter` has a place on this machine: a mapped drive everywhere, and on
// Windows also every other drive letter, which is the system's own.
bool DriveOnThisMachine(char letter);

// The native path for `path`: a mapped drive's path becomes its directory plus the rest with slashes; an
// unmapped drive-letter path keeps its letter and has its backslashes turned into slashes.
std::string ResolvePath(const std::string& path);

}  // namespace platform
}  // namespace VTL
