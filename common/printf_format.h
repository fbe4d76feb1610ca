// VTL_PRINTF_FORMAT(f, a): marks a function whose parameter f is a printf format and whose arguments start
// at parameter a (0: a va_list), so that the compiler checks every call. Compilers without the check get
// nothing. The one place that knows how each compiler spells it.
#pragma once

#if defined(__MINGW32__)
// MinGW's own printf family, not the system runtime's, formats the engine's text.
#define VTL_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__) || defined(__clang__)
#define VTL_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define VTL_PRINTF_FORMAT(f, a)
#endif
