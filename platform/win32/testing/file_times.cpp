/*
 * Stamps files with a given Unix time, and detects Wine by an extra export in its ntdll.
 */
#include "platform/testing/file_times.h"

#include <filesystem>

#include <windows.h>

namespace VTL {
namespace testing {

bool RunningUnderWine()
{
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool SetFileTimes(const std::string& path, std::int64_t seconds, long nanoseconds)
{
    // FILETIME counts 100 ns steps from 1601, hence the added offset to 1970; 1 s and 250 ns give
    // 116444736010000002, the odd 50 ns dropped.
    const std::int64_t t = seconds * 10000000 + nanoseconds / 100 + 116444736000000000LL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<::DWORD>(t & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<::DWORD>(t >> 32);
    // Without backup semantics a directory could not be opened.
    HANDLE h = ::CreateFileW(std::filesystem::u8path(path).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    // The null keeps the creation time; access and write times both become t.
    const bool ok = ::SetFileTime(h, nullptr, &ft, &ft) != 0;
    ::CloseHandle(h);
    return ok;
}

}  // namespace testing
}  // namespace VTL
