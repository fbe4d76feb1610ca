// vantrel check: loads configuration files with the engine's reader, with no workers and no effect on
// any host: each file is read against a registry of its own in memory and a host that keeps everything
// in memory.
#include <cstdio>
#include <iostream>

#include "cli/args.h"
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

const char kHelp[] =
    "usage: vantrel check [--json] CONFIG...\n"
    "\n"
    "Loads each configuration file with the engine's own reader, as a load by the engine would, but with\n"
    "no workers, an empty registry of its own in memory and no host effects.\n"
    "On success prints a summary: the items, periodic and at scan start, and the configurable tests.\n"
    "On failure prints FILE:LINE:COLUMN: element <NAME>: MESSAGE on standard error.\n"
    "\n"
    "  --json   one JSON object on standard output: {\"valid\": ..., \"files\": [...]}\n"
    "\n"
    "Exit code: 0 when every file is valid, 1 when one is not, 2 for a bad command line.\n";

}  // namespace

int CheckCommand(const std::vector<std::string>& argv)
{
    Args args(argv);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    const bool json = args.Flag("--json");
    if (!args.UnknownOption().empty()) {
        PrintError("check", "unknown option " + args.UnknownOption() + " (see vantrel check --help)");
        return kExitUsage;
    }
    const std::vector<std::string> files = args.Rest();
    if (files.empty()) {
        PrintError("check", "no configuration file given (see vantrel check --help)");
        return kExitUsage;
    }

    bool allValid = true;
    std::vector<std::string> reports;
    for (const std::string& file : files) {
        std::unique_ptr<platform::Registry> registry = platform::CreateMemoryHive();
        platform::ScopedOverlay scopedRegistry{platform::SystemEnvSettings().WithRegistry(*registry)};
        standalone::StandaloneHost host;
        host.SetCaptureTrace(false);
        host.Install();
        ConfigReport report = CheckConfiguration(file);
        host.Uninstall();
        allValid = allValid && report.valid;
        if (!report.valid) std::fprintf(stderr, "%s\n", report.errorText.c_str());
        if (json) reports.push_back(ReportJson(report));
        else if (report.valid) std::fputs(DescribeReport(report).c_str(), stdout);
    }
    if (json) {
        std::printf("%s\n", JsonObject().Add("valid", allValid).AddRaw("files", JsonArray(reports)).Str().c_str());
    }
    std::fflush(stdout);
    return allValid ? kExitOk : kExitFailed;
}

}  // namespace cli
}  // namespace VTL
