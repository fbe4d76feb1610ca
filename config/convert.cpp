#include "config/convert.h"


#include <boost/tokenizer.hpp>

#include "common/decimal.h"

namespace XML {

namespace detail {

bool PlainDecimal(const std::string& text, double& number)
{
    return VTL::PlainDecimal(text.data(), text.data() + text.size(), number);
}

}  // namespace detail

std::vector<std::string> SplitList(const std::string& value)
{
    typedef boost::tokenizer<boost::escaped_list_separator<char>> Tokenizer;
    const Tokenizer tokens(value, boost::escaped_list_separator<char>('\\', ',', '"'));
    return std::vector<std::string>(tokens.begin(), tokens.end());
}

}  // namespace XML
