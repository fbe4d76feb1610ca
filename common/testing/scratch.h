// Test support that works alike on every platform: a fresh scratch folder under the system's temporary
// folder. Linked into every test program; tests only. What needs the operating system (file times, Wine)
// is in platform/testing/file_times.h.
#pragma once

#include <string>


namespace VTL {
namespace testing {

// Creates a new folder "<temp>/<prefix>-<random>" and answers its path (empty when none could be made).
std::string MakeScratchDir(const std::string& prefix);

}  // namespace testing
}  // namespace VTL
