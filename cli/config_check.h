// Loads a configuration file once with the engine's own reader, into an engine object of its own that is
// never started (so no worker runs), and summarises what it found: the items, periodic and at scan
// start, and the configurable tests with the engine's descriptions of them, with the lint's warnings
// and the notes that explain an error (cli/lint.h). Whatever host and registry
// are installed are the ones the reader's checks see. Used by one thread at a time.
#pragma once

#include <string>
#include <vector>

#include "cli/json.h"
#include "cli/lint.h"
#include "config/xml_document.h"

namespace VTL {
namespace cli {

struct ConfigItem {
    std::string translationId;
    bool periodic = false;
    double period = 0;  // seconds, for periodic items
    unsigned long line = 0;
};

struct ConfigTest {
    std::string title;
    std::string description;
};

struct ConfigReport {
    std::string path;
    bool valid = false;
    XML::LoadError error;   // why it is not valid
    std::string errorText;  // "path:line:column: element <name>: message"
    std::vector<LintDiagnostic> notes;     // what explains the error, around the engine's message
    std::vector<LintDiagnostic> warnings;  // the lint's, for any well-formed file
    std::vector<ConfigItem> items;  // in file order
    std::vector<ConfigTest> configurableTests;  // by title
    // What the reader handed to the engine.
    unsigned periodic = 0;
    unsigned atScanStart = 0;
    int Periodic() const { return static_cast<int>(periodic); }
    int AtScanStart() const { return static_cast<int>(atScanStart); }
};

ConfigReport CheckConfiguration(const std::string& path);

// The error line with its notes (an invalid file), then the warnings, as
// "FILE:LINE:COLUMN: warning: MESSAGE" lines; empty when there is nothing to say.
std::string DiagnosticsText(const ConfigReport& report);

// The report as text lines (for a person) and as one JSON object.
std::string DescribeReport(const ConfigReport& report);
Json ReportJson(const ConfigReport& report);

}  // namespace cli
}  // namespace VTL
