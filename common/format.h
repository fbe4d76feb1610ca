// printf-style formatting into a std::string of whatever length the result needs.
#pragma once

#include <cstdarg>
#include <string>

#include "common/printf_format.h"

namespace VTL {

std::string Format(const char* format, ...) VTL_PRINTF_FORMAT(1, 2);
std::string FormatV(const char* format, va_list args) VTL_PRINTF_FORMAT(1, 0);

}  // namespace VTL
