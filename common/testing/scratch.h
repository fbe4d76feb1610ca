// Test support that works alike on every platform: a fresh scratch folder under the system's temporary
// folder, and a file's modification time set to the nanosecond (Windows keeps 100 ns, so a time given
// finer than that is rounded down there). Linked into every test program; tests only.
#pragma once

#include <cstdint>
#include <string>

namespace VTL {
namespace testing {

// Creates a new folder "<temp>/<prefix>-<random>" and answers its path (empty when none could be made).
std::string MakeScratchDir(const std::string& prefix);

// True when this Windows program runs under Wine (always false elsewhere): for the few tests of what
// Wine does not do as Windows does, which say so where they are skipped.
bool RunningUnderWine();

// Sets the file's access and modification times to `seconds` since 1970 plus `nanoseconds`.
bool SetFileTimes(const std::string& path, std::int64_t seconds, long nanoseconds);

}  // namespace testing
}  // namespace VTL
