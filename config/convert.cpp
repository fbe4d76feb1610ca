#include "config/convert.h"

#include <charconv>
#include <cmath>

#include <boost/tokenizer.hpp>

namespace XML {

namespace detail {

bool PlainDecimal(const std::string& text, double& number)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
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

}  // namespace detail

std::vector<std::string> SplitList(const std::string& value)
{
    typedef boost::tokenizer<boost::escaped_list_separator<char>> Tokenizer;
    const Tokenizer tokens(value, boost::escaped_list_separator<char>('\\', ',', '"'));
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

}  // namespace XML
