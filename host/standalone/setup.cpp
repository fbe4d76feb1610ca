/*
 * Turns the text files of a setup folder into the structures a host starts from. Each loader
 * parses a file into an IniDocument, walks its sections and entries, fills a local result and
 * hands that over as its last step, so a failed load leaves the caller's object as it was. The
 * host file must exist; the other inputs may be absent and then yield defaults or an empty result.
 * Small readers turn one entry into one typed field and write the error text themselves, so a
 * loader only has to return false. The loaders share no state and can run in any order.
 */
#include "host/standalone/setup.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "host/standalone/ini.h"
#include "common/text.h"
#include "platform/utf8_path.h"

namespace VTL {
namespace standalone {

namespace fs = std::filesystem;

namespace {

// `path` made absolute against `base`, normalised, with forward slashes (the engine's form of a path on every
// platform: Windows takes it as well).
std::string Absolute(const std::string& base, const std::string& path)
{
    // The work is on the text alone, so the target need not exist and links are not followed: base
    // "/srv/setup" with "../logs/./a.txt" gives "/srv/logs/a.txt". An empty path is relative too
    // and would come out as the base folder, so callers that read an empty value as "not set" must
    // test for it first.
    fs::path p = platform::PathFromUtf8(path);
    if (p.is_relative()) p = platform::PathFromUtf8(base) / p;
    return platform::GenericUtf8Of(p.lexically_normal());
}

bool Exists(const std::string& path)
{
    // The overload with an error code does not throw; a path whose state cannot be found out
    // counts as absent.
    std::error_code ec;
    return fs::exists(platform::PathFromUtf8(path), ec);
}

// Loads an optional file: false with an error for a file that exists but cannot be parsed; `present`
// says whether there was a file.
bool LoadOptional(const std::string& path, IniDocument& doc, bool& present, std::string& error)
{
    present = Exists(path);
    if (!present) {
        // Whatever the caller's document held is dropped, so its loop finds no sections and its
        // defaults become the result. The path is kept so that messages can still name the file.
        doc = IniDocument();
        doc.path = path;
        return true;
    }
    return LoadIniFile(path, doc, error);
}

// Callers match on a lower-case copy of the section name but pass the name as spelled, so the
// message shows what the user wrote.
std::string Unknown(const IniDocument& doc, const IniEntry& e, const std::string& section)
{
    return IniError(doc.path, e.line, "unknown key '" + e.key + "' in [" + section + "]");
}

// `expected` has to fit after "must be": 'zone2' with the value x reads "'zone2' must be a trace
// level (0 or more), not 'x'".
std::string BadValue(const IniDocument& doc, const IniEntry& e, const std::string& expected)
{
    return IniError(doc.path, e.line, "'" + e.key + "' must be " + expected + ", not '" + e.value + "'");
}

bool ReadBool(const IniDocument& doc, const IniEntry& e, bool& out, std::string& error)
{
    if (ParseIniBool(e.value, out)) return true;
    error = BadValue(doc, e, "true or false");
    return false;
}

bool ReadInt(const IniDocument& doc, const IniEntry& e, int& out, std::string& error)
{
    if (ParseIniInt(e.value, out)) return true;
    error = BadValue(doc, e, "a whole number");
    return false;
}

bool ReadLevel(const IniDocument& doc, const IniEntry& e, int& out, std::string& error)
{
    // The number is stored before its range is tested, so for -1 `out` holds -1 when this fails.
    // The caller must drop its result on false, as the loaders do.
    if (ParseIniInt(e.value, out) && out >= 0) return true;
    error = BadValue(doc, e, "a trace level (0 or more)");
    return false;
}

bool ReadIonMode(const IniDocument& doc, const IniEntry& e, InstrumentIonMode& out, std::string& error)
{
    const std::string v = AsciiUpper(e.value);
    // -1 stands for "not recognised", which is why a negative number is turned back into it: "-3"
    // parses, but ends in the same error as a misspelt word.
    int n = -1;
    if (v == "ES_MODE") n = ES_MODE;
    else if (v == "APCI_MODE") n = APCI_MODE;
    else if (v == "APPI_MODE") n = APPI_MODE;
    else if (!ParseIniInt(e.value, n) || n < 0) n = -1;
    if (n < 0) {
        error = BadValue(doc, e, "ES_MODE, APCI_MODE, APPI_MODE or a mode number");
        return false;
    }
    // A number is not compared with the known modes, so the result may be a value without an
    // enumerator; IonModeWord answers "OTHER" for it.
    out = static_cast<InstrumentIonMode>(n);
    return true;
}

bool ReadDualMode(const IniDocument& doc, const IniEntry& e, MultipleIonMode& out, std::string& error)
{
    // A closed set, unlike the ion source mode: the digits are compared as text, so "1" is
    // DUAL_ESCI while "01" or "3" is an error.
    const std::string v = AsciiUpper(e.value);
    if (v == "NONE" || v == "0") out = NO_DUAL_MODE;
    else if (v == "DUAL_ESCI" || v == "1") out = DUAL_ESCI;
    else if (v == "DUAL_APPI" || v == "2") out = DUAL_APPI;
    else {
        error = BadValue(doc, e, "NONE, DUAL_ESCI or DUAL_APPI");
        return false;
    }
    return true;
}

// Keys are free here: each entry becomes a pair of property and number, in file order and with the
// key's case kept. The action replaces `out` as a whole, so a second call for the same field
// discards what the first one read.
bool ReadRepair(const IniDocument& doc, const IniSection& s, RepairAction& out, std::string& error)
{
    RepairAction action;
    for (const IniEntry& e : s.entries) {
        double v = 0;
        if (!ParseIniDouble(e.value, v)) {
            error = IniError(doc.path, e.line,
                             "a repair sets properties: 'SYMBOL = number'; '" + e.value + "' is not a number");
            return false;
        }
        action.properties.emplace_back(e.key, v);
    }
    out = action;
    return true;
}

}  // namespace

// The switch has no default, which lets a compiler warn when an enumerator is added without a
// word. The words are those ReadIonMode takes, save NANO_FLOW_MODE, which that reader does not
// know as a word.
const char* IonModeWord(InstrumentIonMode mode)
{
    switch (mode) {
    case ES_MODE: return "ES_MODE";
    case APCI_MODE: return "APCI_MODE";
    case APPI_MODE: return "APPI_MODE";
    case NANO_FLOW_MODE: return "NANO_FLOW_MODE";
    }
    return "OTHER";
}

// NO_DUAL_MODE gives "NONE", the spelling ReadDualMode takes, so a named mode written with this
// word reads back as the same mode.
const char* DualIonModeWord(MultipleIonMode mode)
{
    switch (mode) {
    case NO_DUAL_MODE: return "NONE";
    case DUAL_ESCI: return "DUAL_ESCI";
    case DUAL_APPI: return "DUAL_APPI";
    }
    return "OTHER";
}

bool LoadHostSettings(const std::string& folder, HostSettings& settings, std::string& error)
{
    std::error_code ec;
    // A relative folder is resolved against the process's working directory once, here. The paths
    // derived from `base` then stay put if that directory changes later.
    fs::path abs = fs::absolute(platform::PathFromUtf8(folder), ec);
    if (ec) {
        error = folder + ": " + ec.message();
        return false;
    }
    const std::string base = platform::GenericUtf8Of(abs.lexically_normal());
    // This is also false when the query itself fails, so a missing folder and a plain file of that
    // name get the same message.
    if (!fs::is_directory(abs, ec)) {
        error = folder + ": not a setup folder (no such directory)";
        return false;
    }
    const std::string path = platform::GenericUtf8Of(abs.lexically_normal() / kHostFile);
    if (!Exists(path)) {
        error = folder + ": not a setup folder (" + kHostFile + " is missing)";
        return false;
    }
    IniDocument doc;
    if (!LoadIniFile(path, doc, error)) return false;

    HostSettings out;
    out.folder = base;
    for (const IniSection& s : doc.sections) {
        // Sections and keys are matched without regard to case; `s.name` and `e.key` stay as
        // written for the messages.
        const std::string name = AsciiLower(s.name);
        if (name == "trace") {
            for (const IniEntry& e : s.entries) {
                const std::string key = AsciiLower(e.key);
                if (key == "zone2") {
                    if (!ReadLevel(doc, e, out.trace.zoneLevel, error)) return false;
                } else if (key == "global") {
                    if (!ReadLevel(doc, e, out.trace.globalLevel, error)) return false;
                } else if (key == "destination") {
                    const std::string v = AsciiLower(e.value);
                    if (v == "stderr") out.trace.destination = TraceSettings::STDERR;
                    else if (v == "file") out.trace.destination = TraceSettings::FILE;
                    else if (v == "none") out.trace.destination = TraceSettings::NONE;
                    else {
                        error = BadValue(doc, e, "file, stderr or none");
                        return false;
                    }
                } else if (key == "file") {
                    out.trace.file = Absolute(base, e.value);
                } else {
                    error = Unknown(doc, e, s.name);
                    return false;
                }
            }
        } else if (name == "drives") {
            for (const IniEntry& e : s.entries) {
                std::string letter = e.key;
                // "C" and "C:" both name drive C; "C:/" is three characters long and falls to the
                // error below.
                if (letter.size() == 2 && letter[1] == ':') letter.resize(1);
                // The cast matters: a byte of a UTF-8 character can be a negative char, for which
                // isalpha is undefined.
                if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
                    error = IniError(doc.path, e.line, "a drive is one letter, such as 'C = drive_c', not '" + e.key + "'");
                    return false;
                }
                if (e.value.empty()) {
                    error = IniError(doc.path, e.line, "drive " + letter + " needs a directory");
                    return false;
                }
                // The upper-case letter is the map's key, so "c" and "C:" are one drive and the
                // later entry replaces the earlier.
                out.drives[AsciiUpper(letter[0])] =
                    Absolute(base, e.value);
            }
        } else if (name == "registry") {
            for (const IniEntry& e : s.entries) {
                const std::string key = AsciiLower(e.key);
                // An empty value leaves the path empty; passed to Absolute it would name the setup
                // folder itself.
                if (key == "hive") out.hive = e.value.empty() ? std::string() : Absolute(base, e.value);
                else if (key == "seed") out.seed = e.value.empty() ? std::string() : Absolute(base, e.value);
                else {
                    error = Unknown(doc, e, s.name);
                    return false;
                }
            }
        } else if (name == "alarm_log") {
            for (const IniEntry& e : s.entries) {
                if (AsciiLower(e.key) == "lock_directory") {
                    out.lockDirectory = e.value.empty() ? std::string() : Absolute(base, e.value);
                } else {
                    error = Unknown(doc, e, s.name);
                    return false;
                }
            }
        } else if (name == "translations") {
            for (const IniEntry& e : s.entries) {
                if (AsciiLower(e.key) == "language" && !e.value.empty()) {
                    out.language = e.value;
                } else {
                    // Two failures meet in this branch, a known key without a value and an unknown
                    // key, so the key is looked at again to pick the message.
                    error = AsciiLower(e.key) == "language" ? BadValue(doc, e, "a language name") : Unknown(doc, e, s.name);
                    return false;
                }
            }
        } else if (name == "configuration") {
            for (const IniEntry& e : s.entries) {
                if (AsciiLower(e.key) == "file") {
                    out.configuration = e.value.empty() ? std::string() : Absolute(base, e.value);
                } else {
                    error = Unknown(doc, e, s.name);
                    return false;
                }
            }
        } else {
            error = IniError(doc.path, s.line,
                             s.name.empty() ? std::string("settings belong in a section such as [trace]")
                                            : "unknown section [" + s.name + "]");
            return false;
        }
    }
    if (out.trace.destination == TraceSettings::FILE && out.trace.file.empty()) {
        error = IniError(doc.path, 0, "[trace] destination = file needs 'file = PATH'");
        return false;
    }
    settings = out;
    return true;
}

bool LoadApplicationSettings(const std::string& path, ApplicationSettings& settings, std::string& error)
{
    IniDocument doc;
    bool present = false;
    if (!LoadOptional(path, doc, present, error)) return false;
    ApplicationSettings out;
    for (const IniSection& s : doc.sections) {
        const std::string name = AsciiLower(s.name);
        if (name == "application") {
            for (const IniEntry& e : s.entries) {
                const std::string key = AsciiLower(e.key);
                // Each reader fills `error` itself, so one flag carries the outcome of the whole
                // chain to the single return below it.
                bool ok = true;
                if (key == "present") ok = ReadBool(doc, e, out.present, error);
                else if (key == "ion_source_mode") ok = ReadIonMode(doc, e, out.ionMode, error);
                else if (key == "nano_flow") ok = ReadBool(doc, e, out.nanoFlow, error);
                else if (key == "dual_ion_mode") ok = ReadDualMode(doc, e, out.dualIonMode, error);
                else if (key == "parameter_mode") ok = ReadInt(doc, e, out.parameterMode, error);
                else if (key == "accept_files") ok = ReadBool(doc, e, out.acceptFiles, error);
                else {
                    error = Unknown(doc, e, s.name);
                    ok = false;
                }
                if (!ok) return false;
            }
        } else if (name == "security") {
            for (const IniEntry& e : s.entries) {
                const std::string key = AsciiLower(e.key);
                bool ok = true;
                if (key == "enabled") ok = ReadBool(doc, e, out.securityEnabled, error);
                else if (key == "light") ok = ReadBool(doc, e, out.securityLight, error);
                else if (key == "role") ok = ReadInt(doc, e, out.role, error);
                else {
                    error = Unknown(doc, e, s.name);
                    ok = false;
                }
                if (!ok) return false;
            }
        } else if (name == "project") {
            for (const IniEntry& e : s.entries) {
                if (AsciiLower(e.key) != "path") {
                    error = Unknown(doc, e, s.name);
                    return false;
                }
                // Kept as written, unlike the host file's paths, which are resolved against the
                // setup folder.
                out.projectPath = e.value;
            }
        } else if (name == "data_system") {
            for (const IniEntry& e : s.entries) {
                const std::string key = AsciiLower(e.key);
                if (key == "enabled") {
                    if (!ReadBool(doc, e, out.dataSystem, error)) return false;
                } else if (key == "name") {
                    out.dataSystemName = e.value;
                } else {
                    error = Unknown(doc, e, s.name);
                    return false;
                }
            }
        } else if (name == "repair fix_operate") {
            // The space is part of the section name, and the entries are property symbols rather
            // than a fixed set of keys.
            if (!ReadRepair(doc, s, out.fixOperate, error)) return false;
        } else if (name == "repair fix_gas") {
            if (!ReadRepair(doc, s, out.fixGas, error)) return false;
        } else {
            error = IniError(doc.path, s.line,
                             s.name.empty() ? std::string("settings belong in a section such as [application]")
                                            : "unknown section [" + s.name + "]");
            return false;
        }
    }
    settings = out;
    return true;
}

bool LoadTargetEntries(const std::string& path, TargetEntries& entries, std::string& error)
{
    IniDocument doc;
    bool present = false;
    if (!LoadOptional(path, doc, present, error)) return false;
    TargetEntries out;
    // No name is unknown here: entry b in section [A] is stored as "A:b", and an entry outside a
    // section under its key alone. Case is kept, and a later entry with the same combined name
    // replaces the earlier.
    for (const IniSection& s : doc.sections)
        for (const IniEntry& e : s.entries) out[s.name.empty() ? e.key : s.name + ":" + e.key] = e.value;
    entries.swap(out);
    return true;
}

bool LoadPropertyValues(const std::string& path, PropertyValues& values, std::string& error)
{
    IniDocument doc;
    bool present = false;
    if (!LoadOptional(path, doc, present, error)) return false;
    PropertyValues out;
    for (const IniSection& s : doc.sections) {
        // Entries outside a section and those in [properties] go into the same map, so a symbol
        // given in both places ends with the value read last.
        if (!s.name.empty() && AsciiLower(s.name) != "properties") {
            error = IniError(doc.path, s.line, "unknown section [" + s.name + "]; properties need no section");
            return false;
        }
        for (const IniEntry& e : s.entries) {
            double v = 0;
            if (!ParseIniDouble(e.value, v)) {
                error = BadValue(doc, e, "a number");
                return false;
            }
            out[e.key] = v;
        }
    }
    values.swap(out);
    return true;
}

bool LoadCatalogs(const std::string& translationsFolder, Catalogs& catalogs, std::string& error)
{
    Catalogs out;
    std::error_code ec;
    const fs::path folder = platform::PathFromUtf8(translationsFolder);
    // Translations are optional: without the folder the caller gets an empty set and success, and
    // catalogs from an earlier load are dropped.
    if (!fs::is_directory(folder, ec)) {
        catalogs.swap(out);
        return true;
    }
    std::vector<fs::path> files;
    // `ec` is tested before each step because a failed increment also makes the iterator equal to
    // `end`; only the code tells a broken listing from a finished one. The extension is compared
    // exactly, so "german.INI" is passed over.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".ini") files.push_back(it->path());
    if (ec) {
        error = translationsFolder + ": " + ec.message();
        return false;
    }
    // A directory is listed in no fixed order; sorting makes the file whose error is reported
    // first the same on every run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        IniDocument doc;
        if (!LoadIniFile(platform::GenericUtf8Of(file), doc, error)) return false;
        Catalog catalog;
        for (const IniSection& s : doc.sections) {
            if (s.name.empty()) {
                // A nameless section has no header to point at, so the line is that of its first
                // entry; this relies on such a section having at least one.
                error = IniError(doc.path, s.entries.front().line,
                                 "texts belong in a section named by their translation id, such as [tSourceTemperature]");
                return false;
            }
            // The lookup creates the text if needed, so a section without entries still gives an
            // empty text, and a repeated section adds to the earlier one instead of replacing it.
            TranslatedText& text = catalog[s.name];
            for (const IniEntry& e : s.entries) {
                const std::string key = AsciiLower(e.key);
                if (key == "message") text.message = UnescapeIniText(e.value);
                else if (key == "advice") text.advice = UnescapeIniText(e.value);
                else if (key == "console") text.console = UnescapeIniText(e.value);
                else {
                    error = IniError(doc.path, e.line, "unknown key '" + e.key + "'; a text is message, advice or console");
                    return false;
                }
            }
        }
        // The file name without its extension is the catalog's name: "german.ini" is stored as
        // "german".
        out[platform::Utf8Of(file.stem())] = catalog;
    }
    // Reached only when every file was read, so one bad file keeps all the new catalogs from the
    // caller.
    catalogs.swap(out);
    return true;
}

}  // namespace standalone
}  // namespace VTL
