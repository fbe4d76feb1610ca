#include "common/testing/scratch.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace VTL {
namespace testing {

std::string MakeScratchDir(const std::string& prefix)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    if (ec) return std::string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path p =
            temp / (prefix + "-" + std::to_string(random()) + "-" + std::to_string(counter.fetch_add(1)));
        if (std::filesystem::create_directory(p, ec)) return p.generic_string();
    }
    return std::string();
}

bool SetFileTimes(const std::string& path, std::int64_t seconds, long nanoseconds)
{
#ifdef _WIN32
    const std::int64_t t = seconds * 10000000 + nanoseconds / 100 + 116444736000000000LL;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFF);
    ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
    HANDLE h = ::CreateFileW(std::filesystem::path(path).wstring().c_str(), FILE_WRITE_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = ::SetFileTime(h, nullptr, &ft, &ft) != 0;
    ::CloseHandle(h);
    return ok;
#else
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
    times[0].tv_nsec = times[1].tv_nsec = nanoseconds;
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

bool RunningUnderWine()
{
#ifdef _WIN32
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace testing
}  // namespace VTL
