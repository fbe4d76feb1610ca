// Plain decimal numbers ([+-]digits[.digits][e[+-]digits], a digit before any exponent) converted
// exactly as stream extraction converts them in the "C" locale (correctly rounded), without building a
// stream. Callers take the stream for every text this refuses. Stateless and thread-safe.
#pragma once

namespace VTL {

// True with the number when [begin, end) is a plain decimal number, all of it, whose value is finite and
// not rounded by underflow; false for every other text, which then takes the general path.
bool PlainDecimal(const char* begin, const char* end, double& number);

// The same for the text between the white space a stream skips (" \t\n\v\f\r") at either end.
bool TrimmedPlainDecimal(const char* begin, const char* end, double& number);

}  // namespace VTL
