#include "model/test.h"

namespace VTL {

// A value handed over in a form the class does not judge fails.
bool Test::ApplyString(const std::string&) const { return false; }
bool Test::ApplyInteger(int) const { return false; }
bool Test::ApplyNumber(double) const { return false; }

std::optional<bool> ApplyToNumber(const Test& test, double number, int integer)
{
    const auto none = [](const Test&) { return std::optional<bool>(); };
    return ApplyByType(
        test, [&](const Test& t) { return std::optional<bool>(t.ApplyNumber(number)); },
        [&](const Test& t) { return std::optional<bool>(t.ApplyInteger(integer)); }, none, none);
}

}  // namespace VTL
