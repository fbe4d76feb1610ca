// The command's machine-readable output: nlohmann-json values that keep their keys in the order they
// were added (readers see "time", "event", "text" first), written compactly on one line.
// Not thread-safe; each output line has its own value.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace VTL {
namespace cli {

using Json = nlohmann::ordered_json;

// The value as one line of JSON. Bytes that are not UTF-8 (a trace line read from a file in another
// encoding) become U+FFFD rather than making the line unreadable.
std::string JsonText(const Json& value);

// A number as the command writes it: a whole number without a fraction ("period": 2), anything that is
// not finite as null.
Json JsonNumber(double value);

}  // namespace cli
}  // namespace VTL
