#include "common/decimal.h"

#include <charconv>
#include <cmath>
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
    while (p != end && *p >= '0' && *p <= '9') ++p, mantissa = true;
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
