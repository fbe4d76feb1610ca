/*
 * Reads a YAML scenario into a Scenario: the setup folder, an optional configuration and start
 * time, the given values, and timeline steps holding actions and expectations. Nothing is carried
 * out here; LoadScenario walks the top-level keys and hands each entry of given and of a step to
 * ParseAction, which passes expect entries on to ParseExpectation. The helpers throw ScenarioError
 * at the offending node, and LoadScenario turns the first one into a "file:line:column: message"
 * text. Relative paths start from the scenario's own folder, not the working directory.
 */
#include "cli/scenario.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include <yaml-cpp/yaml.h>

#include "cli/lint.h"
#include "common/format.h"
#include "config/config_words.h"
#include "platform/env.h"
#include "platform/utf8_path.h"
#include "vantrel/health_codes.h"

namespace VTL {
namespace cli {

namespace {

// A mistake in the scenario file, at a node.
struct ScenarioError : std::runtime_error {
    // yaml-cpp marks count from 0 and people count from 1, hence the + 1; a null mark holds -1 and
    // so comes out as 0.
    ScenarioError(const YAML::Node& node, const std::string& message)
        : std::runtime_error(message), line(node.Mark().line + 1), column(node.Mark().column + 1)
    {
    }
    unsigned long line;
    unsigned long column;
};

ScenarioPlace PlaceOf(const YAML::Node& node)
{
    ScenarioPlace p;
    if (node.Mark().line >= 0) {
        p.line = static_cast<unsigned long>(node.Mark().line + 1);
        p.column = static_cast<unsigned long>(node.Mark().column + 1);
    }
    return p;
}

// A YAML null is not a scalar, so a key with nothing after it throws here, while a quoted ""
// passes as an empty string. Callers that give null a meaning must test IsNull first.
std::string Scalar(const YAML::Node& node, const std::string& what)
{
    if (!node.IsScalar()) throw ScenarioError(node, what + " needs a single value");
    return node.Scalar();
}

// Accepts the text only if strtod consumes all of it: "12" and "1.5" pass, "12abc" does not, and
// "inf" or "nan" parse but fail the finite test. On false, number may already have been
// overwritten, so callers must not use it then.
bool Number(const YAML::Node& node, double& number)
{
    if (!node.IsScalar()) return false;
    const std::string text = node.Scalar();
    if (text.empty()) return false;
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && std::isfinite(number);
}

// Matching is exact and lower-case, so "True" and "on" are errors, not guesses.
bool Flag(const YAML::Node& node, const std::string& what)
{
    const std::string t = Scalar(node, what);
    if (t == "true" || t == "yes") return true;
    if (t == "false" || t == "no") return false;
    throw ScenarioError(node, what + " needs true or false, not '" + t + "'");
}

// Does not return: both paths build a message and reach the throw. Callers rely on this, since the
// code after their if chains would otherwise push a half-filled entry.
void UnknownKey(const YAML::Node& key, const std::string& where, const std::vector<std::string>& known)
{
    const std::string name = key.Scalar();
    const std::string close = ClosestName(name, known);
    std::string message = "unknown key '" + name + "' " + where;
    if (!close.empty()) message += "; did you mean '" + close + "'?";
    else {
        message += " (known:";
        for (const std::string& k : known) message += " " + k;
        message += ")";
    }
    throw ScenarioError(key, message);
}

// Null, none and an empty string all give an empty list. Any other single value is refused, so
// even one expected line has to be written as a list item.
std::vector<std::string> Lines(const YAML::Node& node, const std::string& what)
{
    std::vector<std::string> lines;
    if (node.IsNull()) return lines;
    if (node.IsScalar() && (node.Scalar() == "none" || node.Scalar().empty())) return lines;
    if (!node.IsSequence()) throw ScenarioError(node, what + " needs a list of lines, or none");
    for (const YAML::Node& item : node) lines.push_back(Scalar(item, what));
    return lines;
}

// These lists only feed the suggestions of UnknownKey; the accepted keys are the branches of
// ParseAction and ParseExpectation. A new key needs both, or the message will not offer it.
const std::vector<std::string> kActionKeys = {"properties", "registry", "target_registry", "file",
                                              "ion_mode", "dual_ion_mode", "nano_flow", "instrument_type",
                                              "scan", "save_configuration", "repair", "expect"};
const std::vector<std::string> kExpectKeys = {"readiness", "led", "failing", "status", "log",
                                              "alarms", "fluidics", "repairs"};

// Appends its result to out: one expectation per key, except that status adds one for each id in
// its map. A key with an empty value, such as "log: none", is still appended and so differs from a
// key left out.
Expectation ParseExpectation(const YAML::Node& key, const YAML::Node& value, std::vector<Expectation>& out)
{
    const std::string k = key.Scalar();
    Expectation e;
    e.place = PlaceOf(key);
    if (k == "readiness") {
        e.kind = Expectation::READINESS;
        e.text = Scalar(value, k);
        if (e.text != "READY" && e.text != "NOT_READY")
            throw ScenarioError(value, "readiness is READY or NOT_READY, not '" + e.text + "'");
    } else if (k == "led") {
        e.kind = Expectation::LED;
        const std::string t = Scalar(value, k);
        double n = 0;
        std::uint32_t code = 0;
        // Words are tried before numbers. A plain number must be whole and not negative, so -1 and
        // 1.5 both end in the error.
        if (t == "off") e.number = 0;
        else if (LedIndicatorFromWord(t, code)) e.number = static_cast<long>(code);
        else if (Number(value, n) && n >= 0 && n == std::floor(n)) e.number = static_cast<long>(n);
        else throw ScenarioError(value, "led is a code, off, or an LED word (LED_SYSTEM_FAIL, ...), not '" + t + "'");
    } else if (k == "failing") {
        e.kind = Expectation::FAILING;
        e.text = value.IsNull() ? std::string() : Scalar(value, k);
        if (e.text == "none") e.text.clear();
    } else if (k == "status") {
        if (!value.IsMap()) throw ScenarioError(value, "status needs a map of status ids (94-100) to values");
        for (const auto& s : value) {
            double id = 0;
            // The floor comparison rejects fractions inside the range, such as 94.5. The message
            // spells the limits out, so it has to change together with the two constants.
            if (!Number(s.first, id) || id < kFirstStatusId || id > kLastStatusId || id != std::floor(id))
                throw ScenarioError(s.first, "status ids are 94 to 100, not '" + s.first.Scalar() + "'");
            Expectation st;
            st.kind = Expectation::STATUS;
            st.place = PlaceOf(s.first);
            st.id = static_cast<int>(id);
            st.text = s.second.IsNull() ? std::string() : Scalar(s.second, "a status value");
            out.push_back(st);
        }
        return e;  // the entries are the expectations
    } else if (k == "log" || k == "alarms" || k == "repairs") {
        e.kind = k == "log" ? Expectation::LOG : (k == "alarms" ? Expectation::ALARMS : Expectation::REPAIRS);
        e.list = Lines(value, k);
    } else if (k == "fluidics") {
        e.kind = Expectation::FLUIDICS;
        double n = 0;
        if (value.IsScalar() && value.Scalar() == "none") n = 0;
        else if (!Number(value, n) || n < 0 || n != std::floor(n))
            throw ScenarioError(value, "fluidics needs the number of requests (0 or none for none)");
        e.number = static_cast<long>(n);
    } else {
        UnknownKey(key, "in expect", kExpectKeys);
    }
    out.push_back(e);
    return e;
}

// The file a scenario's `file:` names, relative to the scenario's folder, read whole.
std::string ReadBeside(const YAML::Node& node, const std::string& folder)
{
    // An absolute path in the scenario replaces the folder, as the path operator / does in
    // std::filesystem.
    const std::string file = platform::Utf8Of(platform::PathFromUtf8(folder) / platform::PathFromUtf8(Scalar(node, "file")));
    std::string text;
    if (!platform::GetEnv().ReadFile(file, text)) throw ScenarioError(node, "cannot read " + file);
    return text;
}

// Turns one key of given or of a step into actions appended to out. Keys that hold several entries
// (properties, target_registry, registry, file) append one action per entry, each with its own
// place for messages, and return early; the others fill a and reach the push at the end.
void ParseAction(const YAML::Node& key, const YAML::Node& value, bool given, const std::string& folder,
                 std::vector<ScenarioAction>& out)
{
    const std::string k = key.Scalar();
    ScenarioAction a;
    a.place = PlaceOf(key);
    if (given && (k == "scan" || k == "save_configuration" || k == "repair" || k == "expect"))
        throw ScenarioError(key, k + " belongs in a timeline step, not in given");
    if (k == "properties") {
        if (!value.IsMap()) throw ScenarioError(value, "properties needs a map of property names to numbers");
        for (const auto& p : value) {
            ScenarioAction pa;
            pa.kind = ScenarioAction::PROPERTY;
            pa.place = PlaceOf(p.first);
            pa.name = Scalar(p.first, "a property name");
            // Null means removal and is tested first, because Number would reject it as not a
            // scalar.
            if (p.second.IsNull()) pa.remove = true;
            else if (!Number(p.second, pa.number))
                throw ScenarioError(p.second, "property " + pa.name + " needs a number (or null to remove it)");
            out.push_back(pa);
        }
        return;
    }
    if (k == "target_registry") {
        if (!value.IsMap()) throw ScenarioError(value, "target_registry needs a map of \"group:name\" to values");
        for (const auto& p : value) {
            ScenarioAction ta;
            ta.kind = ScenarioAction::TARGET;
            ta.place = PlaceOf(p.first);
            ta.name = Scalar(p.first, "a target-registry entry");
            if (p.second.IsNull()) ta.remove = true;
            else ta.text = Scalar(p.second, "a target-registry value");
            out.push_back(ta);
        }
        return;
    }
    if (k == "registry" || k == "file") {
        // A single map and a list of maps are brought to one form, so the loop below handles both.
        std::vector<YAML::Node> entries;
        if (value.IsSequence()) {
            for (const YAML::Node& n : value) entries.push_back(n);
        } else {
            entries.push_back(value);
        }
        for (const YAML::Node& n : entries) {
            if (!n.IsMap()) throw ScenarioError(n, k + " needs a map (or a list of maps)");
            ScenarioAction ra;
            ra.place = PlaceOf(n);
            if (k == "registry") {
                ra.kind = ScenarioAction::REGISTRY;
                if (!n["key"] || !n["name"])
                    throw ScenarioError(n, "registry needs key (HKEY_LOCAL_MACHINE\\...) and name");
                ra.key = Scalar(n["key"], "key");
                ra.name = Scalar(n["name"], "name");
                // The first match wins: a true remove makes dword and value irrelevant, and dword
                // goes before value. With "remove: false" one of the other two is still required.
                if (n["remove"] && Flag(n["remove"], "remove")) {
                    ra.remove = true;
                } else if (n["dword"]) {
                    // The range is that of an unsigned 32-bit value: 4294967295 passes, 4294967296
                    // does not. A double holds every whole number in it exactly.
                    if (!Number(n["dword"], ra.number) || ra.number < 0 || ra.number > 4294967295.0 ||
                        ra.number != std::floor(ra.number))
                        throw ScenarioError(n["dword"], "dword needs a whole number 0 to 4294967295");
                    ra.isNumber = true;
                } else if (n["value"]) {
                    ra.text = Scalar(n["value"], "value");
                } else {
                    throw ScenarioError(n, "registry needs value (a string), dword (a number) or remove: true");
                }
                out.push_back(ra);
                continue;
            }
            ra.kind = ScenarioAction::FILE_CONTENT;
            if (!n["path"]) throw ScenarioError(n, "file needs path (a file of the setup) and content or age_days");
            ra.name = Scalar(n["path"], "path");
            // content wins when both are present. An empty file needs content: "", since a bare
            // content: is null and Scalar refuses it.
            if (n["content"]) {
                ra.text = Scalar(n["content"], "content");
            } else if (n["age_days"]) {
                ra.kind = ScenarioAction::FILE_AGE;
                if (!Number(n["age_days"], ra.number) || ra.number < 0 || ra.number != std::floor(ra.number))
                    throw ScenarioError(n["age_days"], "age_days needs a whole number of days, 0 or more");
            } else {
                throw ScenarioError(n, "file needs content or age_days");
            }
            out.push_back(ra);
        }
        return;
    }
    if (k == "ion_mode" || k == "dual_ion_mode" || k == "instrument_type") {
        a.kind = k == "ion_mode" ? ScenarioAction::ION_MODE
                                 : (k == "dual_ion_mode" ? ScenarioAction::DUAL_ION_MODE : ScenarioAction::INSTRUMENT_TYPE);
        a.text = Scalar(value, k);
        if (a.kind == ScenarioAction::ION_MODE && !InstrumentIonModeFromWord(a.text).Known())
            throw ScenarioError(value, "ion_mode is ES_MODE, APCI_MODE or APPI_MODE, not '" + a.text + "'");
        // NONE is let through before the word table is asked. instrument_type has no check here
        // and is stored as written.
        if (a.kind == ScenarioAction::DUAL_ION_MODE && a.text != "NONE" && !MultipleIonModeFromWord(a.text).Known())
            throw ScenarioError(value, "dual_ion_mode is NONE, DUAL_ESCI or DUAL_APPI, not '" + a.text + "'");
    } else if (k == "nano_flow") {
        a.kind = ScenarioAction::NANO_FLOW;
        a.flag = Flag(value, k);
    } else if (k == "scan" || k == "repair") {
        a.kind = k == "scan" ? ScenarioAction::SCAN : ScenarioAction::REPAIR;
        // With false the key adds no action at all, as if it had been left out.
        if (!Flag(value, k)) return;
    } else if (k == "save_configuration") {
        a.kind = ScenarioAction::SAVE_CONFIGURATION;
        if (value.IsMap() && value["file"]) {
            a.text = ReadBeside(value["file"], folder);
        } else {
            a.text = Scalar(value, k);
        }
    } else if (k == "expect") {
        a.kind = ScenarioAction::EXPECT;
        if (!value.IsMap()) throw ScenarioError(value, "expect needs a map of what to expect");
        // The whole map becomes one EXPECT action that carries its expectations in a list.
        for (const auto& e : value) ParseExpectation(e.first, e.second, a.expectations);
    } else {
        UnknownKey(key, given ? "in given" : "in a timeline step", kActionKeys);
    }
    out.push_back(a);
}

// Takes the text inline or from a file, the same two forms as save_configuration; a map without
// file ends in Scalar's error.
std::string ReadConfigurationNode(const YAML::Node& node, const std::string& folder)
{
    if (node.IsMap() && node["file"]) return ReadBeside(node["file"], folder);
    return Scalar(node, "configuration");
}

}  // namespace

// Sums number and unit pairs: "1h 30m" gives 3600000 + 1800000 = 5400000 ms. A number without a
// unit counts as seconds only when it is the whole text, so "90" is 90000 but "1m 30" fails. The
// unit must follow its number directly: "90 s" fails too. ms is left untouched on failure.
bool ParseDuration(const std::string& text, std::uint64_t& ms)
{
    if (text.empty()) return false;
    double total = 0;
    std::size_t i = 0;
    bool any = false;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        char* end = nullptr;
        const double n = std::strtod(text.c_str() + i, &end);
        const std::size_t used = static_cast<std::size_t>(end - (text.c_str() + i));
        if (used == 0 || !std::isfinite(n) || n < 0) return false;
        i += used;
        std::string unit;
        while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) unit += text[i++];
        double factor;
        if (unit == "ms") factor = 1;
        else if (unit == "s" || (unit.empty() && !any && i >= text.size())) factor = 1000;
        else if (unit == "m" || unit == "min") factor = 60000;
        else if (unit == "h") factor = 3600000;
        else if (unit == "d") factor = 86400000;
        else return false;
        total += n * factor;
        any = true;
    }
    // Text of spaces alone has no pair and fails here. The upper limit keeps the total well inside
    // what llround can return.
    if (!any || total > 1e15) return false;
    ms = static_cast<std::uint64_t>(std::llround(total));
    return true;
}

