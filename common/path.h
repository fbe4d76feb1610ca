// Paths written for either platform: splitting them into parts, and mapping the drive letter of a path
// written for the original platform ("C:\Data\x.cal") to the directory the host's settings give it. Pure
// text work, the same on every platform: which separator a system uses is the platform layer's business
// (platform::Env::NativePath). Thread-safe.
#pragma once

#include <map>
#include <string>

namespace VTL {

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

// Drive letter (either case) to the directory that stands for it.
typedef std::map<char, std::string> DriveMap;

// Maps `path` for a system whose separator is `separator`: a drive `drives` names becomes its directory
// followed by the rest; every '\' and '/' of the rest becomes `separator`. Answers false, with `native`
// holding the path with its separators converted, for a drive letter `drives` does not name and for a
// network path (\\server\share) when `mapRequired` is true (a system without drive letters), and for an
// empty path; true otherwise.
bool MapDrivePath(const DriveMap& drives, const std::string& path, char separator, bool mapRequired,
                  std::string& native);

}  // namespace VTL
