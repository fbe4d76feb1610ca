#include "cli/json.h"

#include <cmath>

namespace VTL {
namespace cli {

std::string JsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json JsonNumber(double value)
{
    if (!std::isfinite(value)) return Json();
    // Whole numbers within the exact range of a double print as integers.
    if (std::floor(value) == value && std::fabs(value) < 9007199254740992.0) return static_cast<long long>(value);
    return value;
}

}  // namespace cli
}  // namespace VTL
