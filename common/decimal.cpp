#include "common/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <system_error>

#include "common/text.h"

namespace VTL {

bool PlainDecimal(const char* begin, const char* end, double& number)
{
    const char* p = begin;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* const digits = p;  // from_chars takes a minus but no plus
    bool mantissa = false;
    std::uint64_t whole = 0;
    while (p != end && *p >= '0' && *p <= '9') whole = whole * 10 + static_cast<unsigned>(*p++ - '0'), mantissa = true;
    if (p == end && mantissa && end - digits <= 15) {
        // A whole number of up to 15 digits (as most values, periods and thresholds are) is below 2^53,
        // so its double is exact: the correctly rounded conversion gives the same, sign of a zero too.
        const double value = static_cast<double>(whole);
        number = *begin == '-' ? -value : value;
        return true;
    }
    if (p != end && *p == '.') {
        ++p;
        while (p != end && *p >= '0' && *p <= '9') ++p, mantissa = true;
    }
    if (!mantissa) return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) ++p;
        bool exponent = false;
        while (p != end && *p >= '0' && *p <= '9') ++p, exponent = true;
        if (!exponent) return false;
    }
    if (p != end) return false;
    double value = 0;
    const char* const from = (begin != digits && *begin == '-') ? begin : digits;
    const std::from_chars_result r = std::from_chars(from, end, value, std::chars_format::general);
    // Out of range (overflow, or underflow that stream extraction would round) and anything not read to
    // the end take the general path.
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(value)) return false;
    number = value;
    return true;
}

bool TrimmedPlainDecimal(const char* begin, const char* end, double& number)
{
    const std::string_view text = TrimAsciiSpace(std::string_view(begin, static_cast<std::size_t>(end - begin)));
    return PlainDecimal(text.data(), text.data() + text.size(), number);
}

}  // namespace VTL
