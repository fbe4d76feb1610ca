// Test support that needs the operating system, implemented by the OS folder's testing/: a file's times
// set to the nanosecond (Windows keeps 100 ns, so a finer time is rounded down there), and whether a
// Windows program runs under Wine. Linked into every test program; tests only.
#pragma once

#include <cstdint>
#include <string>

namespace VTL {
namespace testing {

// True when this Windows program runs under Wine (always false elsewhere): for the few tests of what
// Wine does not do as Windows does, which say so where they are skipped.
bool RunningUnderWine();

// Sets the file's access and modification times to `seconds` since 1970 plus `nanoseconds`.
bool SetFileTimes(const std::string& path, std::int64_t seconds, long nanoseconds);

}  // namespace testing
}  // namespace VTL
