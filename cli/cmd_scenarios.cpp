// vantrel test: runs scenario files (cli/scenario.h) against the engine on the simulated clock and
// reports each failing expectation with the scenario's line, what was expected, what happened and the
// engine's trace of that moment.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/scenario.h"
#include "cli/scenario_runner.h"
#include "common/format.h"

namespace VTL {
namespace cli {

namespace {

const char kHelp[] =
    "usage: vantrel test [--json] SCENARIO...\n"
    "\n"
    "Runs each scenario file (YAML; docs/configuration.md, \"Testing a configuration\") on a copy of\n"
    "its setup folder, with the engine on a simulated clock: an hour of instrument time takes as long\n"
    "as the engine's work. A failing expectation is printed as SCENARIO:LINE:COLUMN: at TIME: what was\n"
    "expected and what happened, then the engine's trace lines of that moment.\n"
    "\n"
    "  --json   one JSON object on standard output: {\"passed\": ..., \"scenarios\": [...]}\n"
    "\n"
    "Exit code: 0 when every expectation held, 1 when one did not or a scenario could not run, 2 for a\n"
    "bad command line or scenario file.\n";

std::string FailureText(const std::string& file, const ScenarioFailure& f)
{
    std::string out = Format("%s:%lu:%lu: at %s: %s\n  expected: %s\n  happened: %s\n", file.c_str(), f.place.line,
                             f.place.column, DurationText(f.at).c_str(), f.what.c_str(), f.expected.c_str(),
                             f.happened.c_str());
    if (!f.trace.empty()) {
        out += "  trace since the previous expectation:\n";
        for (const std::string& l : f.trace) {
            std::string line = "    ";
            for (char c : l) line += c == '\n' ? std::string("\n      ") : std::string(1, c);
            out += line + "\n";
        }
    }
    return out;
}

std::string ResultJson(const ScenarioResult& r)
{
    JsonObject o;
    o.Add("file", r.file).Add("passed", r.passed);
    if (!r.error.empty()) o.Add("error", r.error);
    o.Add("expectations", r.expectations);
    o.Add("instrument_seconds", static_cast<double>(r.instrumentMs) / 1000.0).Add("real_ms", r.realMs);
    std::vector<std::string> failures;
    for (const ScenarioFailure& f : r.failures) {
        std::vector<std::string> trace;
        for (const std::string& l : f.trace) trace.push_back(JsonString(l));
        JsonObject j;
        j.Add("line", static_cast<unsigned>(f.place.line)).Add("column", static_cast<unsigned>(f.place.column));
        j.Add("at_seconds", static_cast<double>(f.at) / 1000.0).Add("what", f.what);
        j.Add("expected", f.expected).Add("happened", f.happened).AddRaw("trace", JsonArray(trace));
        failures.push_back(j.Str());
    }
    o.AddRaw("failures", JsonArray(failures));
    return o.Str();
}

}  // namespace

int TestCommand(const std::vector<std::string>& argv)
{
    Args args(argv);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    const bool json = args.Flag("--json");
    if (!args.UnknownOption().empty()) {
        PrintError("test", "unknown option " + args.UnknownOption() + " (see vantrel test --help)");
        return kExitUsage;
    }
    const std::vector<std::string> files = args.Rest();
    if (files.empty()) {
        PrintError("test", "no scenario file given (see vantrel test --help)");
        return kExitUsage;
    }
    // Every file is read before anything runs: a mistake in one is a bad command line.
    std::vector<Scenario> scenarios(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string error;
        if (!LoadScenario(files[i], scenarios[i], error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return kExitUsage;
        }
    }
    bool passed = true;
    std::vector<std::string> results;
    for (const Scenario& s : scenarios) {
        const ScenarioResult r = RunScenario(s);
        passed = passed && r.passed;
        if (json) {
            results.push_back(ResultJson(r));
            continue;
        }
        if (!r.error.empty()) std::fprintf(stderr, "%s: %s\n", s.file.c_str(), r.error.c_str());
        for (const ScenarioFailure& f : r.failures) std::fputs(FailureText(s.file, f).c_str(), stdout);
        std::printf("%s %s  (%d expectations, %s of instrument time in %.0f ms)\n", r.passed ? "PASS" : "FAIL",
                    s.file.c_str(), r.expectations, DurationText(r.instrumentMs).c_str(), r.realMs);
    }
    if (json) std::printf("%s\n", JsonObject().Add("passed", passed).AddRaw("scenarios", JsonArray(results)).Str().c_str());
    std::fflush(stdout);
    return passed ? kExitOk : kExitFailed;
}

}  // namespace cli
}  // namespace VTL
