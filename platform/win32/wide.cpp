/*
 * Each conversion asks the Win32 converter twice, first with no buffer to learn the length, then
 * into a string of exactly that size; explicit lengths keep terminators out of the count and let
 * embedded zeros through.
 */
#include "platform/win32/wide.h"

#include <windows.h>

namespace VTL {
namespace platform {
namespace os {

std::wstring Widen(const std::string& utf8)
{
    if (utf8.empty()) return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    // Counts UTF-16 units, not characters: the euro sign's three bytes give 1, a four-byte
    // sequence gives 2 (a surrogate pair).
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::string Narrow(const wchar_t* utf16, std::size_t length)
{
    if (length == 0) return std::string();
    const int len = static_cast<int>(length);
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, utf16, len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, utf16, len, &out[0], n, nullptr, nullptr);
    return out;
}

bool WidenExact(const char* utf8, std::size_t length, std::wstring& out)
{
    // The converter rejects a zero length by returning 0, which the check below would take for
    // invalid UTF-8.
    if (length == 0) {
        out.clear();
        return true;
    }
    const int len = static_cast<int>(length);
    const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, len, nullptr, 0);
    if (n <= 0) return false;
    // Filled apart from the caller's string and swapped in only after the second call succeeds, so
    // a failure leaves `out` untouched.
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, len, &w[0], n) != n) return false;
    out.swap(w);
    return true;
}

std::string Narrow(const std::wstring& utf16) { return Narrow(utf16.data(), utf16.size()); }

std::wstring WidePath(const std::string& path)
{
    std::wstring w = Widen(path);
    for (wchar_t& c : w) {
        if (c == L'/') c = L'\\';
    }
    return w;
}

}  // namespace os
}  // namespace platform
}  // namespace VTL
