#include "cli/json.h"

#include <cmath>
#include <cstdio>

namespace VTL {
namespace cli {

std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

void JsonObject::Key(const std::string& key)
{
    if (!m_body.empty()) m_body += ",";
    m_body += JsonString(key) + ":";
}

JsonObject& JsonObject::Add(const std::string& key, const std::string& value)
{
    Key(key);
    m_body += JsonString(value);
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, const char* value) { return Add(key, std::string(value)); }

JsonObject& JsonObject::Add(const std::string& key, bool value)
{
    Key(key);
    m_body += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, int value)
{
    Key(key);
    m_body += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, unsigned value)
{
    Key(key);
    m_body += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(const std::string& key, double value)
{
    Key(key);
    if (!std::isfinite(value)) {
        m_body += "null";
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", value);
        m_body += buf;
    }
    return *this;
}

JsonObject& JsonObject::AddNull(const std::string& key)
{
    Key(key);
    m_body += "null";
    return *this;
}

JsonObject& JsonObject::AddRaw(const std::string& key, const std::string& json)
{
    Key(key);
    m_body += json;
    return *this;
}

std::string JsonArray(const std::vector<std::string>& values)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ",";
        out += values[i];
    }
    return out + "]";
}

}  // namespace cli
}  // namespace VTL
