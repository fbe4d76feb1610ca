// What every operating system's Env (platform/<os>/env.cpp) takes when its settings name none: the
// process's registry and clock, and the settings' drive map with its letters in upper case (the form
// NativePath looks them up in). Internal to the platform layer. Thread-safe.
#pragma once

#include "platform/env.h"

namespace VTL {
namespace platform {

// An in-memory hive, created on first use and kept for the life of the process, so that engine objects
// destroyed late can still close their keys.
Registry& ProcessRegistry();
// The system's monotonic clock, kept for the life of the process.
Clock& ProcessClock();
// `settings` with the drive map's letters in upper case.
SystemEnvSettings NormalisedSettings(const SystemEnvSettings& settings);

}  // namespace platform
}  // namespace VTL
