// The file system on the wide Win32 API. A file's identity is its volume's serial number and its file
// index (a save by rename gives a new index); its time is the last write time, kept to the 100 ns the
// system stores. Files are opened sharing read, write and delete, so the engine never stands in the way
// of a writer, a rename or a delete of another program.
#include "platform/filesystem.h"

#include <windows.h>

#include <atomic>

#include "platform/win32/wide.h"

namespace VTL {
namespace platform {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// 100 ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifference = 116444736000000000LL;

class Handle {
public:
    explicit Handle(HANDLE h) : m_h(h) {}
    ~Handle()
    {
        if (Valid()) ::CloseHandle(m_h);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    HANDLE Get() const { return m_h; }
    bool Close()
    {
        const bool ok = ::CloseHandle(m_h) != 0;
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
};

// The parent of a Win32 path, or empty at a root or a bare name.
std::wstring Parent(std::wstring p)
{
    while (p.size() > 1 && p.back() == L'\\' && !(p.size() == 3 && p[1] == L':')) p.pop_back();
    const std::wstring::size_type slash = p.find_last_of(L'\\');
    if (slash == std::wstring::npos) return std::wstring();
    if (slash == 0) return p == L"\\" ? std::wstring() : L"\\";
    if (slash == 2 && p[1] == L':') return p.size() == 3 ? std::wstring() : p.substr(0, 3);
    return p.substr(0, slash);
}

class NativeFileSystem : public FileSystem {
public:
    bool Stat(const std::string& path, FileStatus& status) override
    {
        if (path.empty()) return false;
        // Attributes only (no read or write access), so a file another program holds exclusively is
        // still examined; backup semantics open folders too.
        Handle h(::CreateFileW(win32::WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h.Valid()) return false;
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(h.Get(), &info)) return false;
        const std::int64_t written =
            (static_cast<std::int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 | info.ftLastWriteTime.dwLowDateTime) -
            kEpochDifference;
        std::int64_t seconds = written / 10000000;
        std::int64_t rest = written % 10000000;
        if (rest < 0) {
            rest += 10000000;
            --seconds;
        }
        status.isDirectory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        status.size = static_cast<std::int64_t>(static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
        status.mtimeSeconds = seconds;
        status.mtimeNanoseconds = static_cast<long>(rest * 100);
        status.device = info.dwVolumeSerialNumber;
        status.inode = static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        return true;
    }

    bool MakeDirectory(const std::string& path) override
    {
        return !path.empty() && ::CreateDirectoryW(win32::WidePath(path).c_str(), nullptr) != 0;
    }

    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override
    {
        if (path.empty()) return false;
        std::wstring p = win32::WidePath(path);
        for (;;) {
            ULARGE_INTEGER caller, total, free;
            if (::GetDiskFreeSpaceExW(p.c_str(), &caller, &total, &free)) {
                bytes = free.QuadPart;
                return true;
            }
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_DIRECTORY &&
                error != ERROR_INVALID_NAME) {
                return false;
            }
            // Walk up to the nearest ancestor that exists; a relative name is in the current folder.
            std::wstring up = Parent(p);
            if (up.empty()) {
                if (p == L".") return false;
                up = L".";
            }
            if (up == p) return false;
            p = up;
        }
    }

    bool ReadFile(const std::string& path, std::string& contents) override
    {
        Handle h(::CreateFileW(win32::WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.Valid()) return false;
        std::string data;
        char buf[65536];
        for (;;) {
            DWORD n = 0;
            if (!::ReadFile(h.Get(), buf, sizeof buf, &n, nullptr)) return false;
            if (n == 0) break;
            data.append(buf, n);
        }
        contents.swap(data);
        return true;
    }

    bool AppendFile(const std::string& path, const std::string& data) override
    {
        // Append-only access: the system puts every write at the end of the file, whoever else appends.
        Handle h(::CreateFileW(win32::WidePath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!h.Valid()) return false;
        DWORD n = 0;
        bool ok = ::WriteFile(h.Get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr) != 0 &&
                  n == data.size();
        if (!h.Close()) ok = false;
        return ok;
    }
};

NativeFileSystem g_native;
std::atomic<FileSystem*> g_fs{&g_native};

}  // namespace

FileSystem& GetFileSystem() { return *g_fs.load(); }
void SetFileSystem(FileSystem* fs) { g_fs.store(fs ? fs : &g_native); }
std::unique_ptr<FileSystem> CreateNativeFileSystem() { return std::make_unique<NativeFileSystem>(); }

std::string ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) return std::string();
    return win32::Narrow(name, size);
}

}  // namespace platform
}  // namespace VTL
