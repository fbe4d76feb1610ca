// FolderWatch on ReadDirectoryChangesW (overlapped), waited for together with an event that Interrupt
// sets, so a stop never waits for the next change.
//
// Windows reports writes but not the close that finishes them. An entry that was created or written is
// therefore kept as "being written" and its status (size and last write time, read without opening it,
// so no writer is ever refused) looked at again every kRecheckMs while the watch waits: once it has not
// changed for kQuietMs, the watch reports kWritten, as the close of a writer is reported elsewhere, in
// the order the entries were first written. An entry that is gone is dropped.
//
// A folder that is removed while watched does not always end the request (it may stay pending, as under
// Wine), so the folder's existence is also looked at every kFolderCheckMs of a wait.
#include "platform/win32/win32.h"

#include <algorithm>
#include <atomic>

#include "platform/win32/wide.h"

namespace VTL {
namespace platform {
namespace os {

namespace {

constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                          FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_ATTRIBUTES |
                          FILE_NOTIFY_CHANGE_CREATION;
constexpr DWORD kRecheckMs = 20;
constexpr ULONGLONG kQuietMs = 100;
constexpr DWORD kFolderCheckMs = 500;

class Win32FolderWatch : public FolderWatch {
public:
    Win32FolderWatch(HANDLE dir, HANDLE changed, HANDLE stop, std::wstring folder)
        : m_dir(dir), m_changed(changed), m_stop(stop), m_folder(std::move(folder))
    {
        m_overlapped.hEvent = m_changed;
        Issue();
    }

    ~Win32FolderWatch() override
    {
        if (m_issued) {
            ::CancelIoEx(m_dir, &m_overlapped);
            DWORD n;
            ::GetOverlappedResult(m_dir, &m_overlapped, &n, TRUE);
        }
        ::CloseHandle(m_dir);
        ::CloseHandle(m_changed);
        ::CloseHandle(m_stop);
    }

    WaitResult Wait(std::uint32_t ms) override
    {
        const ULONGLONG start = ::GetTickCount64();
        for (;;) {
            if (m_interrupted.load()) return kInterrupted;
            if (m_broken.load()) return kBroken;
            CheckWriters();
            if (!m_pending.empty()) return kEvents;
            DWORD wait = INFINITE;
            if (ms != kInfinite) {
                const ULONGLONG elapsed = ::GetTickCount64() - start;
                if (elapsed >= ms) return kTimeout;
                wait = static_cast<DWORD>(ms - elapsed);
            }
            wait = std::min(wait, m_writing.empty() ? kFolderCheckMs : kRecheckMs);
            HANDLE handles[2] = {m_stop, m_changed};
            const DWORD r = ::WaitForMultipleObjects(2, handles, FALSE, wait);
            if (r == WAIT_OBJECT_0) {
                m_interrupted.store(true);
                return kInterrupted;
            }
            if (r == WAIT_OBJECT_0 + 1) {
                Complete();
            } else if (r != WAIT_TIMEOUT || !FolderStillThere()) {
                m_broken.store(true);
                return kBroken;
            }
        }
    }

    std::vector<FolderEvent> TakeEvents() override
    {
        if (m_issued && ::WaitForSingleObject(m_changed, 0) == WAIT_OBJECT_0) Complete();
        CheckWriters();
        std::vector<FolderEvent> out;
        out.swap(m_pending);
        return out;
    }

    void Interrupt() override
    {
        m_interrupted.store(true);
        ::SetEvent(m_stop);
    }

    bool Broken() const override { return m_broken.load(); }

private:
    void Issue()
    {
        ::ResetEvent(m_changed);
        m_issued = ::ReadDirectoryChangesW(m_dir, m_buffer, sizeof m_buffer, FALSE, kFilter, nullptr,
                                           &m_overlapped, nullptr) != 0;
        if (!m_issued) m_broken.store(true);
    }

    // Takes the finished request's notifications and issues the next request.
    void Complete()
    {
        DWORD bytes = 0;
        m_issued = false;
        if (!::GetOverlappedResult(m_dir, &m_overlapped, &bytes, FALSE)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NOTIFY_ENUM_DIR) {
                m_pending.push_back({FolderEvent::kOverflow, std::string()});
            } else if (error == ERROR_IO_INCOMPLETE) {
                m_issued = true;
                return;
            } else {
                m_broken.store(true);  // the folder was deleted, renamed or its volume went away
                return;
            }
        } else if (bytes == 0) {
            m_pending.push_back({FolderEvent::kOverflow, std::string()});  // more than the buffer held
        } else {
            Translate(bytes);
        }
        if (!FolderStillThere()) {
            m_broken.store(true);
            return;
        }
        Issue();
    }

