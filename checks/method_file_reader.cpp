/*
 * Finds method files through the registry, takes the time and date lines out of one section of
 * such a file and turns the joined text into a time_t. Both registry lookups go through
 * ReadConfigurationValue, which opens the key anew on each call. The calibration and tune readers
 * choose markers and a separator and leave the scan to ReadFileRecord. A caller then hands the
 * record to ParseRecordTime, after looking at both the returned bool and whether the record is
 * empty.
 */
#include "checks/method_file_reader.h"

#include <cctype>
#include <climits>
#include <stdexcept>
#include <vector>

#include "checks/registry_edit.h"
#include "common/trace.h"
#include "host/services.h"
#include "platform/env.h"
#include "common/path.h"
#include "platform/registry.h"

namespace VTL {

namespace {

const char kConfigurationKey[] = "Software\\Brevant\\Trevolt\\Configuration";
const platform::REGSAM kConfigurationAccess = 0x2001F;

// Reads one value of the method files' key.
std::string ReadConfigurationValue(const std::string& valueName)
{
    CRegistryEdit key;
    if (!key.Open(platform::kRootLocalMachine, MethodFilesKeyPath(), kConfigurationAccess))
        throw std::runtime_error("Failed to open registry key");
    std::string value;
    // A missing value is no error, unlike a key that cannot be opened. Clearing keeps out anything
    // a failed read may have left.
    if (!key.ReadValue(valueName, value)) value.clear();
    return value;  // the key closes with `key`
}

// The file's lines without their ends: split at LF, one CR before it dropped. A last line without LF
// counts; the empty text after a final LF does not.
std::vector<std::string> SplitLines(const std::string& contents)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < contents.size()) {
        std::string::size_type end = contents.find('\n', start);
        const bool last = end == std::string::npos;
        if (last) end = contents.size();
        // "a\r\n\nb" gives "a", "" and "b". Empty lines inside the text are kept because an empty
        // start marker looks for one.
        std::string line = contents.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = last ? end : end + 1;
    }
    return lines;
}

// Matches anywhere in the line, so "OldTime=1" has the key "Time". An empty key is found in every
// line.
bool Contains(const std::string& line, const std::string& key) { return line.find(key) != std::string::npos; }

// The text after the first `separator`, or the whole line when it has none.
std::string After(const std::string& line, const std::string& separator)
{
    const std::string::size_type at = line.find(separator);
    return at == std::string::npos ? line : line.substr(at + separator.size());
}

// One "%d" of the C library's scanner, with a defined result: white space skipped, an optional sign,
// at least one digit, and no value beyond int.
bool ScanInt(const std::string& text, std::string::size_type& pos, int& value)
{
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
    long long v = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        v = v * 10 + (text[pos++] - '0');
        // Stops before `v` can overflow on a long run of digits. One above INT_MAX still gets
        // through here because -2147483648 is a valid int; the check after the sign rejects the
        // positive one.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    value = static_cast<int>(v);
    return true;
}

// Skips no white space, so "6/ 5" scans but "6 /5" does not.
bool ScanLiteral(const std::string& text, std::string::size_type& pos, const char* literal)
{
    for (; *literal; ++literal, ++pos)
        if (pos >= text.size() || text[pos] != *literal) return false;
    return true;
}

}  // namespace

std::string MethodFilesKeyPath()
{
    std::string path = kConfigurationKey;
    // The light scheme alone decides the key; the role in ReadMethodFile's value name needs
    // security enabled as well. With role 2 and both on, the name starts "Type of analysis:2:".
    if (CFileAccess::UsesSecurityLight()) path += std::to_string(CFileAccess::CurrentRole());
    return path;
}

std::string ReadAnalysisType() { return ReadConfigurationValue("Type of analysis"); }

std::string ReadMethodFile(const std::string& analysisType, const std::string& methodName)
{
    std::string name = "Type of analysis:";
    if (CFileAccess::IsSecurityEnabled() && CFileAccess::UsesSecurityLight())
        name += std::to_string(CFileAccess::CurrentRole()) + ":";
    name += analysisType + ":" + methodName;
    return ReadConfigurationValue(name);
}

