// Small text helpers the engine, the standalone host and the command share: the trace word of a state,
// ASCII case folding (registry names, setup words, file extensions; bytes beyond ASCII, such as UTF-8,
// are left alone whatever the locale) and trimming.
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace VTL {

// "Ok" for a healthy (true) state, "Error" for a failed one: the word of every check and item trace line.
inline const char* StateText(bool state) { return state ? "Ok" : "Error"; }

// `c` with A-Z made a-z, or a-z made A-Z; every other byte as it is.
inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `text` with A-Z made a-z, or a-z made A-Z.
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);

// Whether the texts are the same but for ASCII case.
bool EqualsAsciiNoCase(const std::string& a, const std::string& b);
// Whether `text` holds `word` at `at`, but for ASCII case.
bool HasAtAsciiNoCase(const std::string& text, std::size_t at, const std::string& word);

// `text` without the leading and trailing characters of `blanks`.
std::string Trim(const std::string& text, const char* blanks = " \t\r\n\v\f");

// Whether `c` is white space as a stream skips it (" \t\n\v\f\r"), by range rather than a search.
inline bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// `text` without its leading and trailing IsAsciiSpace characters, in place.
inline std::string_view TrimAsciiSpace(std::string_view text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && IsAsciiSpace(*begin)) ++begin;
    while (end != begin && IsAsciiSpace(end[-1])) --end;
    return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace VTL