// Writes a form ParseDuration reads back: 5400000 gives "1h 30m", 1500 gives "1.5s" and 0 gives
// "0s". There is no day unit, so a day is "24h". The seconds stay below 60 with at most three
// decimals, which %g prints in full.
std::string DurationText(std::uint64_t ms)
{
    std::string out;
    const std::uint64_t h = ms / 3600000, m = ms / 60000 % 60;
    const double s = static_cast<double>(ms % 60000) / 1000.0;
    if (h) out += Format("%lluh", static_cast<unsigned long long>(h));
    if (m) out += Format("%s%llum", out.empty() ? "" : " ", static_cast<unsigned long long>(m));
    if (s > 0 || out.empty()) out += Format("%s%gs", out.empty() ? "" : " ", s);
    return out;
}

namespace {

// A folder's normal form without a trailing separator ("tests/.." is "tests/../" normalised): the C
// runtime's stat on Windows does not find a folder named with one, so a copy of it would fail.
std::string FolderPath(const std::filesystem::path& p)
{
    std::filesystem::path normal = p.lexically_normal();
    // "/x/tests/.." normalises to "/x/", whose filename is empty, and becomes "/x". A bare root
    // has no relative part and stays as it is.
    if (normal.has_relative_path() && !normal.has_filename()) normal = normal.parent_path();
    return platform::GenericUtf8Of(normal);
}

}  // namespace

