#include "platform/win32/win32.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace VTL {
namespace platform {
namespace win32 {

// The system's types, not the engine registry's of the same names.
using ::BYTE;
using ::DWORD;

void WriteToDebugger(const std::string& text)
{
    // Also when no debugger is attached: a system-wide listener (a debug viewer) may be collecting it.
    ::OutputDebugStringW(Widen(text).c_str());
}

}  // namespace win32
}  // namespace platform
}  // namespace VTL
