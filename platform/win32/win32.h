// The Win32 folder's parts of the system Env (platform/system_env.h declares them) and what they share
// beyond it, on the wide-character API: UTF-8 inside the engine, UTF-16 at the system's boundary
// (wide.h). Every file of the folder includes <windows.h> through it. Internal to platform/win32/.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/system_env.h"

namespace VTL {
namespace platform {
namespace os {

// The system's types, not the engine registry's of the same names (platform/registry.h).
using ::BYTE;
using ::DWORD;

// Named mutexes on CreateMutexW (named_mutex.cpp). `directory` empty: the name as given, shared with every
// writer of this machine; else a namespace of its own named after the folder (which must exist or be
// creatable one level). `waitClock` measures Lock's waits; null: the system's wait.
std::unique_ptr<NamedMutex> OpenKernelMutex(const std::string& directory, const std::string& name,
                                            Clock* waitClock = nullptr);
// The name of the kernel object a mutex of `name` has with `directory` (as above).
std::string KernelMutexName(const std::string& directory, const std::string& name);

// The system's registry (registry.cpp): the 64-bit view, through RegCreateKeyExW and its kin.
// `readOnly`: every change refused, nothing created (OpenSystemRegistry in platform/registry.h).
std::unique_ptr<Registry> NewSystemRegistry(bool readOnly);

}  // namespace os
}  // namespace platform
}  // namespace VTL
