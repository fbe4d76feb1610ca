// vantrel reg: the registry command line people know, on a setup's hive (or any hive file):
// query, add, delete, import and export, with the root abbreviations HKLM, HKCU, HKCR, HKU and HKCC.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <system_error>

#include "cli/commands.h"
#include "platform/utf8_path.h"
#include "common/format.h"
#include "host/standalone/registry_seed.h"
#include "host/standalone/setup.h"
#include "host/standalone/setup_host.h"
#include "registry_store/reg_file.h"
#include "registry_store/hive.h"
#include "platform/registry.h"
#include "common/text.h"

namespace VTL {
namespace cli {

namespace {

using namespace platform;

// The switches listed per verb are repeated in AllowedSwitches and the types in TypeFromName; the
// three have to agree.
const char kFooter[] =
    "VERB and its ARGUMENTS follow the registry command line people know:\n"
    "  query  KEY [/v NAME | /ve] [/s]              show a key's values and subkeys (/s: all below it)\n"
    "  add    KEY [/v NAME | /ve] [/t TYPE] [/s SEPARATOR] [/d DATA] [/f]\n"
    "                                               create a key, or set a value (/f: overwrite unasked);\n"
    "                                               /t or /d without /v sets the key's default value\n"
    "  delete KEY [/v NAME | /ve | /va] [/f]        delete a key with everything below it, a value, or all\n"
    "                                               values of the key (/f: unasked)\n"
    "  import FILE                                  apply a .reg file, all of it or nothing\n"
    "  export KEY FILE [/y] [--utf8]                write KEY and everything below it as a .reg file\n"
    "                                               (UTF-16 as a registry editor writes it; /y: overwrite)\n"
    "\n"
    "KEY is ROOT\\PATH, ROOT one of HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU),\n"
    "HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC). Quote it for the shell:\n"
    "  vantrel reg query 'HKLM\\SOFTWARE\\Brevant'\n"
    "TYPE: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ (items split at \\0 or /s SEPARATOR),\n"
    "REG_DWORD, REG_QWORD (decimal or 0x hex), REG_BINARY, REG_NONE (hex digits).\n"
    "\n"
    "The hive is the one of the setup folder (default: the bundled examples/), created from its .reg\n"
    "seed on first use; --hive names a hive file directly; --system-registry works on this machine's own\n"
    "registry instead (Windows: its 64-bit view, as reg.exe shows it; query and export only read it).\n"
    "\n"
    "Exit code: 0 done, 1 no such key or value, a refused change (data that does not fit its type) or a\n"
    "bad .reg file (its line is named), 2 bad command line, 3 the hive (or the system registry) cannot be\n"
    "opened.";

// Holds only the double-dash options. The verb, its KEY or FILE and the slash switches reach Reg
// as extra words and are read by ParseSwitches.
struct RegArgs {
    TextOption setup, hive;
    bool utf8 = false;
    bool systemRegistry = false;
};

// Goes to standard error together with the exit code for a failure, while the message of success
// goes to standard output.
const char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.";
const char kDone[] = "The operation completed successfully.";

// A key as the user named it, split once by ParseKey. The registry calls take `root` and `sub`;
// messages, listings and the export take `full`.
struct Target {
    HKEY root = nullptr;
    // Empty when only a root was given. Add and Delete refuse that case, while Query and Export
    // accept it.
    std::string sub;
    std::string full;  // the root's full name and the path, as shown
};

bool ParseKey(const std::string& text, Target& target)
{
    if (!SplitRegistryPath(text, &target.root, &target.sub)) return false;
    while (!target.sub.empty() && target.sub.back() == '\\') target.sub.pop_back();
    target.full = RootKeyName(target.root) + (target.sub.empty() ? "" : "\\" + target.sub);
    return true;
}

// The reg-style switches ("/v", case-insensitive) that each verb takes. For query, add and delete every
// argument but the KEY is a switch, so any other word that starts with '/' is an unknown switch; import
// and export take a FILE, which may start with '/' (/tmp/x.reg): there only a '/' and one to three
// letters that name no existing file is taken for a switch.
struct Switches {
    // A switch that takes a value has both a flag and a string, so an empty value can be told from
    // a switch not given. /s has two meanings: `s` is query's recursion, `se` says that add got a
    // separator.
    bool v = false, ve = false, va = false, s = false, f = false, y = false, t = false, d = false, se = false;
    std::string name, type, data, separator;
    std::vector<std::string> positional;
    // Not empty means that parsing stopped there; the other members then hold only what came
    // before.
    std::string error;
};

// Each name has a space on both sides, so a search for " /v " cannot hit the start of " /ve ". The
// same layout is used by kKnown in ParseSwitches. A verb that is not listed, such as import, takes
// no switches.
const char* AllowedSwitches(const std::string& verb)
{
    if (verb == "query") return " /v /ve /s ";
    if (verb == "add") return " /v /ve /t /s /d /f ";
    if (verb == "delete") return " /v /ve /va /f ";
    if (verb == "export") return " /y ";
    return " ";
}

// The caller passes the word in lower case. A lone "/" is not a switch for any verb.
bool LooksLikeSwitch(const std::string& verb, const std::string& arg)
{
    if (arg.size() < 2 || arg[0] != '/') return false;
    if (verb != "import" && verb != "export") return true;
    // With export, /y is short and all letters, so it is a switch unless a file of that name
    // exists; /tmp/x.reg is too long and goes through as a FILE.
    if (arg.size() > 4) return false;
    for (size_t i = 1; i < arg.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(arg[i]))) return false;
    std::error_code ec;
    return !std::filesystem::exists(platform::PathFromUtf8(arg), ec);
}

// Walks the words once, sorting them into positional arguments and switches, and stops at the
// first error. It checks only which switches a verb takes; how many positional arguments are
// needed and which switches exclude each other is left to the verb's own function.
Switches ParseSwitches(const std::vector<std::string>& args, const std::string& verb)
{
    // Used only to choose the message: a switch that some verb knows "does not apply", another one
    // is "unknown".
    static const std::string kKnown = " /v /ve /va /f /y /t /d /s ";
    const std::string allowed = AllowedSwitches(verb);
    Switches sw;
    for (size_t i = 0; i < args.size(); ++i) {
        // Lower case serves the comparison alone; values and messages use the word as typed.
        const std::string a = AsciiLower(args[i]);
        if (!LooksLikeSwitch(verb, a)) {
            // A KEY or FILE never starts with '-' (a file that does is written ./-name): an option then.
            if (a.size() > 1 && a[0] == '-') {
                sw.error = "unknown option " + args[i] + " (see vantrel reg --help)";
                break;
            }
            sw.positional.push_back(args[i]);
            continue;
        }
        if (allowed.find(" " + a + " ") == std::string::npos) {
            sw.error = kKnown.find(" " + a + " ") == std::string::npos
                           ? "unknown switch " + args[i] + " (see vantrel reg --help)"
                           : args[i] + " does not apply to " + verb + " (see vantrel reg --help)";
            break;
        }
        // Takes the next word whatever it looks like, so data may itself start with '/' or '-'.
        // Advancing `i` here keeps the loop from reading the value again as a switch.
        auto value = [&](std::string& out, bool& flag) {
            flag = true;
            if (i + 1 >= args.size()) {
                sw.error = args[i] + " needs a value";
                return;
            }
            out = args[++i];
        };
        // /s is a separator only for add. The last branch can be reached only by query's /s,
        // because the check against the allowed list has already turned away everything else
        // without a branch here.
        if (a == "/v") value(sw.name, sw.v);
        else if (a == "/ve") sw.ve = true;
        else if (a == "/va") sw.va = true;
        else if (a == "/f") sw.f = true;
        else if (a == "/y") sw.y = true;
        else if (a == "/t") value(sw.type, sw.t);
        else if (a == "/d") value(sw.data, sw.d);
        else if (a == "/s" && verb == "add") value(sw.separator, sw.se);
        else sw.s = true;
        // A value was missing at the end of the words; its message must reach the caller.
        if (!sw.error.empty()) break;
    }
    return sw;
}

// Anything but an answer that starts with y or Y is a no. End of input is a no as well, so a
// script without input has to pass /f or /y to get a change through.
bool AskYes(const std::string& question)
{
    std::fprintf(stdout, "%s ", question.c_str());
    // The question has no line end, so without the flush it might not be visible while the program
    // waits.
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        std::fputs("\n", stdout);
        return false;
    }
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

std::string TypeName(DWORD type)
{
    switch (type) {
    case kRegNone: return "REG_NONE";
    case kRegSz: return "REG_SZ";
    case kRegExpandSz: return "REG_EXPAND_SZ";
    case kRegBinary: return "REG_BINARY";
    case kRegDword: return "REG_DWORD";
    case kRegMultiSz: return "REG_MULTI_SZ";
    case kRegQword: return "REG_QWORD";
    }
    // A type without a name here is still shown, in upper-case hex: 10 would be REG_TYPE_0xA.
    // TypeFromName does not take that form back.
    return Format("REG_TYPE_0x%X", type);
}

// Ignores case. `type` is left alone when the name is unknown, and Add stops in that case.
bool TypeFromName(const std::string& name, DWORD& type)
{
    const std::string n = AsciiLower(name);
    if (n == "reg_sz") type = kRegSz;
    else if (n == "reg_expand_sz") type = kRegExpandSz;
    else if (n == "reg_multi_sz") type = kRegMultiSz;
    else if (n == "reg_dword") type = kRegDword;
    else if (n == "reg_qword") type = kRegQword;
    else if (n == "reg_binary") type = kRegBinary;
    else if (n == "reg_none") type = kRegNone;
    else return false;
    return true;
}

// Two digits per byte and nothing between them, so the bytes 1 and 171 give 01AB, a form that
// EncodeData reads back for binary types.
std::string Hex(const std::vector<BYTE>& data)
{
    std::string out;
    for (BYTE b : data) out += Format("%02X", b);
    return out;
}

// Stored text normally ends with a NUL, which must not be printed. Data without one is shown to
// its end.
std::string Text(const std::vector<BYTE>& data)
{
    std::string s(data.begin(), data.end());
    std::string::size_type zero = s.find('\0');
    return zero == std::string::npos ? s : s.substr(0, zero);
}

// Turns stored bytes into the form that add takes as /d. Numbers whose data does not have the
// expected size, and types without a case, are shown as plain hex digits.
std::string Show(const RegistryValue& v)
{
    switch (v.type) {
    case kRegSz:
    case kRegExpandSz: return Text(v.data);
    case kRegMultiSz: {
        std::string out;
        std::string cur;
        std::vector<std::string> items;
        for (BYTE b : v.data) {
            if (b == 0) {
                // An empty item marks the end of the list, and the break leaves the byte loop.
                if (cur.empty()) break;
                items.push_back(cur);
                cur.clear();
            } else {
                cur += static_cast<char>(b);
            }
        }
        // Keeps a last item that was stored without its terminator.
        if (!cur.empty()) items.push_back(cur);
        // Joins with a backslash and a zero as two visible characters, the default separator of
        // add: the bytes a, NUL, b, NUL, NUL are shown as a\0b.
        for (size_t i = 0; i < items.size(); ++i) out += (i ? "\\0" : "") + items[i];
        return out;
    }
    case kRegDword:
        if (v.data.size() == 4) {
            // The lowest byte is stored first: 3C 00 00 00 is shown as 0x3c. Widening each byte
            // before the shift keeps a high top byte from overflowing a signed int.
            const std::uint32_t n = static_cast<std::uint32_t>(v.data[0]) | static_cast<std::uint32_t>(v.data[1]) << 8 |
                                    static_cast<std::uint32_t>(v.data[2]) << 16 |
                                    static_cast<std::uint32_t>(v.data[3]) << 24;
            return Format("0x%x", n);
        }
        return Hex(v.data);
    case kRegQword:
        if (v.data.size() == 8) {
            unsigned long long n = 0;
            // Starts at the highest byte and shifts it up as the lower ones follow.
            for (int i = 7; i >= 0; --i) n = (n << 8) | v.data[static_cast<size_t>(i)];
            return Format("0x%llx", n);
        }
        return Hex(v.data);
    }
    return Hex(v.data);
}

void PrintValue(const RegistryValue& v)
{
    std::printf("    %s    %s    %s\n", v.name.empty() ? "(Default)" : v.name.c_str(), TypeName(v.type).c_str(),
                Show(v).c_str());
}

// Prints `key` (named `full`) as reg query does; with `recurse`, every key below it too.
void PrintKey(Registry& reg, HKEY key, const std::string& full, bool recurse)
{
    // Values and subkey names are collected before anything is printed, so the key's heading is
    // followed by its values and then by its subkeys.
    std::vector<RegistryValue> values;
    reg.EnumValues(key, &values);
    std::vector<std::string> names;
    reg.EnumKeys(key, &names);
    std::printf("\n%s\n", full.c_str());
    for (const RegistryValue& v : values) PrintValue(v);
    // Without recursion the subkeys are only named and none of them is opened.
    if (!recurse) {
        if (!names.empty()) std::printf("\n");
        for (const std::string& n : names) std::printf("%s\\%s\n", full.c_str(), n.c_str());
        return;
    }
    for (const std::string& n : names) {
        HKEY child = nullptr;
        // A subkey that cannot be opened is left out, and the listing goes on with the next one.
        if (reg.OpenKeyEx(key, n, kKeyRead, &child) != kErrorSuccess) continue;
        // The child stays open while everything below it is printed, so one handle is held for
        // each level of depth.
        PrintKey(reg, child, full + "\\" + n, true);
        reg.CloseKey(child);
    }
}

// Compares names without regard to ASCII case; an empty name finds the default value. The copy in
// `out` carries the name as stored, and `out` is untouched when nothing matches.
bool FindValue(Registry& reg, HKEY key, const std::string& name, RegistryValue& out)
{
    std::vector<RegistryValue> values;
    if (reg.EnumValues(key, &values) != kErrorSuccess) return false;
    for (const RegistryValue& v : values) {
        if (AsciiLower(v.name) == AsciiLower(name)) {
            out = v;
            return true;
        }
    }
    return false;
}

// Opens the key for reading and closes it on the single way out after that. A missing key and a
// missing value give the same message and exit code.
int Query(Registry& reg, const Switches& sw)
{
    if (sw.positional.size() != 1) {
        PrintError("reg", "query needs one KEY (see vantrel reg --help)");
        return kExitUsage;
    }
    Target t;
    if (!ParseKey(sw.positional[0], t)) {
        PrintError("reg", "'" + sw.positional[0] + "' does not start with a known root such as HKLM");
        return kExitUsage;
    }
    HKEY key = nullptr;
    if (reg.OpenKeyEx(t.root, t.sub, kKeyRead, &key) != kErrorSuccess) {
        std::fprintf(stderr, "%s\n", kNotFound);
        return kExitFailed;
    }
    int rc = kExitOk;
    // If both switches are given, /ve decides and the name is not used.
    if (sw.v || sw.ve) {
        RegistryValue v;
        if (FindValue(reg, key, sw.ve ? std::string() : sw.name, v)) {
            std::printf("\n%s\n", t.full.c_str());
            PrintValue(v);
            std::printf("\n");
        } else {
            std::fprintf(stderr, "%s\n", kNotFound);
            rc = kExitFailed;
        }
    } else {
        PrintKey(reg, key, t.full, sw.s);
        std::printf("\n");
    }
    reg.CloseKey(key);
    return rc;
}

// Accepts decimal digits or 0x and hex digits up to `max`; `out` is set only on success. For a
// DWORD 4294967295 passes and 4294967296 does not.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long& out)
{
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it, so an old error would otherwise be
    // taken for this one.
    errno = 0;
    // At least one character must follow 0x. A bare "0x" is read as decimal, stops at the x and is
    // refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // The base is always given, so a leading zero does not mean octal: 010 is ten.
    unsigned long long n = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // strtoull accepts a minus sign and wraps the number around, hence the separate test for '-'.
    // The test of *end refuses text after the digits.
    if (errno != 0 || *end != '\0' || text[0] == '-' || n > max) return false;
    out = n;
    return true;
}

// Builds the bytes to be stored for a type from the text of /d. On false `error` is set, and
// `data` may hold a partial result that must not be written.
bool EncodeData(DWORD type, const Switches& sw, std::vector<BYTE>& data, std::string& error)
{
    data.clear();
    const std::string& d = sw.data;
    switch (type) {
    case kRegSz:
    case kRegExpandSz:
        data.assign(d.begin(), d.end());
        // The terminator is part of the stored data, so empty text still takes one byte.
        data.push_back(0);
        return true;
    case kRegMultiSz: {
        // The default separator is the two characters backslash and zero, not a NUL byte.
        const std::string sep = sw.se ? sw.separator : std::string("\\0");
        if (sep.empty()) {
            error = "/s needs a separator";
            return false;
        }
        std::string::size_type pos = 0;
        // The condition only skips the loop for empty data; otherwise a break or an error ends it.
        // The text a\0b becomes a, NUL, b, NUL, and the NUL after the loop closes the list.
        while (!d.empty()) {
            std::string::size_type next = d.find(sep, pos);
            const std::string item = d.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            // An empty item would read back as the end of the list and hide what follows. A
            // separator at the very end leaves such an item too, so it is refused.
            if (item.empty()) {
                error = "REG_MULTI_SZ items cannot be empty";
                return false;
            }
            data.insert(data.end(), item.begin(), item.end());
            data.push_back(0);
            if (next == std::string::npos) break;
            pos = next + sep.size();
        }
        data.push_back(0);
        return true;
    }
    case kRegDword:
    case kRegQword: {
        unsigned long long n = 0;
        const bool dword = type == kRegDword;
        // Missing or empty data counts as 0.
        if (!ParseNumber(d.empty() ? "0" : d, dword ? 0xFFFFFFFFull : ~0ull, n)) {
            error = std::string("/d for ") + (dword ? "REG_DWORD" : "REG_QWORD") + " must be a number of " +
                    (dword ? "32" : "64") + " bits, decimal or 0x hex, not '" + d + "'";
            return false;
        }
        // Lowest byte first, the order that Show expects: 60 is written as 3C 00 00 00.
        for (int i = 0; i < (dword ? 4 : 8); ++i) data.push_back(static_cast<BYTE>((n >> (8 * i)) & 0xFF));
        return true;
    }
    default:
        // Reached for REG_BINARY and REG_NONE. No data at all is valid and gives an empty value.
        if (d.size() % 2 != 0) {
            error = "/d for " + TypeName(type) + " must be pairs of hex digits, not '" + d + "'";
            return false;
        }
        for (size_t i = 0; i < d.size(); i += 2) {
            // Both characters are checked first because strtoul would quietly stop at one that is
            // not a hex digit.
            if (!std::isxdigit(static_cast<unsigned char>(d[i])) || !std::isxdigit(static_cast<unsigned char>(d[i + 1]))) {
                error = "/d for " + TypeName(type) + " must be pairs of hex digits, not '" + d + "'";
                return false;
            }
            data.push_back(static_cast<BYTE>(std::strtoul(d.substr(i, 2).c_str(), nullptr, 16)));
        }
        return true;
    }
}

// All checks of the command line and the conversion of the data come before the key is created, so
// refused input leaves no empty key behind. Without a value to set, creating the key is the whole
// job.
int Add(Registry& reg, const Switches& sw)
{
    if (sw.positional.size() != 1) {
        PrintError("reg", "add needs one KEY (see vantrel reg --help)");
        return kExitUsage;
    }
    Target t;
    if (!ParseKey(sw.positional[0], t) || t.sub.empty()) {
        PrintError("reg", "'" + sw.positional[0] + "' is not a key below a known root such as HKLM");
        return kExitUsage;
    }
    if (sw.v && sw.ve) {
        PrintError("reg", "give /v NAME or /ve, not both");
        return kExitUsage;
    }
    DWORD type = kRegSz;
    if (sw.t && !TypeFromName(sw.type, type)) {
        PrintError("reg", "unknown type '" + sw.type + "' (see vantrel reg --help)");
        return kExitUsage;
    }
    // A value is written when one is named, or when a type or data is given: without /v that is the
    // key's default value, as on the original platform.
    const bool setsValue = sw.v || sw.ve || sw.t || sw.d;
    std::vector<BYTE> data;
    std::string error;
    if (setsValue && !EncodeData(type, sw, data, error)) {
        PrintError("reg", error);
        return kExitFailed;
    }
    HKEY key = nullptr;
    // The key is opened if it is already there, so adding a value to an existing key takes the
    // same path.
    LSTATUS rc = reg.CreateKeyEx(t.root, t.sub, kKeyAllAccess, &key);
    if (rc != kErrorSuccess) {
        std::fprintf(stderr, "ERROR: %s cannot be created (error %d)%s\n", t.full.c_str(), static_cast<int>(rc),
                     rc == kErrorAccessDenied ? ": access is denied" : "");
        return kExitFailed;
    }
    if (setsValue) {
        const std::string name = sw.v ? sw.name : std::string();
        RegistryValue existing;
        // The search is skipped with /f. Saying no leaves the registry as it was: a value that
        // already exists means that the key did too.
        if (!sw.f && FindValue(reg, key, name, existing) &&
            !AskYes("Value " + (name.empty() ? std::string("(Default)") : name) + " exists, overwrite(Yes/No)?")) {
            reg.CloseKey(key);
            std::printf("The operation was cancelled by the user.\n");
            return kExitFailed;
        }
        // Empty data, possible for the binary types, is passed as a null pointer with size 0.
        rc = reg.SetValueEx(key, name, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
        if (rc != kErrorSuccess) {
            reg.CloseKey(key);
            std::fprintf(stderr, "ERROR: the value cannot be written (error %d)\n", static_cast<int>(rc));
            return kExitFailed;
        }
    }
    reg.CloseKey(key);
    std::printf("%s\n", kDone);
    return kExitOk;
}

// Removes one value, all values, or the key with everything below it, depending on the switches.
// The key must exist in each case, and without /f the user is asked before anything is deleted.
int Delete(Registry& reg, const Switches& sw)
{
    if (sw.positional.size() != 1) {
        PrintError("reg", "delete needs one KEY (see vantrel reg --help)");
        return kExitUsage;
    }
    Target t;
    if (!ParseKey(sw.positional[0], t) || t.sub.empty()) {
        PrintError("reg", "'" + sw.positional[0] + "' is not a key below a known root such as HKLM");
        return kExitUsage;
    }
    if ((sw.v ? 1 : 0) + (sw.ve ? 1 : 0) + (sw.va ? 1 : 0) > 1) {
        PrintError("reg", "give one of /v NAME, /ve and /va");
        return kExitUsage;
    }
    HKEY key = nullptr;
    if (reg.OpenKeyEx(t.root, t.sub, kKeyAllAccess, &key) != kErrorSuccess) {
        std::fprintf(stderr, "%s\n", kNotFound);
        return kExitFailed;
    }
    LSTATUS rc = kErrorSuccess;
    if (sw.v || sw.ve) {
        const std::string name = sw.ve ? std::string() : sw.name;
        RegistryValue existing;
        // Looked up before the question, so nobody is asked about a value that is not there.
        if (!FindValue(reg, key, name, existing)) {
            reg.CloseKey(key);
            std::fprintf(stderr, "%s\n", kNotFound);
            return kExitFailed;
        }
        if (!sw.f && !AskYes("Delete the registry value " + (name.empty() ? std::string("(Default)") : name) + " (Yes/No)?")) {
            reg.CloseKey(key);
            std::printf("The operation was cancelled by the user.\n");
            return kExitFailed;
        }
        // Uses the name as stored, which may differ in case from what was typed.
        rc = reg.DeleteValue(key, existing.name);
    } else if (sw.va) {
        if (!sw.f && !AskYes("Delete all values under the registry key " + t.full + " (Yes/No)?")) {
            reg.CloseKey(key);
            std::printf("The operation was cancelled by the user.\n");
            return kExitFailed;
        }
        // The names are listed in full before the first deletion, so deleting cannot disturb the
        // enumeration.
        std::vector<RegistryValue> values;
        rc = reg.EnumValues(key, &values);
        // Stops deleting at the first error; values removed up to then stay removed, and the error
        // is reported below.
        for (const RegistryValue& v : values)
            if (rc == kErrorSuccess) rc = reg.DeleteValue(key, v.name);
    } else {
        // Opening the key only showed that it exists. The handle is closed before the tree is
        // deleted, and the null pointer keeps the shared close below from closing it twice.
        reg.CloseKey(key);
        key = nullptr;
        if (!sw.f && !AskYes("Permanently delete the registry key " + t.full + " (Yes/No)?")) {
            std::printf("The operation was cancelled by the user.\n");
            return kExitFailed;
        }
        rc = reg.DeleteKeyTree(t.root, t.sub);
    }
    if (key) reg.CloseKey(key);
    if (rc != kErrorSuccess) {
        std::fprintf(stderr, "ERROR: the deletion failed (error %d)%s\n", static_cast<int>(rc),
                     rc == kErrorAccessDenied ? ": access is denied" : "");
        return kExitFailed;
    }
    std::printf("%s\n", kDone);
    return kExitOk;
}

// The system registry keeps text as UTF-16 and converts it for the engine: a .reg file's hex text data
// (UTF-16 there) go through the same conversion. A hive keeps them byte for byte.
RegFileText HexText(bool systemRegistry) { return systemRegistry ? RegFileText::kUtf16 : RegFileText::kBytes; }

// Has no question and no switches, since AllowedSwitches lists none for import. The data
// conversion depends on which kind of registry is open, so the caller passes that on.
int Import(Registry& reg, const Switches& sw, bool systemRegistry)
{
    if (sw.positional.size() != 1) {
        PrintError("reg", "import needs one FILE (see vantrel reg --help)");
        return kExitUsage;
    }
    std::string why;
    std::vector<std::string> warnings;
    if (!ImportRegFile(reg, sw.positional[0], &why, &warnings, HexText(systemRegistry))) {
        std::fprintf(stderr, "ERROR: %s\n", standalone::RegFileError(sw.positional[0], why).c_str());
        return kExitFailed;
    }
    // Warnings belong to an import that succeeded: they go to standard error and leave the exit
    // code at done.
    for (const std::string& w : warnings)
        std::fprintf(stderr, "WARNING: %s\n", standalone::RegFileError(sw.positional[0], w).c_str());
    std::printf("%s\n", kDone);
    return kExitOk;
}

// Takes the KEY first and the FILE second. The encoding of the file and the conversion of text
// data are separate choices: the first follows --utf8, the second the kind of registry.
int Export(Registry& reg, const Switches& sw, bool utf8, bool systemRegistry)
{
    if (sw.positional.size() != 2) {
        PrintError("reg", "export needs a KEY and a FILE (see vantrel reg --help)");
        return kExitUsage;
    }
    Target t;
    if (!ParseKey(sw.positional[0], t)) {
        PrintError("reg", "'" + sw.positional[0] + "' does not start with a known root such as HKLM");
        return kExitUsage;
    }
    const std::string& file = sw.positional[1];
    std::error_code ec;
    // With /y the file is not even looked for. The question comes before the key is checked, so a
    // user may agree and then learn that the key does not exist.
    if (!sw.y && std::filesystem::exists(platform::PathFromUtf8(file), ec) &&
        !AskYes("File " + file + " already exists. Overwrite (Yes/No)?")) {
        std::printf("The operation was cancelled by the user.\n");
        return kExitFailed;
    }
    // Opened only to see that the key exists: a missing key then gives the usual message and the
    // export, which works from the full path, is not started.
    HKEY key = nullptr;
    if (reg.OpenKeyEx(t.root, t.sub, kKeyRead, &key) != kErrorSuccess) {
        std::fprintf(stderr, "%s\n", kNotFound);
        return kExitFailed;
    }
    reg.CloseKey(key);
    std::string why;
    if (!ExportRegFile(reg, t.full, file, utf8 ? RegFileEncoding::kUtf8 : RegFileEncoding::kUtf16Le, &why,
                       HexText(systemRegistry))) {
        std::fprintf(stderr, "ERROR: %s: %s\n", file.c_str(), why.c_str());
        return kExitFailed;
    }
    std::printf("%s\n", kDone);
    return kExitOk;
}

// Runs in three stages: check the words, open one registry, and hand it to the verb's function.
// All usage errors found in the first stage return before a registry is opened, so a mistyped
// switch cannot create a hive. `rest` is a copy because the verb is taken off it.
int Reg(CLI::App& app, const RegArgs& args, std::vector<std::string> rest)
{
    // Asking for help works at any position and before any other check, even without a verb.
    for (const std::string& a : rest) {
        if (a == "/?") {
            std::cout << app.help("vantrel");
            return kExitOk;
        }
    }
    const bool haveSetup = args.setup.Given(), haveHive = args.hive.Given();
    std::string setup = args.setup.value;
    const std::string& hive = args.hive.value;
    const bool utf8 = args.utf8;
    if (haveSetup && haveHive) {
        PrintError("reg", "give --setup or --hive, not both");
        return kExitUsage;
    }
    if (args.systemRegistry && (haveSetup || haveHive)) {
        PrintError("reg", "--system-registry works on this machine's registry: give no --setup or --hive with it");
        return kExitUsage;
    }
    if (rest.empty()) {
        PrintError("reg", "no verb given: query, add, delete, import or export (see vantrel reg --help)");
        return kExitUsage;
    }
    const std::string verb = AsciiLower(rest.front());
    rest.erase(rest.begin());
    // Catches double-dash words anywhere after the verb, including one meant as the value of a
    // switch such as /d.
    for (const std::string& a : rest) {
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            PrintError("reg", "unknown option " + a + " (see vantrel reg --help)");
            return kExitUsage;
        }
    }
    // Checked before the switches are parsed, since an unknown verb allows none and the message
    // would blame the switch. The dispatch at the end relies on this too: its last branch takes
    // whatever is left as export.
    if (verb != "query" && verb != "add" && verb != "delete" && verb != "import" && verb != "export") {
        PrintError("reg", "unknown verb '" + verb + "': query, add, delete, import or export");
        return kExitUsage;
    }
    Switches sw = ParseSwitches(rest, verb);
    if (!sw.error.empty()) {
        PrintError("reg", sw.error);
        return kExitUsage;
    }

    std::unique_ptr<Registry> registry;
    if (args.systemRegistry) {
        std::string why;
        // What only reads opens it read-only, so a mistyped verb or switch can never change it.
        if (!(registry = OpenSystemRegistry(verb == "query" || verb == "export", &why))) {
            PrintError("reg", "the system registry cannot be used: " + why);
            return kExitSetup;
        }
    } else if (haveHive) {
        std::error_code ec;
        const bool readOnly = verb == "query" || verb == "export";
        // For a verb that only reads, a missing file is an error of its own, so a mistyped path is
        // named and not passed on to be opened.
        if (readOnly && !std::filesystem::exists(platform::PathFromUtf8(hive), ec)) {
            PrintError("reg", hive + ": no such hive file");
            return kExitSetup;
        }
        std::string why;
        registry = OpenHiveFile(hive, readOnly, &why);
        if (!registry) {
            PrintError("reg", hive + ": the registry hive cannot be opened (" + why + ")");
            return kExitSetup;
        }
    } else {
        // An explicit --setup wins; the bundled folder is used only when neither option was given.
        if (!haveSetup) setup = DefaultSetupFolder();
        if (setup.empty()) {
            PrintError("reg", "the bundled examples/ setup is not found; give --setup SETUP or --hive FILE");
            return kExitSetup;
        }
        standalone::HostSettings settings;
        std::string error;
        bool created = false;
        if (!standalone::LoadHostSettings(setup, settings, error)) {
            PrintError("reg", error);
            return kExitSetup;
        }
        // Without a hive file there is nothing on disk that a later run could see, so the command
        // stops before opening anything.
        if (settings.hive.empty()) {
            PrintError("reg", "the setup keeps its registry in memory ([registry] hive is not set); nothing to "
                              "query or change");
            return kExitSetup;
        }
        if (!(registry = standalone::OpenSetupHive(settings, true, created, error))) {
            PrintError("reg", error);
            return kExitSetup;
        }
    }
    // The registry stays owned here and is closed by its destructor on return; the verb functions
    // borrow it and return the exit code.
    int rc;
    if (verb == "query") rc = Query(*registry, sw);
    else if (verb == "add") rc = Add(*registry, sw);
    else if (verb == "delete") rc = Delete(*registry, sw);
    else if (verb == "import") rc = Import(*registry, sw, args.systemRegistry);
    else rc = Export(*registry, sw, utf8, args.systemRegistry);
    std::fflush(stdout);
    return rc;
}

}  // namespace

// Declares only the double-dash options to the parser. The rest of the line has its own syntax and
// is passed on unparsed.
Command DefineRegCommand(CLI::App& app)
{
    auto args = std::make_shared<RegArgs>();
    app.formatter(MakeHelpFormatter("VERB ARGUMENTS"));
    app.footer(kFooter);
    AddTextOption(app, args->setup, "--setup", "SETUP", "the setup folder whose hive to use (default: the bundled examples/)");
    AddTextOption(app, args->hive, "--hive", "FILE", "a hive file to use directly");
    app.add_flag("--system-registry", args->systemRegistry,
                 "use this machine's own registry (Windows) in place of a hive");
    app.add_flag("--utf8", args->utf8, "export: write the .reg file as UTF-8");
    Command command;
    // Lets the verb, KEY and slash switches through as extra words, which the run function then
    // receives.
    command.takesExtras = true;
    // Needed for the /? help. It is a plain pointer, so the parser object has to outlive the
    // command.
    CLI::App* self = &app;
    command.run = [self, args](const std::vector<std::string>& extras) { return Reg(*self, *args, extras); };
    return command;
}

}  // namespace cli
}  // namespace VTL
