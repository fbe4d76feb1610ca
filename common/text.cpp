/*
 * Implements the ASCII case changes, case-blind comparison and trimming on which callers rely to
 * ignore the locale.
 */
#include "common/text.h"

namespace VTL {

std::string AsciiLower(std::string text)
{
    for (char& c : text) c = AsciiLower(c);
    return text;
}

std::string AsciiUpper(std::string text)
{
    for (char& c : text) c = AsciiUpper(c);
    return text;
}

bool HasAtAsciiNoCase(const std::string& text, std::size_t at, const std::string& word)
{
    // Testing `at` first keeps the unsigned subtraction from wrapping: at 5 in a 3-byte text would
    // otherwise leave a huge remainder.
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (AsciiLower(text[at + i]) != AsciiLower(word[i])) return false;
    return true;
}

bool EqualsAsciiNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && HasAtAsciiNoCase(a, 0, b);
}

std::string Trim(const std::string& text, const char* blanks)
{
    const std::string::size_type first = text.find_first_not_of(blanks);
    // An empty or all-blank text ends here, so the last search below finds a character.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace VTL
