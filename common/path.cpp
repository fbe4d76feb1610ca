/*
 * Splits paths and replaces drive letters by directories as pure string work, without asking the
 * file system. Both jobs recognise a drive by a letter followed by a colon. MapDrivePath works out
 * a prefix and a rest, converts the separators of both and joins them, and it fills its result
 * even when it answers false.
 */
#include "common/path.h"

#include <cctype>

#include "common/text.h"

namespace VTL {

namespace {

bool HasDrive(const std::string& path)
{
    // The cast matters: isalpha is undefined for a negative char.
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

}  // namespace

PathParts SplitPath(const std::string& path)
{
    PathParts parts;
    std::string rest = path;
    if (HasDrive(rest)) {
        parts.drive = rest.substr(0, 2);
        rest = rest.substr(2);
    }
    std::string::size_type sep = rest.find_last_of("\\/");
    std::string file;
    if (sep == std::string::npos) {
        file = rest;
    } else {
        parts.directory = rest.substr(0, sep + 1);
        file = rest.substr(sep + 1);
    }
    // Only the file name is searched, so a dot in a directory starts no extension. The last dot
    // counts: "a.tar.gz" gives "a.tar" and ".gz".
    std::string::size_type dot = file.find_last_of('.');
    if (dot == std::string::npos) {
        parts.name = file;
    } else {
        parts.name = file.substr(0, dot);
        parts.extension = file.substr(dot);
    }
    return parts;
}

std::string FileNamePart(const std::string& path)
{
    PathParts p = SplitPath(path);
    return p.name + p.extension;
}

bool MapDrivePath(const DriveMap& drives, const std::string& path, char separator, bool mapRequired,
                  std::string& native)
{
    bool placed = !path.empty();  // an empty path names no place
    std::string prefix;
    std::string rest = path;
    if (HasDrive(path)) {
        const char letter = AsciiUpper(path[0]);
        auto it = drives.find(letter);
        // The map may hold either case; the upper-case entry wins when both are there.
        if (it == drives.end()) it = drives.find(AsciiLower(letter));
        if (it != drives.end()) {
            prefix = it->second;
            rest = path.substr(2);
            while (!prefix.empty() && (prefix.back() == '/' || prefix.back() == '\\')) prefix.pop_back();
        } else if (mapRequired) {
            placed = false;
        }
    } else if (mapRequired && path.compare(0, 2, "\\\\") == 0) {
        placed = false;
    }
    for (char& c : rest)
        if (c == '\\' || c == '/') c = separator;
    for (char& c : prefix)
        if (c == '\\' || c == '/') c = separator;
    // "D:x.cal" has no separator after its drive, so one is added: with "/mnt/d" it becomes
    // "/mnt/d/x.cal".
    if (!prefix.empty() && (rest.empty() || rest[0] != separator)) prefix += separator;
    native = prefix + rest;
    return placed;
}

}  // namespace VTL
