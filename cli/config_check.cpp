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
#include "vantrel/diagnostics_manager.h"

namespace VTL {
namespace cli {

namespace {

const std::string_view* Attribute(const platform::XmlNode& node, const char* name)
{
    for (const auto& a : node.attributes)
        if (a.first == name) return &a.second;
    return nullptr;
}

// Collects what the reader built, from the file it accepted: enabled items (a disabled one is skipped
// with everything inside it, as the reader does) and the titles of configurable tests.
void Collect(const platform::XmlNode& node, std::vector<ConfigItem>& items, std::map<std::string, int>& titles)
{
    if (node.kind != platform::XmlNode::ELEMENT) return;
    if (node.name == "item") {
        const std::string_view* enable = Attribute(node, "enable");
        if (enable && *enable == "false") return;
        ConfigItem item;
        if (const std::string_view* id = Attribute(node, "translation_id")) item.translationId = *id;
        if (const std::string_view* period = Attribute(node, "period")) {
            item.periodic = true;
            try {
                item.period = XML::LexicalCast<double>(std::string(*period));
            } catch (...) {
                // The reader accepted it, so this cannot happen; keep 0.
            }
        }
        item.line = node.line;
        items.push_back(item);
    } else if (node.name == "test") {
        const std::string_view* configurable = Attribute(node, "configurable");
        const std::string_view* title = Attribute(node, "title");
        if (configurable && *configurable == "yes" && title) titles[std::string(*title)] = 1;
    }
    for (const auto& child : node.children) Collect(*child, items, titles);
}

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
        XMLParser parser(&scratch);
        parser.KeepDocument();  // the summary and the lint read the reader's own tree: one parse
        report.valid = parser.Parse(path);
        report.error = parser.LastError();
        report.periodic = parser.GetSummary().periodicItems;
        report.atScanStart = parser.GetSummary().eventItems;
        tree = parser.TakeTree();
        source = parser.TakeSource();
    }
    if (tree) report.warnings = LintConfiguration(*tree, source);
    if (!report.valid) {
        report.errorText = report.error.Describe(path);
        report.notes = ExplainLoadError(report.error, tree.get(), source);
        // A warning where a note already explains the error says the same thing twice.
        std::vector<LintDiagnostic> warnings;
        for (const LintDiagnostic& w : report.warnings) {
            bool explained = false;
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
std::string DiagnosticsJson(const std::string& path, const std::vector<LintDiagnostic>& list)
{
    std::vector<std::string> out;
    for (const LintDiagnostic& d : list) {
        JsonObject j;
        j.Add("line", static_cast<unsigned>(d.line)).Add("column", static_cast<unsigned>(d.column));
        j.Add("message", d.message).Add("text", FormatDiagnostic(path, d));
        out.push_back(j.Str());
    }
    return JsonArray(out);
}
}  // namespace

std::string DescribeReport(const ConfigReport& r)
{
    std::ostringstream out;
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

std::string ReportJson(const ConfigReport& r)
{
    JsonObject o;
    o.Add("file", r.path).Add("valid", r.valid);
    if (!r.valid) {
        JsonObject e;
        e.Add("message", r.error.message).Add("element", r.error.element);
        if (r.error.line) e.Add("line", static_cast<unsigned>(r.error.line));
        else e.AddNull("line");
        if (r.error.column) e.Add("column", static_cast<unsigned>(r.error.column));
        else e.AddNull("column");
        e.Add("text", r.errorText);
        e.AddRaw("notes", DiagnosticsJson(r.path, r.notes));
        o.AddRaw("error", e.Str());
        o.AddRaw("warnings", DiagnosticsJson(r.path, r.warnings));
        return o.Str();
    }
    std::vector<std::string> items;
    for (const ConfigItem& i : r.items) {
        JsonObject j;
        j.Add("translation_id", i.translationId).Add("trigger", i.periodic ? "periodic" : "scan_start");
        if (i.periodic) j.Add("period", i.period);
        j.Add("line", static_cast<unsigned>(i.line));
        items.push_back(j.Str());
    }
    std::vector<std::string> tests;
    for (const ConfigTest& t : r.configurableTests) tests.push_back(JsonObject().Add("title", t.title).Add("description", t.description).Str());
    o.Add("periodic", r.Periodic()).Add("scan_start", r.AtScanStart());
    o.AddRaw("items", JsonArray(items)).AddRaw("configurable_tests", JsonArray(tests));
    o.AddRaw("warnings", DiagnosticsJson(r.path, r.warnings));
    return o.Str();
}

}  // namespace cli
}  // namespace VTL
