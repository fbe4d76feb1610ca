// UTF-8 inside the engine, UTF-16 at the Win32 boundary: the two conversions, and a Win32 path from an
// engine path (slashes become backslashes; nothing else changes, drive letters stay as they are).
// Invalid UTF-8 converts with replacement characters rather than failing. Thread-safe.
#pragma once

#include <string>

namespace VTL {
namespace platform {
namespace os {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
std::string Narrow(const wchar_t* utf16, std::size_t length);
std::wstring WidePath(const std::string& path);
// `length` bytes of UTF-8 (zero bytes included, each a zero character) as UTF-16; false, `out` unchanged,
// when they are not UTF-8. For data that must not change on its way, where a replacement would.
bool WidenExact(const char* utf8, std::size_t length, std::wstring& out);

}  // namespace os
}  // namespace platform
}  // namespace VTL
