/*
 * Turns configuration text into numbers and list items. The two in-place casts trim a view and try
 * a direct conversion first. Whatever that does not take goes to LexicalCast as an untrimmed copy,
 * so the exceptions for bad numbers come from there alone. SplitList leaves the syntax to Boost's
 * tokenizer and copies the items out.
 */
#include "config/convert.h"

#include <charconv>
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
    double number = 0;
    if (VTL::PlainDecimal(text.data(), text.data() + text.size(), number)) return number;
    return LexicalCast<double>(std::string(value));
}

unsigned int UnsignedCast(std::string_view value)
{
    const std::string_view trimmed = VTL::TrimAsciiSpace(value);
    const char* const begin = trimmed.data();
    const char* const end = begin + trimmed.size();
    // An empty or blank text starts as false, so it reaches LexicalCast and is refused there.
    bool digits = begin != end;
    for (const char* p = begin; p != end && digits; ++p) digits = *p >= '0' && *p <= '9';
    if (digits) {
        unsigned int number = 0;
        const std::from_chars_result r = std::from_chars(begin, end, number);
        // With a 32-bit unsigned int, 4294967295 returns here, while 4294967296 passes the digit
        // test but sets r.ec and falls through.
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
