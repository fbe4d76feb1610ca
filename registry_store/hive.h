// The registry store: SQLite hives behind the Registry interface (platform/registry.h), in memory or in a
// file. On POSIX the system Env's registry is a hive (an in-memory one unless a host installs a file).
#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace VTL {
namespace platform {

// A new, empty in-memory hive.
std::unique_ptr<Registry> CreateMemoryHive();
// Opens a hive file, creating it when missing (unless readOnly). A file the process may not write opens
// read-only. Several processes may share one file; every change is a transaction that a kill cannot
// tear. On failure answers null and, when `error` is given, says why.
std::unique_ptr<Registry> OpenHiveFile(const std::string& path, bool readOnly, std::string* error);

}  // namespace platform
}  // namespace VTL
