// A small JSON builder for the command's machine-readable output. Builds one value at a time into a
// string; strings are escaped as JSON requires (UTF-8 passes through, control characters as \uXXXX).
// Not thread-safe; each output line has its own builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VTL {
namespace cli {

std::string JsonString(const std::string& text);

class JsonObject {
public:
    JsonObject& Add(const std::string& key, const std::string& value);
    JsonObject& Add(const std::string& key, const char* value);
    JsonObject& Add(const std::string& key, bool value);
    JsonObject& Add(const std::string& key, int value);
    JsonObject& Add(const std::string& key, unsigned value);
    JsonObject& Add(const std::string& key, double value);
    JsonObject& AddNull(const std::string& key);
    // `json` is already a JSON value (an object or an array).
    JsonObject& AddRaw(const std::string& key, const std::string& json);
    std::string Str() const { return "{" + m_body + "}"; }

private:
    void Key(const std::string& key);
    std::string m_body;
};

// An array of values that are already JSON.
std::string JsonArray(const std::vector<std::string>& values);

}  // namespace cli
}  // namespace VTL
