#include "platform/win32/win32.h"

#include "platform/win32/wide.h"

namespace VTL {
namespace platform {
namespace os {

void WriteToDebugger(const std::string& text)
{
    // Also when no debugger is attached: a system-wide listener (a debug viewer) may be collecting it.
    ::OutputDebugStringW(Widen(text).c_str());
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
