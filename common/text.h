// Small text helpers the engine, the standalone host and the command share: the trace word of a state,
// ASCII case folding (registry names, setup words, file extensions; bytes beyond ASCII, such as UTF-8,
// are left alone whatever the locale) and trimming.
//
// Threads: pure functions.
#pragma once

#include <cstddef>
#include <string>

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

}  // namespace VTL
