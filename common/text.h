// Small text helpers the engine, the standalone host and the command share: the trace word of a state,
// ASCII case folding (registry names, setup words, file extensions; bytes beyond ASCII, such as UTF-8,
// are left alone whatever the locale) and trimming.
//
// Threads: pure functions.
#pragma once

#include <string>

namespace VTL {

// "Ok" for a healthy (true) state, "Error" for a failed one: the word of every check and item trace line.
inline const char* StateText(bool state) { return state ? "Ok" : "Error"; }

// `text` with A-Z made a-z.
std::string AsciiLower(std::string text);

// `text` without the leading and trailing characters of `blanks`.
std::string Trim(const std::string& text, const char* blanks = " \t\r\n\v\f");

}  // namespace VTL
