// vantrel test: runs scenario files (cli/scenario.h) against the engine on the simulated clock and
// reports each failing expectation with the scenario's line, what was expected, what happened and the
// engine's trace of that moment.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/json.h"
#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "common/format.h"

namespace VTL {
namespace cli {

namespace {

// The exit codes in this text are the values Test returns (kExitOk, kExitFailed, kExitUsage), so a
// change to one has to be made in the other.
const char kFooter[] =
    "Runs each scenario file (YAML; docs/configuration.md, \"Testing a configuration\") on a copy of\n"
    "its setup folder, with the engine on a simulated clock: an hour of instrument time takes as long\n"
    "as the engine's work. A failing expectation is printed as SCENARIO:LINE:COLUMN: at TIME: what was\n"
    "expected and what happened, then the engine's trace lines of that moment.\n"
    "\n"
    "Exit code: 0 when every expectation held, 1 when one did not or a scenario could not run, 2 for a\n"
    "bad command line or scenario file.";

struct TestArgs {
    bool json = false;
    std::vector<std::string> files;
};

// Builds one block of plain text for a failure, with every line ended, so that Test can write it
// out as it is. The trace heading appears only when there are trace lines to put under it.
std::string FailureText(const std::string& file, const ScenarioFailure& f)
{
    std::string out = Format("%s:%lu:%lu: at %s: %s\n  expected: %s\n  happened: %s\n", file.c_str(), f.place.line,
                             f.place.column, DurationText(f.at).c_str(), f.what.c_str(), f.expected.c_str(),
                             f.happened.c_str());
    if (!f.trace.empty()) {
        out += "  trace since the previous expectation:\n";
        for (const std::string& l : f.trace) {
            std::string line = "    ";
            // A trace entry can hold line breaks of its own. Its first line is indented by four
            // spaces and each following one by six, so "a\nb" prints as "    a" and then "
            // b", and a continuation is not mistaken for a new entry.
            for (char c : l) line += c == '\n' ? std::string("\n      ") : std::string(1, c);
            out += line + "\n";
        }
    }
    return out;
}

Json ResultJson(const ScenarioResult& r)
{
    Json o;
    o["file"] = r.file;
    o["passed"] = r.passed;
    // The key is present only when there is an error text, while "failures" below is written for
    // every scenario.
    if (!r.error.empty()) o["error"] = r.error;
    o["expectations"] = r.expectations;
    // Converted to double before dividing, so 1500 ms becomes 1.5 and not 1.
    o["instrument_seconds"] = JsonNumber(static_cast<double>(r.instrumentMs) / 1000.0);
    o["real_ms"] = JsonNumber(r.realMs);
    // Made an array from the start, so a scenario without failures still gives a list, an empty
    // one.
    Json failures = Json::array();
    for (const ScenarioFailure& f : r.failures) {
        Json j;
        j["line"] = f.place.line;
        j["column"] = f.place.column;
        j["at_seconds"] = JsonNumber(static_cast<double>(f.at) / 1000.0);
        j["what"] = f.what;
        j["expected"] = f.expected;
        j["happened"] = f.happened;
        j["trace"] = f.trace;
        failures.push_back(j);
    }
    o["failures"] = failures;
    return o;
}

int Test(const TestArgs& args)
{
    if (args.files.empty()) {
        PrintError("test", "no scenario file given (see vantrel test --help)");
        return kExitUsage;
    }
    // Every file is read before anything runs: a mistake in one is a bad command line.
    std::vector<Scenario> scenarios(args.files.size());
    // Stops at the first file that cannot be loaded, so later ones are not looked at. With --json
    // this path still writes its message to standard error and no JSON object.
    for (std::size_t i = 0; i < args.files.size(); ++i) {
        std::string error;
        if (!LoadScenario(args.files[i], scenarios[i], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return kExitUsage;
        }
    }
    bool passed = true;
    Json results = Json::array();
    for (const Scenario& s : scenarios) {
        const ScenarioResult r = RunScenario(s);
        // RunScenario has already run by now, so a failed scenario lowers the overall result
        // without keeping the following ones from running.
        passed = passed && r.passed;
        if (args.json) {
            // Nothing is printed inside the loop in JSON mode, since standard output has to carry
            // a single object. The scenario's error travels in that object and not on standard
            // error.
            results.push_back(ResultJson(r));
            continue;
        }
        if (!r.error.empty()) std::fprintf(stderr, "%s: %s\n", s.file.c_str(), r.error.c_str());
        for (const ScenarioFailure& f : r.failures) std::fputs(FailureText(s.file, f).c_str(), stdout);
        std::printf("%s %s  (%d expectations, %s of instrument time in %.0f ms)\n", r.passed ? "PASS" : "FAIL",
                    s.file.c_str(), r.expectations, DurationText(r.instrumentMs).c_str(), r.realMs);
        // Flushed after each scenario, so that its result shows at once even when standard output
        // is a pipe and the next scenario takes long.
        std::fflush(stdout);
    }
    if (args.json) {
        Json o;
        o["passed"] = passed;
        o["scenarios"] = results;
        std::printf("%s\n", JsonText(o).c_str());
    }
    std::fflush(stdout);
    return passed ? kExitOk : kExitFailed;
}

}  // namespace

Command DefineTestCommand(CLI::App& app)
{
    // CLI11 keeps references to these fields and writes them while parsing, after this function
    // has returned. The lambda below shares ownership, so the returned Command has to be kept
    // until the line is parsed.
    auto args = std::make_shared<TestArgs>();
    app.footer(kFooter);
    app.add_flag("--json", args->json, "one JSON object on standard output: {\"passed\": ..., \"scenarios\": [...]}");
    // Not marked as required: an empty list reaches Test, which answers with its own message and
    // kExitUsage. The empty type name keeps CLI11's type label out of the help.
    app.add_option("SCENARIO", args->files, "scenario files to run")->type_name("");
    Command command;
    command.run = [args](const std::vector<std::string>&) { return Test(*args); };
    return command;
}

}  // namespace cli
}  // namespace VTL
