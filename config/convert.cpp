#include "config/convert.h"

#include <charconv>
#include <cstdint>
#include <system_error>

#include <boost/tokenizer.hpp>

#include "common/decimal.h"
#include "common/text.h"

namespace XML {

namespace detail {

bool PlainDecimal(const std::string& text, double& number)
{
    return VTL::PlainDecimal(text.data(), text.data() + text.size(), number);
}

}  // namespace detail

double DecimalCast(std::string_view value)
{
    const std::string_view text = VTL::TrimAsciiSpace(value);
    // A whole number of up to 15 digits (as most periods and thresholds are) is below 2^53, so its
    // double is exact: the correctly rounded conversion gives the same, sign of a zero included.
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    if (p != end && end - p <= 15) {
        std::uint64_t whole = 0;
        const char* q = p;
        for (; q != end && *q >= '0' && *q <= '9'; ++q) whole = whole * 10 + static_cast<unsigned>(*q - '0');
        if (q == end) {
            const double number = static_cast<double>(whole);
            return negative ? -number : number;
        }
    }
    double number = 0;
    if (VTL::PlainDecimal(text.data(), end, number)) return number;
    return LexicalCast<double>(std::string(value));
}

unsigned int UnsignedCast(std::string_view value)
{
    const std::string_view trimmed = VTL::TrimAsciiSpace(value);
    const char* const begin = trimmed.data();
    const char* const end = begin + trimmed.size();
    bool digits = begin != end;
    for (const char* p = begin; p != end && digits; ++p) digits = *p >= '0' && *p <= '9';
    if (digits) {
        unsigned int number = 0;
        const std::from_chars_result r = std::from_chars(begin, end, number);
        if (r.ec == std::errc() && r.ptr == end) return number;
    }
    // Signs, numbers out of range and every other text take the stream's path.
    return LexicalCast<unsigned int>(std::string(value));
}

std::vector<std::string> SplitList(const std::string& value)
{
    typedef boost::tokenizer<boost::escaped_list_separator<char>> Tokenizer;
    const Tokenizer tokens(value, boost::escaped_list_separator<char>('\\', ',', '"'));
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

}  // namespace XML
