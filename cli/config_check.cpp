/*
 * Parses a configuration once and turns the outcome into a report that can be written as text or
 * JSON. CheckConfiguration lets the reader decide validity, then uses the tree and source text it
 * kept for the lint, the error notes and the item list. An invalid file ends that path early, with
 * diagnostics but no items or tests. The output functions work from the finished report alone, so
 * they never read the file again.
 */
#include "cli/config_check.h"

#include <map>
#include <sstream>
#include <string_view>

#include "cli/json.h"
#include "cli/lint.h"
#include "common/format.h"
#include "config/convert.h"
#include "config/xml_parser.h"
#include "config/xml_tree.h"
#include "manager/owners.h"
#include "vantrel/diagnostics_manager.h"

namespace VTL {
namespace cli {

namespace {

// The view does not own its characters, so Collect copies whatever it keeps into strings that can
// outlive the tree.
std::optional<std::string_view> Attribute(const platform::XmlNode& node, const char* name)
{
    return node.Attributes().Find(name);
}

// Collects what the reader built, from the file it accepted: enabled items (a disabled one is skipped
// with everything inside it, as the reader does) and the titles of configurable tests.
void Collect(const platform::XmlNode& node, std::vector<ConfigItem>& items, std::map<std::string, int>& titles)
{
    if (node.kind != platform::XmlNode::ELEMENT) return;
    if (node.Name() == "item") {
        const std::optional<std::string_view> enable = Attribute(node, "enable");
        // Only the exact text "false" disables an item; a missing attribute or any other value
        // leaves it in. Returning here also leaves out nested items and tests.
        if (enable && *enable == "false") return;
        ConfigItem item;
        if (const std::optional<std::string_view> id = Attribute(node, "translation_id")) item.translationId = *id;
        // The presence of a period alone makes an item periodic; without one it is reported as
        // running at scan start.
        if (const std::optional<std::string_view> period = Attribute(node, "period")) {
            item.periodic = true;
            try {
                item.period = XML::LexicalCast<double>(std::string(*period));
            } catch (...) {
                // The reader accepted it, so this cannot happen; keep 0.
            }
        }
        item.line = node.line;
        // Added before the children are visited, so the list keeps file order with an outer item
        // ahead of those nested in it.
        items.push_back(item);
    } else if (node.Name() == "test") {
        const std::optional<std::string_view> configurable = Attribute(node, "configurable");
        const std::optional<std::string_view> title = Attribute(node, "title");
        // The map serves as a sorted set: a title used by two tests is listed once, and the value
        // 1 carries no meaning.
        if (configurable && *configurable == "yes" && title) titles[std::string(*title)] = 1;
    }
    for (const auto& child : node.Children()) Collect(*child, items, titles);
}

// %g drops trailing zeros, so 60.0 prints as "60" and 0.5 as "0.5".
std::string Seconds(double s) { return Format("%g", s); }

}  // namespace

ConfigReport CheckConfiguration(const std::string& path)
{
    ConfigReport report;
    report.path = path;
    DiagnosticsManager scratch;  // never started: the reader fills its lists, nothing runs
    std::unique_ptr<platform::XmlTree> tree;
    std::string source;
    {
        // The parser lives only in this block. Its tree and source are moved to the outer
        // variables before it goes, because the lint and Collect need them later, and `scratch` is
        // declared earlier so that it outlives the parser.
        XMLParser parser(ConfigurationOwnerOf(&scratch));
        parser.KeepDocument();  // the summary and the lint read the reader's own tree: one parse
        report.valid = parser.Parse(path);
        report.error = parser.LastError();
        // These counts are the reader's own, while the item list comes from Collect's walk of the
        // tree. The two are separate sources, so a change to which items the reader skips has to
        // be repeated in Collect.
        report.periodic = parser.GetSummary().periodicItems;
        report.atScanStart = parser.GetSummary().eventItems;
        tree = parser.TakeTree();
        source = parser.TakeSource();
    }
    // Runs for invalid files too, provided the parser left a tree.
    if (tree) report.warnings = LintConfiguration(*tree, source);
    if (!report.valid) {
        report.errorText = report.error.Describe(path);
        report.notes = ExplainLoadError(report.error, tree.get(), source);
        // A warning where a note already explains the error says the same thing twice.
        std::vector<LintDiagnostic> warnings;
        for (const LintDiagnostic& w : report.warnings) {
            bool explained = false;
            // Matched by position and not by wording: with a note at 12:5, a warning at 12:5 is
            // dropped and one at 12:9 stays.
            for (const LintDiagnostic& n : report.notes) explained = explained || (n.line == w.line && n.column == w.column);
            if (!explained) warnings.push_back(w);
        }
        report.warnings.swap(warnings);
        return report;
    }
    std::map<std::string, int> titles;
    if (tree) Collect(tree->Root(), report.items, titles);
    for (const auto& t : titles) {
        ConfigTest test;
        test.title = t.first;
        try {
            // Asks the engine object that the reader has just filled, which is why `scratch` must
            // still exist here. If the description throws, the exception's text takes its place
            // and the remaining tests are still listed.
            test.description = scratch.DescribeConfigurableTest(t.first);
        } catch (const std::exception& e) {
            test.description = e.what();
        }
        report.configurableTests.push_back(test);
    }
    return report;
}

std::string DiagnosticsText(const ConfigReport& report)
{
    std::string out;
    if (!report.valid) {
        out += report.errorText + "\n";
        for (const LintDiagnostic& n : report.notes) out += FormatDiagnostic(report.path, n) + "\n";
    }
    for (const LintDiagnostic& w : report.warnings) out += FormatDiagnostic(report.path, w) + "\n";
    return out;
}

namespace {
Json DiagnosticsJson(const std::string& path, const std::vector<LintDiagnostic>& list)
{
    Json out = Json::array();
    for (const LintDiagnostic& d : list) {
        Json j;
        j["line"] = d.line;
        j["column"] = d.column;
        j["message"] = d.message;
        // The same line the text output prints, so a consumer can show it without assembling it
        // from the separate fields.
        j["text"] = FormatDiagnostic(path, d);
        out.push_back(j);
    }
    return out;
}
}  // namespace

std::string DescribeReport(const ConfigReport& r)
{
    std::ostringstream out;
    // Only the error line is given for an invalid file, and warnings are left out for a valid one
    // as well; both notes and warnings come from DiagnosticsText.
    if (!r.valid) {
        out << r.errorText << "\n";
        return out.str();
    }
    out << r.path << ": valid\n";
    out << "  items: " << r.periodic + r.atScanStart << " (" << r.Periodic() << " periodic, " << r.AtScanStart()
        << " at scan start)\n";
    for (const ConfigItem& i : r.items) {
        out << "    " << i.translationId;
        if (i.periodic) out << "  every " << Seconds(i.period) << " s";
        else out << "  at scan start";
        out << "  (line " << i.line << ")\n";
    }
    out << "  configurable tests: " << r.configurableTests.size() << "\n";
    for (const ConfigTest& t : r.configurableTests) out << "    " << t.title << ": " << t.description << "\n";
    return out.str();
}

Json ReportJson(const ConfigReport& r)
{
    Json o;
    o["file"] = r.path;
    o["valid"] = r.valid;
    if (!r.valid) {
        Json e;
        e["message"] = r.error.message;
        e["element"] = r.error.element;
        // A line or column of 0 means that no position is known, so an empty value is written and
        // not the number 0.
        e["line"] = r.error.line ? Json(r.error.line) : Json();
        e["column"] = r.error.column ? Json(r.error.column) : Json();
        e["text"] = r.errorText;
        e["notes"] = DiagnosticsJson(r.path, r.notes);
        o["error"] = e;
        o["warnings"] = DiagnosticsJson(r.path, r.warnings);
        // An invalid file's object therefore has no item or test keys at all, so a consumer should
        // look at "valid" first.
        return o;
    }
    Json items = Json::array();
    for (const ConfigItem& i : r.items) {
        Json j;
        j["translation_id"] = i.translationId;
        j["trigger"] = i.periodic ? "periodic" : "scan_start";
        // Written for periodic items only, so an item at scan start does not show the default 0 as
        // if it were a real period.
        if (i.periodic) j["period"] = JsonNumber(i.period);
        j["line"] = i.line;
        items.push_back(j);
    }
    Json tests = Json::array();
    for (const ConfigTest& t : r.configurableTests) tests.push_back({{"title", t.title}, {"description", t.description}});
    o["periodic"] = r.Periodic();
    o["scan_start"] = r.AtScanStart();
    o["items"] = items;
    o["configurable_tests"] = tests;
    o["warnings"] = DiagnosticsJson(r.path, r.warnings);
    return o;
}

}  // namespace cli
}  // namespace VTL