bool ReadFileRecord(const std::string& path, const std::string& sectionStart, const std::string& sectionEnd,
                    const std::string& separator, const RecordKeys& keys, std::string& record)
{
    // `record` is not cleared on entry: when the file cannot be read or has no section, the
    // caller's text stays. Pass an empty string to tell these apart from a partial record.
    std::string contents;
    if (!platform::GetEnv().ReadFile(platform::GetEnv().NativePathOf(path), contents)) {
        VTL_TRACE(3, "Can't open %s", path.c_str());
        return false;
    }
    bool inSection = false;
    bool timeSeen = false;
    std::string timeValue;
    std::string dateValue;
    for (const std::string& line : SplitLines(contents)) {
        // The whole line must match: "DualAPPI+Settings" contains "APPI+Settings" but starts
        // another section.
        if (line == sectionStart && !inSection) {
            inSection = true;
            // The start line is not data: "[DateTime]" itself contains the calibration keys "Time"
            // and "Date".
            continue;
        }
        if (!inSection) continue;
        if (!sectionEnd.empty() && line == sectionEnd) return false;
        if (Contains(line, keys.autoTuneKey)) {
            record = After(line, ",");
            // Without a comma After gives the whole line, so a line of just "0" counts too. Other
            // text, such as "1", stays in `record` until a date line replaces it.
            if (record == "0") {
                record.clear();
                return true;
            }
        }
        if (Contains(line, keys.timeKey)) {
            timeValue = After(line, separator);
            timeSeen = true;
        }
        if (Contains(line, keys.dateKey)) {
            dateValue = After(line, separator);
            record = dateValue.empty() && timeValue.empty() ? std::string() : dateValue + "::" + timeValue;
            // A date before its time leaves "06/25/11::" and the scan goes on; the time seen later
            // counts only if another date line follows.
            if (timeSeen) return true;
        }
    }
    return false;
}

bool ReadCalibrationRecord(const std::string& path, const RecordKeys& keys, std::string& record)
{
    return ReadFileRecord(path, "[DateTime]", "", "=", keys, record);
}

void TuneSectionMarkers(ParameterModes mode, bool positive, std::string& start, std::string& end)
{
    const char* name = nullptr;
    switch (mode) {
    case 0:
    case 1: name = "ES"; break;
    case 2:
    case 3: name = "APCI"; break;
    case 17:
    case 18: name = "APPI"; break;
    case 23:
    case 24: name = "DualAPPI"; break;
    case 25:
    case 26: name = "DualESCI"; break;
    case 27:
    case 28: name = "NanoFlow"; break;
    default: break;
    }
    if (!name) {
        start.clear();
        end.clear();
        return;
    }
    start = std::string(name) + (positive ? "+" : "-") + "Settings";
    end = "EndOf" + start;
}

bool ReadTuneRecord(const std::string& path, const RecordKeys& keys, std::string& record, bool positive)
{
    // Asked on each call, so a change of mode takes effect at the next read.
    const CMSApp* app = GetApplicationObject();
    // Without the host no parameter mode is known: the "any other mode" markers apply.
    const ParameterModes mode = app ? app->GetCurrentParamMode() : -1;
    std::string start;
    std::string end;
    TuneSectionMarkers(mode, positive, start, end);
    return ReadFileRecord(path, start, end, ",", keys, record);
}

bool ParseRecordTime(const std::string& record, std::time_t& when)
{
    int month = 0, day = 0, year = 0, hour = 0, minute = 0;
    std::string::size_type pos = 0;
    if (!ScanInt(record, pos, month) || !ScanLiteral(record, pos, "/") || !ScanInt(record, pos, day) ||
        !ScanLiteral(record, pos, "/") || !ScanInt(record, pos, year) || !ScanLiteral(record, pos, "::") ||
        !ScanInt(record, pos, hour) || !ScanLiteral(record, pos, ":") || !ScanInt(record, pos, minute))
        return false;
    // Widened first, since a year near INT_MAX would overflow int. 11 gives 2011, 80 gives 1980,
    // and a four-digit 2011 gives 3911, which the range check rejects.
    const long long fullYear = static_cast<long long>(year) + (year < 80 ? 2000 : 1900);
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        fullYear < 1900 || fullYear > 3000)
        return false;
    std::tm local{};
    local.tm_year = static_cast<int>(fullYear - 1900);
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = 0;
    local.tm_isdst = -1;  // daylight-saving time as the system decides
    const std::time_t t = platform::GetEnv().MakeLocalTime(local);
    // -1 is also the second before the epoch, but with seconds at 0 and a zone offset of whole
    // minutes no record can mean that moment.
    if (t == static_cast<std::time_t>(-1)) return false;
    when = t;
    return true;
}

}  // namespace VTL
