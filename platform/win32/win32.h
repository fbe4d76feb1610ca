// The Win32 parts of the system Env (platform/win32/env.cpp), one file each, on the wide-character API:
// UTF-8 inside the engine, UTF-16 at the system's boundary (wide.h). Internal to platform/win32/.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/env.h"

namespace VTL {
namespace platform {
namespace win32 {

// Files (filesystem.cpp): the members of Env of the same names. ReadFile leaves errno as Env says.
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

// Folder watch on ReadDirectoryChangesW (folder_watch.cpp).
std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder);

// Named mutexes on CreateMutexW (named_mutex.cpp). `directory` empty: the name as given, shared with every
// writer of this machine; else a namespace of its own named after the folder (which must exist or be
// creatable one level). `waitClock` measures Lock's waits; null: the system's wait.
std::unique_ptr<NamedMutex> OpenKernelMutex(const std::string& directory, const std::string& name,
                                            Clock* waitClock = nullptr);
// The name of the kernel object a mutex of `name` has with `directory` (as above).
std::string KernelMutexName(const std::string& directory, const std::string& name);

// Local time (local_time.cpp) in the zone `timeZone`: a POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"), or
// empty for the TZ variable the process started with, or else the system's own time-zone data.
bool LocalTime(const std::string& timeZone, std::time_t t, std::tm& out);
long UtcOffsetSeconds(const std::string& timeZone, std::time_t t);
std::time_t MakeLocalTime(const std::string& timeZone, std::tm& local);
bool UtcTime(std::time_t t, std::tm& out);

// The system's debugger output, OutputDebugStringW (debugger.cpp).
void WriteToDebugger(const std::string& text);

// The system's registry (registry.cpp): the 64-bit view, through RegCreateKeyExW and its kin.
// `readOnly`: every change refused, nothing created (OpenSystemRegistry in platform/registry.h).
std::unique_ptr<Registry> NewSystemRegistry(bool readOnly);

}  // namespace win32
}  // namespace platform
}  // namespace VTL
