/*
 * Formats in at most two passes: the first fills a stack buffer and yields the full length, the
 * second fills a heap buffer of that size if the first was too small.
 */
#include "common/format.h"

#include <cstdio>
#include <vector>

namespace VTL {

std::string FormatV(const char* format, va_list args)
{
    char small[256];
    // vsnprintf uses up the list it is given, so the first pass takes a copy and leaves args for
    // the second.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // n leaves out the terminator: 255 characters still fit, 256 do not.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = FormatV(format, args);
    va_end(args);
    return s;
}

}  // namespace VTL
