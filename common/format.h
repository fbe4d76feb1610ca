// printf-style formatting into a std::string of whatever length the result needs.
#pragma once

#include <cstdarg>
#include <string>

// The format checks of the printf family the engine is built with: on Windows the C99 one (%zu, %lld),
// not the old C runtime's that the compiler assumes there by default.
#if defined(__MINGW32__)
#define VTL_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define VTL_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

namespace VTL {

std::string Format(const char* format, ...) VTL_PRINTF_FORMAT(1, 2);
std::string FormatV(const char* format, va_list args) VTL_PRINTF_FORMAT(1, 0);

}  // namespace VTL
