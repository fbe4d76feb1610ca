/*
 * Translates between .reg text and a registry. On import the bytes become UTF-8 lines, Parser
 * turns them into RegistryChange entries, and these are applied in one batch after the whole text
 * has passed. On export Exporter walks the keys depth first and collects the text, which is
 * encoded at the end and, for a file, renamed into place. RegFileText tells both directions
 * whether the hex data of text types are UTF-16 or the bytes as stored. Failures come back as
 * false with a message, for a parse error with its line number.
 */
#include "registry_store/reg_file.h"
#include "common/text.h"
#include "platform/env.h"

#include <cstdio>
#include <cstring>

namespace VTL {
namespace platform {

namespace {
// Blanks of a .reg line are spaces and tabs only.
std::string TrimBlanks(const std::string& s) { return Trim(s, " \t"); }

const char kHeader5[] = "Windows Registry Editor Version 5.00";
const char kHeader4[] = "REGEDIT4";

// --- text encodings

void AppendUtf8(std::string& out, std::uint32_t cp)
{
    // Picks the shortest form for the code point: 0x20AC takes three bytes, E2 82 AC. Surrogates
    // and values above 0x10FFFF are not checked here, so callers must pass real code points.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Reads one code point at s[i], advancing i. False for bytes that are not well-formed UTF-8.
bool NextUtf8(const std::string& s, std::size_t& i, std::uint32_t& cp)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = 0;
    // The smallest code point that needs this many bytes. Anything below it was written longer
    // than necessary, which UTF-8 forbids: C0 80 decodes to 0, but two bytes start at 0x80.
    std::uint32_t min = 0;
    if (c < 0x80) {
        cp = c;
    } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F, extra = 1, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F, extra = 2, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07, extra = 3, min = 0x10000;
    } else {
        return false;
    }
    // i + extra is the index of the last byte of the sequence, and it must lie inside the text.
    if (extra && i + static_cast<std::size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((d & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, values past the end of Unicode and surrogates, which belong to
    // UTF-16 only.
    if (extra && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    // Moves on only after success; on false `i` still points at the start of the bad sequence.
    i += static_cast<std::size_t>(extra) + 1;
    return true;
}

bool IsUtf8(const std::string& s)
{
    std::uint32_t cp;
    // NextUtf8 does the stepping, so the loop has no increment. An empty text counts as UTF-8.
    for (std::size_t i = 0; i < s.size();)
        if (!NextUtf8(s, i, cp)) return false;
    return true;
}

// Appends to `out` and keeps what it holds, which the export uses to put a byte-order mark in
// front. After a failure `out` has the part converted so far.
bool Utf8ToUtf16Le(const std::string& in, std::string* out)
{
    std::uint32_t cp;
    for (std::size_t i = 0; i < in.size();) {
        if (!NextUtf8(in, i, cp)) return false;
        auto unit = [out](std::uint32_t u) {
            *out += static_cast<char>(u & 0xFF);
            *out += static_cast<char>(u >> 8);
        };
        if (cp >= 0x10000) {
            // Code points past 16 bits become two units of 10 bits each. 0x1F600 less 0x10000 is
            // 0xF600, which gives 0xD83D and 0xDE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return true;
}

// Decodes UTF-16LE from `offset`. On bad data answers false and the line it is on.
bool Utf16LeToUtf8(const std::string& in, std::size_t offset, std::string* out, int* badLine)
{
    int line = 1;
    auto unitAt = [&in](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8);
    };
    std::size_t i = offset;
    for (; i + 1 < in.size(); i += 2) {
        std::uint32_t u = unitAt(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs a whole second unit. Leaving the loop early, here and below,
            // keeps `i` short of the end, and that is how bad data are recognised after the loop.
            if (i + 3 >= in.size()) break;
            std::uint32_t low = unitAt(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) break;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            break;
        }
        // Counted once the line feed has been read, so a bad unit after it is reported on the new
        // line.
        if (u == '\n') ++line;
        AppendUtf8(*out, u);
    }
    // Reached exactly only if every unit was used. A single odd byte at the end leaves `i` one
    // short and so counts as bad data too.
    if (i == in.size()) return true;
    *badLine = line;
    return false;
}

// The Western code page's letters for 0x80-0x9F (the rest equal their code points).
const std::uint16_t kCp1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                       0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Cannot fail, since each byte stands for some code point: 0x80 becomes E2 82 AC through the
// table, 0xE9 becomes C3 A9 directly.
std::string Cp1252ToUtf8(const std::string& in)
{
    std::string out;
    for (char ch : in) {
        unsigned char c = static_cast<unsigned char>(ch);
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kCp1252High[c - 0x80] : c);
    }
    return out;
}

// --- parsing


int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1 to 8 hex digits, nothing else.
bool ParseHex32(const std::string& s, DWORD* value)
{
    // Eight digits fill 32 bits exactly, so the shifts below lose nothing. `value` is set only
    // when the whole text is valid.
    if (s.empty() || s.size() > 8) return false;
    DWORD v = 0;
    for (char c : s) {
        int d = HexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<DWORD>(d);
    }
    *value = v;
    return true;
}

// The types whose data are text, and so the ones whose hex data change form between UTF-16 in the
// file and UTF-8 in the store.
bool IsTextType(DWORD type) { return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz; }

// Goes through the lines once, from top to bottom: a key line sets the key for the value lines
// after it. A line handler stores its reason with Bad and answers false, and Run adds the line
// number. The lines and both lists belong to the caller and must outlive the parser. After a
// failure the list of changes holds what came before the bad line, so callers should pass one they
// can throw away.
class Parser {
public:
    Parser(const std::vector<std::string>& lines, std::vector<RegistryChange>* changes,
           std::vector<std::string>* warnings, RegFileText text)
        : m_lines(lines), m_changes(changes), m_warnings(warnings), m_text(text)
    {
    }

    bool Run(std::string* error)
    {
        std::size_t i = 0;
        while (i < m_lines.size() && TrimBlanks(m_lines[i]).empty()) ++i;
        if (i == m_lines.size()) return Fail(i, "the file is empty", error);
        std::string header = TrimBlanks(m_lines[i]);
        const char* known = StartsWith(header, kHeader5) ? kHeader5 : StartsWith(header, kHeader4) ? kHeader4 : nullptr;
        if (known && header.size() > std::strlen(known)) {
            // White space or a comment after the header: the header is unambiguous, the rest ignored.
            const std::string rest = header.substr(std::strlen(known));
            const std::size_t text = rest.find_first_not_of(" \t\r\v\f");
            // Other text straight after the header means it is not one: "REGEDIT4x" is refused,
            // while "REGEDIT4 ; note" passes with a warning.
            if (text != std::string::npos && rest[text] != ';') known = nullptr;
            else Warn(i + 1, "text after the header ignored");
        }
        // Compares addresses and not texts: `known` points to one of the two header arrays or is
        // null.
        m_version5 = known == kHeader5;
        if (!known)
            return Fail(i + 1, "not a registry file: the first line must be \"" + std::string(kHeader5) +
                                   "\" or \"" + kHeader4 + "\"",
                        error);
        for (++i; i < m_lines.size(); ++i) {
            m_line = i + 1;
            std::string t = TrimBlanks(m_lines[i]);
            if (t.empty() || t[0] == ';') continue;
            if (t[0] == '#') {
                Warn(m_line, "a comment starting with # (read as a comment)");
                continue;
            }
            // ValueLine receives `i` by reference and moves it over continuation lines, so the
            // loop goes on after the last of them. It moves m_line along, and an error names the
            // line reached.
            bool ok = t[0] == '[' ? KeyLine(t) : (t[0] == '"' || t[0] == '@') ? ValueLine(t, i) : Bad("unrecognised line");
            if (!ok) return Fail(m_line, m_why, error);
        }
        return true;
    }

private:
    bool Fail(std::size_t line, const std::string& why, std::string* error)
    {
        if (error) *error = "line " + std::to_string(line) + ": " + why;
        return false;
    }

    // Always false, so that a handler can store its reason and leave in one statement.
    bool Bad(const std::string& why)
    {
        m_why = why;
        return false;
    }

    void Warn(std::size_t line, const std::string& what)
    {
        if (m_warnings) m_warnings->push_back("line " + std::to_string(line) + ": " + what);
    }

    static bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

    bool KeyLine(const std::string& t)
    {
        if (t.back() != ']') return Bad("a key line must end with ]");
        // The text has at least two characters here, because a lone "[" was refused by the check
        // above.
        std::string inner = t.substr(1, t.size() - 2);
        bool remove = !inner.empty() && inner[0] == '-';
        if (remove) inner.erase(0, 1);
        HKEY root = nullptr;
        std::string sub;
        if (inner.empty() || !SplitRegistryPath(inner, &root, &sub))
            return Bad("unknown root key in [" + std::string(remove ? "-" : "") + inner + "]");
        if (inner.find('\0') != std::string::npos) return Bad("a key name holds a zero character");
        std::size_t depth = 0;
        // Takes the path apart at its backslashes: "Software\\X" has parts 0 to 8 and 9 to 10,
        // depth 2. Empty parts from doubled or trailing backslashes add no level. The loop runs
        // while start <= size, so an empty path passes through once with depth 0.
        for (std::size_t start = 0; start <= sub.size();) {
            std::size_t end = sub.find('\\', start);
            if (end == std::string::npos) end = sub.size();
            if (end - start > kMaxKeyNameLength) return Bad("a key name is longer than 255 bytes");
            if (end > start) ++depth;
            start = end + 1;
        }
        if (depth > kMaxKeyDepth) return Bad("the key nests deeper than " + std::to_string(kMaxKeyDepth) + " levels");
        RegistryChange c;
        c.path = inner;
        if (remove) {
            // [-HKEY_LOCAL_MACHINE] would wipe a whole root. A rest of nothing but blanks is
            // treated as the root too.
            if (TrimBlanks(sub).empty()) return Bad("a root key cannot be deleted");
            c.kind = RegistryChange::kDeleteKey;
            // An empty m_key alone would look like a file that has not reached its first key line.
            // The flag tells ValueLine the difference: there a value is an error, here it is
            // skipped with a warning.
            m_key.clear();
            m_afterDeletion = true;
        } else {
            // The key is created by its own line, so a key without any values is imported as well.
            c.kind = RegistryChange::kCreateKey;
            m_key = inner;
            m_afterDeletion = false;
        }
        m_changes->push_back(c);
        return true;
    }

    // A quoted text starting at t[*pos] == '"'; *pos ends after the closing quote.
    bool Quoted(const std::string& t, std::size_t* pos, std::string* text)
    {
        text->clear();
        for (std::size_t p = *pos + 1; p < t.size(); ++p) {
            char c = t[p];
            if (c == '"') {
                *pos = p + 1;
                return true;
            }
            if (c == '\\') {
                // A backslash at the very end has nothing to escape, and the text cannot have been
                // closed either, so it ends as a missing quote.
                if (p + 1 >= t.size()) break;
                char n = t[++p];
                // Only the backslash and the quote may be escaped. "C:\\x" in the file gives C:\x,
                // while a lone "\x" is an error and is not passed through.
                if (n != '\\' && n != '"') return Bad(std::string("unknown escape \\") + n);
                c = n;
            }
            *text += c;
        }
        return Bad("a quoted text has no closing quote");
    }

    bool ValueLine(const std::string& t, std::size_t& index)
    {
        if (m_key.empty() && !m_afterDeletion) return Bad("a value outside a key");
        RegistryChange c;
        c.path = m_key;
        // Remembered because continuation lines move m_line; the warning for a skipped value
        // should name the line it starts on.
        const std::size_t first = m_line;
        std::size_t pos = 0;
        // @ stands for the key's default value, whose name stays empty.
        if (t[0] == '@') {
            pos = 1;
        } else if (!Quoted(t, &pos, &c.name)) {
            return false;
        }
        if (c.name.size() > kMaxValueNameLength) return Bad("a value name is longer than 16383 bytes");
        if (c.name.find('\0') != std::string::npos) return Bad("a value name holds a zero character");
        while (pos < t.size() && (t[pos] == ' ' || t[pos] == '\t')) ++pos;
        if (pos >= t.size() || t[pos] != '=') return Bad("= expected after the value name");
        std::string data = TrimBlanks(t.substr(pos + 1));

        // A bare minus deletes the value. In quotes it would be the text "-".
        if (data == "-") {
            c.kind = RegistryChange::kDeleteValue;
        } else if (!data.empty() && data[0] == '"') {
            std::size_t end = 0;
            std::string text;
            if (!Quoted(data, &end, &text)) return false;
            if (!TrimBlanks(data.substr(end)).empty()) return Bad("text after the closing quote");
            c.kind = RegistryChange::kSetValue;
            c.type = kRegSz;
            c.data.assign(text.begin(), text.end());
            // The file leaves out the terminating zero and the store expects it with the text.
            c.data.push_back(0);
        } else if (HasAtAsciiNoCase(data, 0, "dword:")) {
            DWORD v = 0;
            if (!ParseHex32(TrimBlanks(data.substr(6)), &v)) return Bad("dword: needs 1 to 8 hex digits");
            c.kind = RegistryChange::kSetValue;
            c.type = kRegDword;
            // Stored with the lowest byte first: dword:12345678 becomes 78 56 34 12.
            for (int k = 0; k < 4; ++k) c.data.push_back(static_cast<BYTE>(v >> (8 * k)));
        } else if (HasAtAsciiNoCase(data, 0, "hex")) {
            std::size_t p = 3;
            c.type = kRegBinary;
            if (p < data.size() && data[p] == '(') {
                std::size_t close = data.find(')', p);
                // The type in brackets is itself a hex number, and plain "hex:" keeps the binary
                // type set above. Empty brackets fail in ParseHex32.
                if (close == std::string::npos || !ParseHex32(data.substr(p + 1, close - p - 1), &c.type))
                    return Bad("hex( needs a type of 1 to 8 hex digits and )");
                p = close + 1;
            }
            if (p >= data.size() || data[p] != ':') return Bad(": expected after hex");
            std::string bytes = TrimBlanks(data.substr(p + 1));
            // Data continue over lines ending in a backslash.
            while (!bytes.empty() && bytes.back() == '\\') {
                bytes.pop_back();
                // A backslash promises more data, so an empty or missing next line is an error and
                // not the end of the value.
                if (index + 1 >= m_lines.size() || TrimBlanks(m_lines[index + 1]).empty())
                    return Bad("the data continue, but the next line is empty or missing");
                ++index;
                m_line = index + 1;
                // The lines are joined without their indentation and checked afterwards, so a bad
                // byte is reported on the last line of the data. If this line ends in a backslash
                // as well, the loop goes on.
                bytes += TrimBlanks(m_lines[index]);
            }
            c.kind = RegistryChange::kSetValue;
            if (!HexBytes(bytes, &c.data)) return false;
            // Only files with the Version 5 header carry text types as UTF-16; a REGEDIT4 file's
            // bytes are taken as they are. The data 41,00,00,00 are stored as 41 00, the letter A
            // and its zero.
            if (m_text == RegFileText::kUtf16 && m_version5 && IsTextType(c.type)) {
                std::string text;
                int badLine = 0;
                const std::string utf16(c.data.begin(), c.data.end());
                if (utf16.size() % 2 != 0 || !Utf16LeToUtf8(utf16, 0, &text, &badLine))
                    return Bad("the hex(" + std::to_string(c.type) + ") data are not UTF-16 text");
                c.data.assign(text.begin(), text.end());
            }
        } else {
            return Bad("unrecognised value data");
        }
        if (m_afterDeletion) {
            // Checked as any value, but it has no key to go into.
            Warn(first, "a value after a key deletion has no key to go into (skipped)");
            return true;
        }
        m_changes->push_back(c);
        return true;
    }

    // Comma-separated bytes of one or two hex digits; a comma may end the list.
    bool HexBytes(const std::string& s, std::vector<BYTE>* out)
    {
        // No bytes at all is a valid value of length zero, as in "hex:".
        if (TrimBlanks(s).empty()) return true;
        std::vector<std::string> items;
        std::size_t p = 0;
        for (;;) {
            std::size_t comma = s.find(',', p);
            items.push_back(TrimBlanks(s.substr(p, comma == std::string::npos ? std::string::npos : comma - p)));
            if (comma == std::string::npos) break;
            p = comma + 1;
        }
        for (std::size_t k = 0; k < items.size(); ++k) {
            const std::string& item = items[k];
            // Only the last item may be empty, which allows a comma at the end: "01,02," is two
            // bytes, while "01,,02" is an error.
            if (item.empty()) {
                if (k + 1 == items.size()) break;
                return Bad("an empty byte in hex data");
            }
            int hi = HexDigit(item[0]);
            // A single digit is a whole byte, so "a" means 0x0A. The 0 here only keeps the check
            // below from failing.
            int lo = item.size() == 2 ? HexDigit(item[1]) : 0;
            if (item.size() > 2 || hi < 0 || lo < 0) return Bad("bad byte \"" + item + "\" in hex data");
            out->push_back(static_cast<BYTE>(item.size() == 2 ? hi * 16 + lo : hi));
        }
        return true;
    }

    const std::vector<std::string>& m_lines;
    std::vector<RegistryChange>* m_changes;
    std::vector<std::string>* m_warnings;
    std::string m_key;  // the key of the values that follow; empty after [-KEY]
    bool m_afterDeletion = false;  // the last key line was [-KEY]
    const RegFileText m_text;
    bool m_version5 = false;  // the header is Version 5's
    // Counted from 1, as the messages show it.
    std::size_t m_line = 0;
    std::string m_why;
};

// --- writing

std::string Escape(const std::string& s)
{
    // The reverse of Quoted: exactly the two characters it accepts after a backslash get one.
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// A text value a "string" line carries exactly: one terminating zero, no other, no line break, UTF-8.
bool IsPlainText(const std::vector<BYTE>& data)
{
    if (data.empty() || data.back() != 0) return false;
    std::string s(data.begin(), data.end() - 1);
    // The length 3 is needed because the set begins with a zero; taken as a plain literal it would
    // be empty and nothing would be found.
    return s.find_first_of(std::string("\0\r\n", 3)) == std::string::npos && IsUtf8(s);
}

// Uses the readable forms only where they lose nothing, and hex for the rest. A text without its
// terminating zero or with a line break, or a dword that is not 4 bytes long, goes out as hex with
// its type number.
std::string ValueLine(const RegistryValue& v, RegFileText text)
{
    std::string line = v.name.empty() ? "@=" : "\"" + Escape(v.name) + "\"=";
    char buf[32];
    if (v.type == kRegSz && IsPlainText(v.data)) {
        return line + "\"" + Escape(std::string(v.data.begin(), v.data.end() - 1)) + "\"";
    }
    if (v.type == kRegDword && v.data.size() == 4) {
        // Puts the bytes together from the lowest up, so 78 56 34 12 is written as dword:12345678
        // on any machine.
        DWORD d = static_cast<DWORD>(v.data[0]) | static_cast<DWORD>(v.data[1]) << 8 |
                  static_cast<DWORD>(v.data[2]) << 16 | static_cast<DWORD>(v.data[3]) << 24;
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(d));
        return line + buf;
    }
    std::vector<BYTE> data = v.data;
    std::string utf16;
    // Stored text is UTF-8: the letter A with its zero, 41 00, is written as 41 00 00 00, which
    // Parser turns back. The conversion goes into a second buffer because it may stop halfway, and
    // then the stored bytes are used.
    if (text == RegFileText::kUtf16 && IsTextType(v.type) && Utf8ToUtf16Le(std::string(data.begin(), data.end()), &utf16))
        data.assign(utf16.begin(), utf16.end());
    if (v.type == kRegBinary) {
        line += "hex:";
    } else {
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
        line += buf;
    }
    // Wrapped as a registry editor wraps it: lines of about 80 characters, continued with a backslash.
    std::size_t width = line.size();
    for (std::size_t k = 0; k < data.size(); ++k) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(data[k]));
        line += buf;
        width += 2;
        // Comma and line break come only between two bytes. A backslash after the last one would
        // announce a further line, and Parser would refuse the file.
        if (k + 1 < data.size()) {
            line += ',';
            ++width;
            if (width >= 76) {
                line += "\\\r\n  ";
                width = 2;
            }
        }
    }
    return line;
}

// Names are written between quotes on one line, and the format has no escape for a line break, so
// such names stop the export. Data with line breaks go out as hex instead.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Collects the text of one export; several calls of Key append to the same text, which is how all
// roots end up in one file. Key calls itself for each subkey, and the first failure ends the whole
// walk.
class Exporter {
public:
    Exporter(Registry& registry, RegFileText text) : m_registry(registry), m_hexText(text) {}

    // Writes `key` (named `path`) and all below it; a root's own line only when it holds values.
    bool Key(HKEY key, const std::string& path, bool isRoot, std::string* error)
    {
        std::vector<RegistryValue> values;
        std::vector<std::string> subkeys;
        // Values and subkey names are both read before a line is written, so a key that cannot be
        // read leaves no half section behind.
        LSTATUS r = m_registry.EnumValues(key, &values);
        if (r == kErrorSuccess) r = m_registry.EnumKeys(key, &subkeys);
        if (r != kErrorSuccess) return Fail("cannot read [" + path + "]: error " + std::to_string(r), error);
        if (!isRoot || !values.empty()) {
            m_text += "[" + path + "]\r\n";
            for (const RegistryValue& v : values) {
                if (HasLineBreak(v.name))
                    return Fail("cannot export the value \"" + Escape(v.name) + "\" of [" + path +
                                    "]: its name holds a line break",
                                error);
                m_text += ValueLine(v, m_hexText) + "\r\n";
            }
            m_text += "\r\n";
        }
        for (const std::string& name : subkeys) {
            std::string childPath = path + "\\" + name;
            if (HasLineBreak(name))
                return Fail("cannot export [" + childPath + "]: its name holds a line break", error);
            HKEY child = nullptr;
            r = m_registry.OpenKeyEx(key, name, kKeyRead, &child);
            if (r == kErrorFileNotFound) continue;  // deleted meanwhile by another writer
            if (r != kErrorSuccess) return Fail("cannot open [" + childPath + "]: error " + std::to_string(r), error);
            bool ok = Key(child, childPath, false, error);
            // The child is closed before its result is looked at, so a failure deep in the tree
            // leaves no handles open on the way up.
            m_registry.CloseKey(child);
            if (!ok) return false;
        }
        return true;
    }

    std::string& Text() { return m_text; }

private:
    bool Fail(const std::string& why, std::string* error)
    {
        if (error) *error = why;
        return false;
    }

    Registry& m_registry;
    const RegFileText m_hexText;
    // The header is there from the start, so an export without any keys is still a valid file. It
    // is the Version 5 one, which Parser needs to read hex text as UTF-16.
    std::string m_text = std::string(kHeader5) + "\r\n\r\n";
};

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error)
{
    // A .reg file is this machine's, whatever Env the engine was given; read through the seam, so a name
    // beyond the local code page is found on Windows as well.
    if (!Env::Default().ReadFile(path, *bytes)) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    return true;
}

}  // namespace

bool ParseRegFile(const std::string& bytes, std::vector<RegistryChange>* changes, std::string* error,
                  std::vector<std::string>* warnings, RegFileText hexText)
{
    // Remarks are collected here and handed over only when the parse succeeds; a failed parse
    // leaves the caller's list as it was.
    std::vector<std::string> notes;
    std::string text;
    bool utf16 = false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        int badLine = 0;
        utf16 = true;
        if (!Utf16LeToUtf8(bytes, 2, &text, &badLine)) {
            if (error) *error = "line " + std::to_string(badLine) + ": the text is not valid UTF-16";
            return false;
        }
    } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
               static_cast<unsigned char>(bytes[1]) == 0xFF) {
        if (error) *error = "line 1: UTF-16 big-endian files are not supported";
        return false;
    } else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // Drops the UTF-8 byte-order mark, which would otherwise stand before the header and keep
        // it from being recognised.
        text = bytes.substr(3);
    } else {
        text = bytes;
    }

    std::vector<std::string> lines;
    std::size_t start = 0;
    std::size_t doubleCr = 0;  // the first line that ends in CR CR LF, 1-based
    // With <= a text that ends in a line feed gives a last, empty line, and an empty file gives
    // one empty line, which Parser then reports as empty.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // CR CR LF, as a text-mode copy of a CRLF file writes it: one line end.
        if (!line.empty() && line.back() == '\r' && nl != std::string::npos) {
            line.pop_back();
            if (!doubleCr) doubleCr = lines.size() + 1;
        }
        lines.push_back(line);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (doubleCr) notes.push_back("line " + std::to_string(doubleCr) + ": lines end in CR CR LF (read as CR LF)");
    // A file without a byte-order mark that is not UTF-8 is in the machine's code page, read as the
    // Western one: REGEDIT4 files are written so, and Version 5 files written by hand often are.
    if (!utf16 && !IsUtf8(text)) {
        for (const std::string& l : lines) {
            const std::string t = TrimBlanks(l);
            if (t.empty()) continue;
            // Only the first line that is not blank is looked at. REGEDIT4 files are expected in a
            // code page and get no remark; a Version 5 file does.
            if (t.compare(0, std::strlen(kHeader5), kHeader5) == 0)
                notes.push_back("line 1: the text is not UTF-8: read in the Windows-1252 code page");
            break;
        }
        // Converting after the split is harmless, because line ends are the same bytes in both
        // encodings.
        for (std::string& each : lines) each = Cp1252ToUtf8(each);
    }

    std::vector<RegistryChange> parsed;
    Parser parser(lines, &parsed, &notes, hexText);
    if (!parser.Run(error)) return false;
    // Replaces what the caller's list held, and only after success, while warnings are added to
    // those already there.
    if (changes) changes->swap(parsed);
    if (warnings) warnings->insert(warnings->end(), notes.begin(), notes.end());
    return true;
}

