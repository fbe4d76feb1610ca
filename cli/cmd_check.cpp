// vantrel check: loads configuration files with the engine's reader, with no workers and no effect on
// any host: each file is read against a registry of its own in memory and a host that keeps everything
// in memory.
#include <cstdio>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/config_check.h"
#include "cli/json.h"
#include "host/standalone/standalone_host.h"
#include "registry_store/hive.h"
#include "platform/registry.h"
#include "platform/overlay_env.h"

namespace VTL {
namespace cli {

namespace {

// The exit codes promised here have to stay in step with what Check returns.
const char kFooter[] =
    "Loads each configuration file with the engine's own reader, as a load by the engine would, but with\n"
    "no workers, an empty registry of its own in memory and no host effects.\n"
    "On success prints a summary: the items, periodic and at scan start, and the configurable tests.\n"
    "On failure prints FILE:LINE:COLUMN: element <NAME>: MESSAGE on standard error, followed by\n"
    "FILE:LINE:COLUMN: note: lines that say what to change.\n"
    "It also warns, as FILE:LINE:COLUMN: warning: MESSAGE on standard error, about what the reader\n"
    "accepts but was probably not meant: unknown elements and attributes, words the reader does not know\n"
    "or takes as a default, an item with no period that looks periodic, configurable tests that are never\n"
    "registered, duplicate translation ids.\n"
    "\n"
    "Exit code: 0 when every file is valid (and, with --strict, has no warning), 1 when one is not, 2 for\n"
    "a bad command line.";

// Filled in by the command-line parser through the bindings made in DefineCheckCommand, then read
// by Check.
struct CheckArgs {
    bool json = false;
    bool strict = false;
    std::vector<std::string> files;
};

// Goes on to the next file after a failure, so one run reports the problems of every file given.
int Check(const CheckArgs& args)
{
    if (args.files.empty()) {
        PrintError("check", "no configuration file given (see vantrel check --help)");
        return kExitUsage;
    }

    bool allValid = true;
    Json reports = Json::array();
    for (const std::string& file : args.files) {
        // Declared before the overlay that refers to it, so it is destroyed after the overlay has
        // ended. Registry and host are made anew for each file, which keeps one file's load from
        // affecting the next.
        std::unique_ptr<platform::Registry> registry = platform::CreateMemoryHive();
        platform::ScopedOverlay scopedRegistry{platform::SystemEnvSettings().WithRegistry(*registry)};
        standalone::StandaloneHost host;
        host.SetCaptureTrace(false);
        // The host has to be in place while the configuration loads and is taken out again before
        // it goes out of scope at the end of this pass.
        host.Install();
        ConfigReport report = CheckConfiguration(file);
        host.Uninstall();
        // Once false, this stays false. A valid file with one warning leaves it true, but makes it
        // false under --strict, although the file's own report still says valid.
        allValid = allValid && report.valid && !(args.strict && !report.warnings.empty());
        std::fputs(DiagnosticsText(report).c_str(), stderr);
        // With --json, standard output carries nothing but the single object printed after the
        // loop; diagnostics go to standard error in both modes.
        if (args.json) reports.push_back(ReportJson(report));
        else if (report.valid) std::fputs(DescribeReport(report).c_str(), stdout);
    }
    if (args.json) {
        Json o;
        o["valid"] = allValid;
        o["files"] = reports;
        std::printf("%s\n", JsonText(o).c_str());
    }
    std::fflush(stdout);
    return allValid ? kExitOk : kExitFailed;
}

}  // namespace

Command DefineCheckCommand(CLI::App& app)
{
    // The parser writes into these fields after this function has returned, so they live on the
    // heap and are shared with the command.
    auto args = std::make_shared<CheckArgs>();
    app.footer(kFooter);
    app.add_flag("--json", args->json, "one JSON object on standard output: {\"valid\": ..., \"files\": [...]}");
    app.add_flag("--strict", args->strict, "warnings count as errors: a file with a warning fails the check");
    // Not marked as required, so an empty list gets through parsing and Check answers it with its
    // own message and kExitUsage.
    app.add_option("CONFIG", args->files, "configuration files to load")->type_name("");
    return CommandOf(args, &Check);
}

}  // namespace cli
}  // namespace VTL
