/*
 * Splits paths into their parts and turns drive-letter paths into native ones through one drive
 * map shared by the whole process. SetDriveMap stores the letters in upper case, and the lookups
 * raise theirs the same way, so case does not matter. The mutex guards that map alone; splitting
 * touches no shared state.
 */
#include "platform/path.h"

#include <cctype>
#include <mutex>

namespace VTL {
namespace platform {

namespace {
std::mutex g_mutex;
std::map<char, std::string> g_driveMap;

bool HasDrive(const std::string& path)
{
    // The cast matters because isalpha is undefined for a negative char other than EOF.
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
    // Only the last dot of the file part counts: "a.b.cal" gives "a.b" and ".cal", while ".cal"
    // alone gives an empty name.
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

void SetDriveMap(const std::map<char, std::string>& map)
{
    std::map<char, std::string> upper;
    for (const auto& e : map) upper[static_cast<char>(std::toupper(static_cast<unsigned char>(e.first)))] = e.second;
    std::lock_guard<std::mutex> g(g_mutex);
    // The new map is built before the lock and the old one is freed after it, so the lock covers
    // only the swap.
    g_driveMap.swap(upper);
}

std::map<char, std::string> GetDriveMap()
{
    std::lock_guard<std::mutex> g(g_mutex);
    return g_driveMap;
}

bool DriveOnThisMachine(char letter)
{
#ifdef _WIN32
    (void)letter;
    return true;
#else
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    std::lock_guard<std::mutex> g(g_mutex);
    return g_driveMap.count(upper) != 0;
#endif
}

std::string ResolvePath(const std::string& path)
{
    if (!HasDrive(path) && path.find('\\') == std::string::npos) return path;
    std::string prefix;
    std::string rest = path;
    if (HasDrive(path)) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        std::lock_guard<std::mutex> g(g_mutex);
        auto it = g_driveMap.find(letter);
        if (it != g_driveMap.end()) {
            prefix = it->second;
            rest = path.substr(2);
            while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        }
    }
    for (char& c : rest)
        if (c == '\\') c = '/';
    // With C mapped to "/srv/", the prefix is "/srv": "C:\Data\x.cal" gives "/srv/Data/x.cal", and
    // "C:x.cal" needs this added slash to give "/srv/x.cal" rather than "/srvx.cal".
    if (!prefix.empty() && (rest.empty() || rest[0] != '/')) prefix += '/';
    return prefix + rest;
}

}  // namespace platform
}  // namespace VTL
