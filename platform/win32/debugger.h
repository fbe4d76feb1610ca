// The system's debugger output (OutputDebugStringW): what a debugger attached to the process shows.
// Thread-safe.
#pragma once

#include <string>

namespace VTL {
namespace platform {
namespace win32 {

void WriteToDebugger(const std::string& text);

}  // namespace win32
}  // namespace platform
}  // namespace VTL
