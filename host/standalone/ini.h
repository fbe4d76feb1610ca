// The text format of every settings file of a setup folder: "key = value" lines grouped under "[section]"
// headers. Lines whose first non-blank character is '#' or ';' are comments; blank lines are ignored.
// Keys and values are trimmed of surrounding blanks; a value written in double quotes keeps its blanks
// (the quotes are dropped). A key may hold blanks ("Serial Number"); it ends at the first '='.
// Entries before the first header belong to a section with an empty name. Comments never follow a value
// on its line, so values may contain '#' and ';'.
//
// Stateless; thread-safe.
#pragma once

#include <string>
#include <vector>

namespace VTL {
namespace standalone {

struct IniEntry {
    std::string key;
    std::string value;
    int line = 0;
};

struct IniSection {
    std::string name;  // empty for the entries before the first header
    int line = 0;      // line of the header, 0 for the unnamed section
    std::vector<IniEntry> entries;
};

struct IniDocument {
    std::string path;  // as given to the parser, used in error messages
    std::vector<IniSection> sections;  // in file order; the unnamed section first when it has entries
};

// Parses `text`. False with `error` as "path:line: what is wrong" for a line that is neither a comment,
// a header nor an entry.
bool ParseIni(const std::string& text, const std::string& path, IniDocument& document, std::string& error);

// Reads and parses the file at `path`. A file that cannot be read is an error "path: cannot be read".
bool LoadIniFile(const std::string& path, IniDocument& document, std::string& error);

// "path:line: message", the form of every setup error that has a place.
std::string IniError(const std::string& path, int line, const std::string& message);

// Value readers for typed settings. Each answers false, and leaves `out` alone, for a value of the wrong
// form.
bool ParseIniBool(const std::string& value, bool& out);  // true/false, yes/no, on/off, 1/0, any case
bool ParseIniInt(const std::string& value, int& out);    // decimal, optional sign
bool ParseIniDouble(const std::string& value, double& out);  // a finite decimal number

// Turns the escapes \n, \r, \t and \\ of a text value into their characters; any other backslash is
// kept as it is.
std::string UnescapeIniText(const std::string& value);

}  // namespace standalone
}  // namespace VTL
