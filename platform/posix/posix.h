// The POSIX parts of the system Env (platform/posix/env.cpp), one file each. Internal to platform/posix/.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/env.h"

namespace VTL {
namespace platform {
namespace posix {

// Files (filesystem.cpp): the members of Env of the same names.
bool Stat(const std::string& path, FileStatus& status);
bool ReadFile(const std::string& path, std::string& contents);
bool AppendFile(const std::string& path, const std::string& data);
bool WriteFile(const std::string& path, const std::string& data);
bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
bool MakeDirectory(const std::string& path);
bool IsWritable(const std::string& path);
bool FreeBytes(const std::string& path, std::uint64_t& bytes);
std::string ComputerName();

// Folder watch on inotify (folder_watch.cpp).
std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder);

// Lock-file mutexes (lock_file_mutex.cpp). `directory` empty: the default lock directory. `waitClock`
// measures Lock's waits; null: the real monotonic clock.
std::unique_ptr<NamedMutex> OpenLockFileMutex(const std::string& directory, const std::string& name,
                                              Clock* waitClock = nullptr);
// The default lock directory: /run/lock/vantrel when /run/lock is writable, else /tmp/vantrel-locks-<uid>.
std::string DefaultLockDirectory();

// Local time in the zone `timeZone` (a TZ text; empty: the zone the process started with) (local_time.cpp).
// The process's TZ is switched, under one lock, only when a call asks for another zone than the last.
bool LocalTime(const std::string& timeZone, std::time_t t, std::tm& out);
long UtcOffsetSeconds(const std::string& timeZone, std::time_t t);
std::time_t MakeLocalTime(const std::string& timeZone, std::tm& local);
bool UtcTime(std::time_t t, std::tm& out);

}  // namespace posix
}  // namespace platform
}  // namespace VTL
