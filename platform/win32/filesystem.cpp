// Files on the wide Win32 API. A file's identity is its volume's serial number and its file
// index (a save by rename gives a new index); its time is the last write time, kept to the 100 ns the
// system stores. Files are opened sharing read, write and delete, so the engine never stands in the way
// of a writer, a rename or a delete of another program.
#include "platform/win32/win32.h"

#include <algorithm>
#include <cerrno>

#include "platform/win32/wide.h"

namespace VTL {
namespace platform {
namespace os {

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
    HANDLE Release()
    {
        HANDLE h = m_h;
        m_h = INVALID_HANDLE_VALUE;
        return h;
    }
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

// The C library's errno for the system's error of a failed open or read.
int ErrnoOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    default:
        return EIO;
    }
}

// AccessCheck of FILE_ADD_FILE on the folder for this process's token. When the system cannot answer
// (no security descriptor, as on a FAT volume), the folder is taken as writable: creating the file then
// tells.
bool MayAddFile(const std::wstring& folder)
{
    const SECURITY_INFORMATION what = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    ::GetFileSecurityW(folder.c_str(), what, nullptr, 0, &needed);
    if (needed == 0) return true;
    std::string descriptor(needed, '\0');
    PSECURITY_DESCRIPTOR sd = &descriptor[0];
    if (!::GetFileSecurityW(folder.c_str(), what, sd, needed, &needed)) return true;
    HANDLE process = nullptr, token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) return true;
    const bool duplicated = ::DuplicateToken(process, SecurityImpersonation, &token) != 0;
    ::CloseHandle(process);
    if (!duplicated) return true;
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD desired = FILE_ADD_FILE;
    ::MapGenericMask(&desired, &mapping);
    PRIVILEGE_SET privileges;
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    const bool asked = ::AccessCheck(sd, token, desired, &mapping, &privileges, &privilegesSize, &granted, &allowed) != 0;
    ::CloseHandle(token);
    return !asked || allowed;
}

}  // namespace

bool Stat(const std::string& path, FileStatus& status)
{
    if (path.empty()) return false;
    // Attributes only (no read or write access), so a file another program holds exclusively is
    // still examined; backup semantics open folders too.
    Handle h(::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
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

bool MakeDirectory(const std::string& path)
{
    return !path.empty() && ::CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

bool FreeBytes(const std::string& path, std::uint64_t& bytes)
{
    if (path.empty()) return false;
    std::wstring p = WidePath(path);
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

namespace {

class WinSequentialFile : public SequentialFile {
public:
    WinSequentialFile(HANDLE h, std::uint64_t size) : m_h(h), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool Read(char* buffer, std::size_t size, std::size_t& read) override
    {
        read = 0;
        while (read < size) {
            DWORD n = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - read, 1u << 30));
            if (!::ReadFile(m_h.Get(), buffer + read, chunk, &n, nullptr)) {
                errno = ErrnoOf(::GetLastError());
                return false;
            }
            if (n == 0) break;
            read += n;
            m_done += n;
            if (m_done > kMaxReadFileBytes) {
                errno = EFBIG;
                return false;
            }
        }
        return true;
    }

private:
    Handle m_h;
    std::uint64_t m_size;
    std::uint64_t m_done = 0;
};

}  // namespace

std::unique_ptr<SequentialFile> OpenSequentialFile(const std::string& path)
{
    const std::wstring w = WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        errno = EISDIR;
        return nullptr;
    }
    Handle h(::CreateFileW(w.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) {
        errno = ErrnoOf(::GetLastError());
        return nullptr;
    }
    // Only a file on a disk is read (not a pipe, a console or a device), and never more than the limit.
    LARGE_INTEGER size;
    if (::GetFileType(h.Get()) != FILE_TYPE_DISK || !::GetFileSizeEx(h.Get(), &size)) {
        errno = EINVAL;
        return nullptr;
    }
    if (static_cast<std::uint64_t>(size.QuadPart) > kMaxReadFileBytes) {
        errno = EFBIG;
        return nullptr;
    }
    return std::unique_ptr<SequentialFile>(new WinSequentialFile(h.Release(), static_cast<std::uint64_t>(size.QuadPart)));
}

bool WriteFile(const std::string& path, const std::string& data)
{
    Handle h(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        ok = ::WriteFile(h.Get(), data.data() + done, chunk, &n, nullptr) != 0 && n > 0;
        done += n;
    }
    if (!h.Close()) ok = false;
    return ok;
}

bool RenameFile(const std::string& from, const std::string& to)
{
    // Replacing a file at `to` in one step, as rename does elsewhere; never copying across volumes.
    return !from.empty() && !to.empty() &&
           ::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool RemoveFile(const std::string& path) { return !path.empty() && ::DeleteFileW(WidePath(path).c_str()) != 0; }

bool IsWritable(const std::string& path)
{
    // A folder: whether this process's token may add a file to it, by the folder's access list (nothing
    // is made in it); a file: whether it opens for writing. Attributes alone would not tell.
    if (path.empty()) return false;
    const std::wstring w = WidePath(path);
    const DWORD attributes = ::GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return MayAddFile(w);
    if (attributes & FILE_ATTRIBUTE_READONLY) return false;
    Handle h(::CreateFileW(w.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.Valid();
}

bool AppendFile(const std::string& path, const std::string& data)
{
    // Append-only access: the system puts every write at the end of the file, whoever else appends.
    Handle h(::CreateFileW(WidePath(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.Valid()) return false;
    DWORD n = 0;
    bool ok = ::WriteFile(h.Get(), data.data(), static_cast<DWORD>(data.size()), &n, nullptr) != 0 &&
              n == data.size();
    if (!h.Close()) ok = false;
    return ok;
}
std::string ComputerName()
{
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size)) return std::string();
    return Narrow(name, size);
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
