// Conversions of configuration values: attribute values and element texts to numbers and words, and the
// splitting of comma-separated list values. Stateless and thread-safe.
#pragma once

#include <cmath>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <boost/lexical_cast.hpp>

#include "common/text.h"

namespace XML {

// White space that may surround a converted value: what stream extraction skips in the "C" locale.
inline std::string TrimConversionSpace(const std::string& value) { return VTL::Trim(value, " \t\n\v\f\r"); }

// boost::lexical_cast<T>, except that white space around the value is allowed (this Boost refuses it,
// the configuration format allows it). Everything else behaves and throws as lexical_cast does:
// boost::bad_lexical_cast for an empty or blank value, or anything left after the value.
template <class T>
T LexicalCast(const std::string& value)
{
    return boost::lexical_cast<T>(TrimConversionSpace(value));
}

namespace detail {
// The plain decimal numbers ([+-]digits[.digits][e[+-]digits], a digit before any exponent), converted
// exactly as stream extraction converts them (correctly rounded). False for every other text, finite or
// not, which then takes the general path.
bool PlainDecimal(const std::string& text, double& number);
}  // namespace detail

// Numbers are decimal: this Boost also reads the words "nan", "inf" and "infinity" (any case), which
// stream extraction refuses; a period or threshold written so is refused like any other bad number.
// The common plain numbers skip the stream that lexical_cast builds, with the same result.
template <>
inline double LexicalCast<double>(const std::string& value)
{
    const std::string text = TrimConversionSpace(value);
    double number = 0;
    if (detail::PlainDecimal(text, number)) return number;
    number = boost::lexical_cast<double>(text);
    if (!std::isfinite(number)) throw boost::bad_lexical_cast(typeid(std::string), typeid(double));
    return number;
}

// LexicalCast<double> and LexicalCast<unsigned int> of a value in place: the same values and the same
// refusals, without copying the value. Plain numbers (decimal digits for the unsigned one) convert
// directly; every other text takes LexicalCast's path.
double DecimalCast(std::string_view value);
unsigned int UnsignedCast(std::string_view value);

// Splits a list value with boost::tokenizer over boost::escaped_list_separator<char> (escape '\',
// separator ',', quote '"'). Items keep their white space. An empty value gives no items; a trailing
// comma gives a last, empty item. A bad escape throws boost::escaped_list_error ("unknown escape
// sequence", "cannot end with escape").
std::vector<std::string> SplitList(const std::string& value);

}  // namespace XML
