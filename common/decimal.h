// Plain decimal numbers ([+-]digits[.digits][e[+-]digits], a digit before any exponent) converted
// exactly as stream extraction converts them in the "C" locale (correctly rounded), without building a
// stream. Callers take the stream for every text this refuses. And the leading number of a text as
// strtod reads it, by the least work for a plain one. Stateless and thread-safe.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

namespace VTL {

// True with the number when [begin, end) is a plain decimal number, all of it, whose value is finite and
// not rounded by underflow; false for every other text, which then takes the general path.
bool PlainDecimal(const char* begin, const char* end, double& number);

// The same for the text between the white space a stream skips (" \t\n\v\f\r") at either end.
bool TrimmedPlainDecimal(const char* begin, const char* end, double& number);

// The number `text` starts with, as std::strtod reads it (white space skipped, the longest number
// prefix taken, 0 when there is none, an infinity on overflow). A text that is a finite number whole
// converts with std::from_chars in one pass, to the same correctly rounded number, read with a point
// whatever the locale; from_chars refuses every other text (a '+', white space, hex, text after the
// number, a range error), and those, infinities and NaNs take strtod. Inline: the target-registry check
// reads an entry with it at every evaluation, and the benchmarks' floors read theirs with it.
inline double LeadingNumber(std::string_view text)
{
    double number = 0;
    const char* const end = text.data() + text.size();
    const std::from_chars_result r = std::from_chars(text.data(), end, number);
    if (r.ec == std::errc() && r.ptr == end && std::isfinite(number)) return number;
    return std::strtod(std::string(text).c_str(), nullptr);
}

}  // namespace VTL
