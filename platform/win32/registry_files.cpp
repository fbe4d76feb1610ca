// The operating-system questions of the hive: may this process write a hive file and its journal.
// The engine's registry names first: windows.h then defines macros of the same names.
#include "platform/registry_key.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <string>

namespace VTL {
namespace platform {

namespace {
std::wstring DirectoryOf(const std::wstring& path)
{
    const std::wstring::size_type slash = path.find_last_of(L"\\");
    if (slash == std::wstring::npos) return L".";
    if (slash == 0) return L"\\";
    if (slash == 2 && path[1] == L':') return path.substr(0, 3);
    return path.substr(0, slash);
}
}  // namespace

bool HiveFileExists(const std::string& path)
{
    return ::GetFileAttributesW(win32::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool HiveFileWritable(const std::string& path)
{
    // The rollback journal is created beside the file, so the folder must exist; a folder's rights are
    // the system's to judge when the journal is made. The file itself must open for writing.
    const std::wstring w = win32::WidePath(path);
    const DWORD dir = ::GetFileAttributesW(DirectoryOf(w).c_str());
    if (dir == INVALID_FILE_ATTRIBUTES || !(dir & FILE_ATTRIBUTE_DIRECTORY)) return false;
    const DWORD attributes = ::GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & FILE_ATTRIBUTE_READONLY) return false;
    HANDLE h = ::CreateFileW(w.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(h);
    return true;
}

}  // namespace platform
}  // namespace VTL
