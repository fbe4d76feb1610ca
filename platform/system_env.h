// The system Env, portable part: platform/system_env.cpp builds Env::Default() and NewSystemEnv() from
// the parts declared here, which the operating system's folder (platform/<os>/, the one CMake picks)
// defines in namespace os, one file per part. Internal to the platform layer.
//
// Threads: every part may be called from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/env.h"

namespace VTL {
namespace platform {

// The defaults of the system Env that need no system call. An in-memory hive, created on first use and
// kept for the life of the process, so that engine objects destroyed late can still close their keys.
Registry& ProcessRegistry();
// The system's monotonic clock, kept for the life of the process.
Clock& ProcessClock();
// `settings` with the drive map's letters in upper case (the form NativePath looks them up in).
SystemEnvSettings NormalisedSettings(const SystemEnvSettings& settings);

namespace os {

// Paths (env.cpp): `path` of the original platform as this system's path, through the drive map.
bool NativePath(const DriveMap& drives, const std::string& path, std::string& native);

// Files (filesystem.cpp): the members of Env of the same names.
bool Stat(const std::string& path, FileStatus& status);
// (ReadFile is OpenSequentialFile read to its end.)
std::unique_ptr<SequentialFile> OpenSequentialFile(const std::string& path);
bool AppendFile(const std::string& path, const std::string& data);
bool WriteFile(const std::string& path, const std::string& data);
bool RenameFile(const std::string& from, const std::string& to);
bool RemoveFile(const std::string& path);
bool MakeDirectory(const std::string& path);
bool IsWritable(const std::string& path);
bool FreeBytes(const std::string& path, std::uint64_t& bytes);
std::string ComputerName();

// The folder watch of the system (folder_watch.cpp).
std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder);

// A machine-wide named mutex (env.cpp, on the system's kind of mutex). `directory`: the settings' lock
// directory (SystemEnvSettings::lockDirectory).
std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& directory, const std::string& name);

// Local time (local_time.cpp) in the zone `timeZone` (a TZ text; empty: the zone the process started
// with, or the system's own).
bool LocalTime(const std::string& timeZone, std::time_t t, std::tm& out);
long UtcOffsetSeconds(const std::string& timeZone, std::time_t t);
std::time_t MakeLocalTime(const std::string& timeZone, std::tm& local);
bool UtcTime(std::time_t t, std::tm& out);

// The registry when the settings name none (env.cpp).
Registry& SystemRegistry();
// The system's debugger output, where the settings give no sink (nothing where the system has none).
void WriteToDebugger(const std::string& text);

}  // namespace os
}  // namespace platform
}  // namespace VTL