bool ImportRegText(Registry& registry, const std::string& bytes, std::string* error,
                   std::vector<std::string>* warnings, RegFileText text)
{
    std::vector<RegistryChange> changes;
    if (!ParseRegFile(bytes, &changes, error, warnings, text)) return false;
    // All changes go in one call. Both messages below say that nothing was imported, so they
    // depend on ApplyChanges doing all or nothing.
    LSTATUS r = registry.ApplyChanges(changes);
    if (r != kErrorSuccess) {
        if (error)
            *error = r == kErrorAccessDenied ? "the registry is read-only; nothing was imported"
                                             : "the import failed (error " + std::to_string(r) + "); nothing was imported";
        return false;
    }
    return true;
}

bool ImportRegFile(Registry& registry, const std::string& path, std::string* error,
                   std::vector<std::string>* warnings, RegFileText text)
{
    std::string bytes;
    if (!ReadWholeFile(path, &bytes, error)) return false;
    // Caught separately so that the file's path can be put before the reason. A file that cannot
    // be read is already named by ReadWholeFile.
    std::string why;
    if (!ImportRegText(registry, bytes, &why, warnings, text)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

bool ExportRegText(Registry& registry, const std::string& keyPath, RegFileEncoding encoding, std::string* bytes,
                   std::string* error, RegFileText hexText)
{
    Exporter exporter(registry, hexText);
    const HKEY roots[] = {kRootClassesRoot, kRootCurrentUser, kRootLocalMachine, kRootUsers, kRootCurrentConfig};
    // An empty path means the whole registry, one root after another in the order of the list.
    if (keyPath.empty()) {
        for (HKEY root : roots)
            if (!exporter.Key(root, RootKeyName(root), true, error)) return false;
    } else {
        HKEY root = nullptr;
        std::string sub;
        if (!SplitRegistryPath(keyPath, &root, &sub)) {
            if (error) *error = "unknown root key in " + keyPath;
            return false;
        }
        // Trailing backslashes name the same key.
        while (!sub.empty() && sub.back() == '\\') sub.pop_back();
        // The root is written with its long name whatever the caller used: "hkcu\\X\\" is exported
        // as HKEY_CURRENT_USER\X.
        std::string path = RootKeyName(root) + (sub.empty() ? "" : "\\" + sub);
        // A root is always open, so it needs neither OpenKeyEx nor CloseKey.
        if (sub.empty()) {
            if (!exporter.Key(root, path, true, error)) return false;
        } else {
            HKEY key = nullptr;
            LSTATUS r = registry.OpenKeyEx(root, sub, kKeyRead, &key);
            if (r != kErrorSuccess) {
                if (error)
                    *error = r == kErrorFileNotFound ? "no such key: " + keyPath
                                                     : "cannot open " + keyPath + ": error " + std::to_string(r);
                return false;
            }
            bool ok = exporter.Key(key, path, false, error);
            registry.CloseKey(key);
            if (!ok) return false;
        }
    }
    if (encoding == RegFileEncoding::kUtf8) {
        // UTF-8 goes out without a byte-order mark. The exporter is finished, so its text is
        // swapped out and not copied.
        bytes->swap(exporter.Text());
        return true;
    }
    std::string out = "\xFF\xFE";
    // Starts from the two bytes of the byte-order mark and appends behind them. Data that are not
    // UTF-8 were written as hex digits, so only names can make this fail. `bytes` is left alone in
    // that case.
    if (!Utf8ToUtf16Le(exporter.Text(), &out)) {
        if (error) *error = "cannot write UTF-16: a key or value name is not UTF-8 text";
        return false;
    }
    bytes->swap(out);
    return true;
}

bool ExportRegFile(Registry& registry, const std::string& keyPath, const std::string& path,
                   RegFileEncoding encoding, std::string* error, RegFileText text)
{
    std::string bytes;
    // The text is complete before any file is touched, so a failed export leaves an existing file
    // unchanged.
    if (!ExportRegText(registry, keyPath, encoding, &bytes, error, text)) return false;
    // Written beside it and renamed over it (which replaces at once on every system, Windows included),
    // so a reader never sees half a file.
    Env& files = Env::Default();
    const std::string temp = path + ".tmp";
    // The rename runs only after the write succeeded. If either fails, the temporary file is
    // removed and the old file at `path` has not been replaced.
    if (!files.WriteFile(temp, bytes) || !files.RenameFile(temp, path)) {
        files.RemoveFile(temp);
        if (error) *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace platform
}  // namespace VTL