    void Translate(DWORD bytes)
    {
        DWORD at = 0;
        for (;;) {
            const FILE_NOTIFY_INFORMATION* info = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(m_buffer + at);
            const std::wstring wname(info->FileName, info->FileNameLength / sizeof(wchar_t));
            const std::string name = Narrow(wname);
            switch (info->Action) {
            case FILE_ACTION_ADDED:
                m_pending.push_back({FolderEvent::kCreated, name});
                Writing(wname);
                break;
            case FILE_ACTION_REMOVED:
                m_pending.push_back({FolderEvent::kDeleted, name});
                Forget(wname);
                break;
            case FILE_ACTION_MODIFIED:
                m_pending.push_back({FolderEvent::kModified, name});
                Writing(wname);
                break;
            case FILE_ACTION_RENAMED_OLD_NAME:
                m_pending.push_back({FolderEvent::kMovedOut, name});
                Forget(wname);
                break;
            case FILE_ACTION_RENAMED_NEW_NAME:
                m_pending.push_back({FolderEvent::kMovedIn, name});
                break;
            default:
                break;
            }
            if (info->NextEntryOffset == 0 || at + info->NextEntryOffset >= bytes) break;
            at += info->NextEntryOffset;
        }
    }

    struct Entry {
        std::wstring name;
        ULONGLONG since = 0;  // tick of the last notification or change of status
        bool present = false;
        ULONGLONG size = 0;
        FILETIME written{};
    };

    bool Status(const std::wstring& name, Entry& e) const
    {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!::GetFileAttributesExW((m_folder + L"\\" + name).c_str(), GetFileExInfoStandard, &data)) return false;
        e.size = static_cast<ULONGLONG>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
        e.written = data.ftLastWriteTime;
        return true;
    }

    void Writing(const std::wstring& name)
    {
        const ULONGLONG now = ::GetTickCount64();
        for (Entry& e : m_writing) {
            if (e.name == name) {
                e.since = now;
                return;
            }
        }
        Entry e;
        e.name = name;
        e.since = now;
        e.present = Status(name, e);
        m_writing.push_back(e);
    }

    void Forget(const std::wstring& name)
    {
        m_writing.erase(std::remove_if(m_writing.begin(), m_writing.end(), [&](const Entry& e) { return e.name == name; }),
                        m_writing.end());
    }

    // Reports kWritten for every entry being written whose status has stayed the same for kQuietMs.
    void CheckWriters()
    {
        const ULONGLONG now = ::GetTickCount64();
        for (auto it = m_writing.begin(); it != m_writing.end();) {
            Entry seen;
            if (!Status(it->name, seen)) {
                it = m_writing.erase(it);  // gone
                continue;
            }
            if (!it->present || seen.size != it->size || ::CompareFileTime(&seen.written, &it->written) != 0) {
                it->present = true;
                it->size = seen.size;
                it->written = seen.written;
                it->since = now;
                ++it;
                continue;
            }
            if (now - it->since < kQuietMs) {
                ++it;
                continue;
            }
            m_pending.push_back({FolderEvent::kWritten, Narrow(it->name)});
            it = m_writing.erase(it);
        }
    }

    // False once the folder is gone or about to go: a folder removed while this watch holds it open
    // stays, delete pending, until the watch lets go of it, and then refuses every new open.
    bool FolderStillThere() const
    {
        FILE_STANDARD_INFO info;
        if (::GetFileInformationByHandleEx(m_dir, FileStandardInfo, &info, sizeof info) && info.DeletePending) {
            return false;
        }
        HANDLE h = ::CreateFileW(m_folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION now, watched;
        const bool same = ::GetFileInformationByHandle(h, &now) && ::GetFileInformationByHandle(m_dir, &watched) &&
                          now.nFileIndexLow == watched.nFileIndexLow && now.nFileIndexHigh == watched.nFileIndexHigh &&
                          (now.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        ::CloseHandle(h);
        return same;  // also false when another folder took the name
    }

    HANDLE m_dir;
    HANDLE m_changed;
    HANDLE m_stop;
    const std::wstring m_folder;
    OVERLAPPED m_overlapped{};
    bool m_issued = false;
    alignas(DWORD) BYTE m_buffer[64 * 1024];
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_broken{false};
    std::vector<FolderEvent> m_pending;
    std::vector<Entry> m_writing;  // in the order first written
};

}  // namespace

std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder)
{
    if (folder.empty()) return nullptr;
    std::wstring w = WidePath(folder);
    while (w.size() > 1 && w.back() == L'\\' && !(w.size() == 3 && w[1] == L':')) w.pop_back();
    const DWORD attributes = ::GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return nullptr;
    // Sharing delete too, so the watch never keeps the folder from being removed or renamed.
    HANDLE dir = ::CreateFileW(w.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (dir == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE changed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!changed || !stop) {
        if (changed) ::CloseHandle(changed);
        if (stop) ::CloseHandle(stop);
        ::CloseHandle(dir);
        return nullptr;
    }
    auto watch = std::make_shared<Win32FolderWatch>(dir, changed, stop, w);
    if (watch->Broken()) return nullptr;
    return watch;
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