// Clears scenario first and stops at the first mistake, so after false it may be partly filled and
// only error is meaningful.
bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error)
{
    scenario = Scenario();
    scenario.file = path;
    // Made absolute first, because a bare file name has an empty parent path.
    const std::string folder = platform::Utf8Of(std::filesystem::absolute(platform::PathFromUtf8(path)).parent_path());
    try {
        // Read through the Env, not YAML::LoadFile: that aborts on a directory and names no reason.
        std::string text;
        if (!platform::GetEnv().ReadFile(path, text)) {
            error = path + ": " + platform::DescribeReadFailure(errno);
            return false;
        }
        const YAML::Node root = YAML::Load(text);
        if (!root.IsMap()) throw ScenarioError(root, "a scenario is a map with setup, given and timeline");
        // The default setup is the folder above the scenario's; it is set before the loop so that
        // a setup key can replace it.
        scenario.setup = FolderPath(platform::PathFromUtf8(folder) / "..");
        for (const auto& top : root) {
            const std::string k = top.first.Scalar();
            if (k == "description") {
                scenario.description = Scalar(top.second, k);
            } else if (k == "setup") {
                scenario.setup = FolderPath(platform::PathFromUtf8(folder) / platform::PathFromUtf8(Scalar(top.second, k)));
            } else if (k == "configuration") {
                scenario.hasConfiguration = true;
                scenario.configuration = ReadConfigurationNode(top.second, folder);
            } else if (k == "start") {
                scenario.start = Scalar(top.second, k);
                // The parsed time is used only to reject a wrong form; the scenario keeps the
                // text.
                std::tm tm{};
                std::istringstream in(scenario.start);
                in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
                if (in.fail()) throw ScenarioError(top.second, "start is \"YYYY-MM-DD HH:MM:SS\" (local time)");
            } else if (k == "given") {
                if (!top.second.IsMap()) throw ScenarioError(top.second, "given needs a map of values to set");
                for (const auto& g : top.second) ParseAction(g.first, g.second, true, folder, scenario.given);
            } else if (k == "timeline") {
                if (!top.second.IsSequence()) throw ScenarioError(top.second, "timeline needs a list of steps");
                std::uint64_t last = 0;
                for (const YAML::Node& s : top.second) {
                    if (!s.IsMap() || !s["at"]) throw ScenarioError(s, "a step needs at: TIME (\"90s\", \"2m\", \"1h\")");
                    ScenarioStep step;
                    step.place = PlaceOf(s);
                    const std::string at = Scalar(s["at"], "at");
                    if (!ParseDuration(at, step.at))
                        throw ScenarioError(s["at"], "at needs a time such as 90s, 1500ms, 2m or 1h, not '" + at + "'");
                    // Equal times are allowed, so two steps may share 90s; "2m" followed by "90s"
                    // fails, as 90000 is less than 120000.
                    if (step.at < last) throw ScenarioError(s["at"], "steps go forward in time: " + at + " is before the step above");
                    last = step.at;
                    for (const auto& a : s) {
                        if (a.first.Scalar() == "at") continue;
                        ParseAction(a.first, a.second, false, folder, step.actions);
                    }
                    scenario.steps.push_back(step);
                }
            } else {
                UnknownKey(top.first, "at the top of the scenario",
                           {"description", "setup", "configuration", "start", "given", "timeline"});
            }
        }
        // Catches a missing timeline as well as an empty list.
        if (scenario.steps.empty()) throw ScenarioError(root, "a scenario needs a timeline of steps");
    } catch (const ScenarioError& e) {
        error = Format("%s:%lu:%lu: %s", path.c_str(), e.line, e.column, e.what());
        return false;
    } catch (const YAML::Exception& e) {
        // yaml-cpp errors without a position carry a null mark, which would print as 0:0, so only
        // the path is named.
        if (e.mark.is_null()) error = path + ": " + e.msg;
        else error = Format("%s:%d:%d: %s", path.c_str(), e.mark.line + 1, e.mark.column + 1, e.msg.c_str());
        return false;
    }
    return true;
}

}  // namespace cli
}  // namespace VTL
