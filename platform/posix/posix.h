// The POSIX folder's parts of the system Env (platform/system_env.h declares them) and what they share
// beyond it. Internal to platform/posix/.
#pragma once

#include <memory>
#include <string>

#include "platform/system_env.h"

namespace VTL {
namespace platform {
namespace os {

// Lock-file mutexes (lock_file_mutex.cpp). `directory` empty: the default lock directory. `waitClock`
// measures Lock's waits; null: the real monotonic clock.
std::unique_ptr<NamedMutex> OpenLockFileMutex(const std::string& directory, const std::string& name,
                                              Clock* waitClock = nullptr);
// The default lock directory: /run/lock/vantrel when /run/lock is writable, else /tmp/vantrel-locks-<uid>.
std::string DefaultLockDirectory();

}  // namespace os
}  // namespace platform
}  // namespace VTL
