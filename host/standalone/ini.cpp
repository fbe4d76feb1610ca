/*
 * Turns settings text into sections and entries, and reads typed values out of strings.
 * LoadIniFile reads a file and hands its text to ParseIni, which goes line by line and stops at
 * the first bad one; both word their errors through IniError. The typed readers and
 * UnescapeIniText are separate steps for the caller, as ParseIni stores values as text with
 * escapes untouched.
 */
#include "host/standalone/ini.h"
#include "common/text.h"
#include "platform/env.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace VTL {
namespace standalone {

namespace {

}  // namespace

std::string IniError(const std::string& path, int line, const std::string& message)
{
    std::ostringstream out;
    out << path;
    if (line > 0) out << ':' << line;
    out << ": " << message;
    return out.str();
}

bool ParseIni(const std::string& text, const std::string& path, IniDocument& document, std::string& error)
{
    // Filled locally and moved out only on success, so a failed parse leaves the caller's document
    // as it was.
    IniDocument doc;
    doc.path = path;
    // Entries go to sections.back(), so a section must exist before the first line is read.
    doc.sections.emplace_back();  // the unnamed section; dropped at the end when empty
    std::string::size_type pos = 0;
    int lineNumber = 0;
    // A UTF-8 byte-order mark, as some editors write one.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    // A text ending in a newline gives one last empty line at pos == size(), which is skipped; pos
    // then becomes size() + 1 and ends the loop.
    while (pos <= text.size()) {
        std::string::size_type end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        ++lineNumber;
        pos = end + 1;
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A lone '[' fails here too, so size() - 2 below cannot wrap.
            if (line.back() != ']') {
                error = IniError(path, lineNumber, "a section header must end with ']'");
                return false;
            }
            IniSection section;
            section.name = Trim(line.substr(1, line.size() - 2));
            section.line = lineNumber;
            doc.sections.push_back(section);
            continue;
        }
        // Only the first '=' splits: "a = b=c" gives key "a" and value "b=c".
        std::string::size_type eq = line.find('=');
        if (eq == std::string::npos) {
            error = IniError(path, lineNumber, "expected 'key = value', '[section]' or a comment, found '" + line + "'");
            return false;
        }
        IniEntry entry;
        entry.key = Trim(line.substr(0, eq));
        entry.value = Trim(line.substr(eq + 1));
        entry.line = lineNumber;
        if (entry.key.empty()) {
            error = IniError(path, lineNumber, "an entry needs a key before '='");
            return false;
        }
        // The size test keeps a single quote character from counting as both ends. Quotes go after
        // trimming, so blanks inside them survive.
        if (entry.value.size() >= 2 && entry.value.front() == '"' && entry.value.back() == '"')
            entry.value = entry.value.substr(1, entry.value.size() - 2);
        doc.sections.back().entries.push_back(entry);
    }
    if (doc.sections.front().entries.empty()) doc.sections.erase(doc.sections.begin());
    document = std::move(doc);
    return true;
}

bool LoadIniFile(const std::string& path, IniDocument& document, std::string& error)
{
    std::string text;
    // The setup folder is this machine's, whatever Env the engine was given.
    if (!platform::Env::Default().ReadFile(path, text)) {
        error = IniError(path, 0, "cannot be read");
        return false;
    }
    return ParseIni(text, path, document, error);
}

bool ParseIniBool(const std::string& value, bool& out)
{
    const std::string v = AsciiLower(Trim(value));
    if (v == "true" || v == "yes" || v == "on" || v == "1") {
        out = true;
        return true;
    }
    if (v == "false" || v == "no" || v == "off" || v == "0") {
        out = false;
        return true;
    }
    return false;
}

bool ParseIniInt(const std::string& value, int& out)
{
    const std::string v = Trim(value);
    if (v.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error must be
    // reset first.
    errno = 0;
    long n = std::strtol(v.c_str(), &end, 10);
    // The end test rejects "12x" and "abc"; the explicit range matters where long is wider than 32
    // bits.
    if (errno != 0 || *end != '\0' || n < -2147483647L - 1 || n > 2147483647L) return false;
    out = static_cast<int>(n);
    return true;
}

bool ParseIniDouble(const std::string& value, double& out)
{
    const std::string v = Trim(value);
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(v.c_str(), &end);
    // strtod accepts "inf" and "nan" without an error, so they are turned away by isfinite.
    if (errno != 0 || *end != '\0' || !std::isfinite(d)) return false;
    out = d;
    return true;
}

std::string UnescapeIniText(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (std::string::size_type i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            char n = value[i + 1];
            if (n == 'n') { out += '\n'; ++i; continue; }
            if (n == 'r') { out += '\r'; ++i; continue; }
            if (n == 't') { out += '\t'; ++i; continue; }
            // Both backslashes are consumed together, so an escaped backslash followed by n yields
            // a backslash and an n, not a newline.
            if (n == '\\') { out += '\\'; ++i; continue; }
        }
        out += c;
    }
    return out;
}

}  // namespace standalone
}  // namespace VTL
