// vantrel eval: starts the engine on a setup, lets the periodic worker apply every periodic item once and
// one start of scan apply every scan-start item, stops it, and shows per item the engine's own trace lines
// of its rule tree and checks (each check's value, test and state), then the readiness.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/config_check.h"
#include "cli/json.h"
#include "cli/session.h"
#include "common/format.h"
#include "host/standalone/ini.h"
#include "host/standalone/setup_host.h"
#include "vantrel/diagnostics_manager.h"

namespace VTL {
namespace cli {

namespace {

const char kHelp[] =
    "usage: vantrel eval [SETUP] [options]\n"
    "\n"
    "Starts the engine on the setup folder SETUP (default: the bundled examples/), applies every\n"
    "periodic item once (the periodic worker's first pass) and every scan-start item once (one start of\n"
    "scan), stops the engine, and prints per item the engine's trace lines of its rules and checks, each\n"
    "check's value, test and state, then the item's state and the readiness: READY when every item is Ok.\n"
    "The engine runs for real meanwhile: a failing item raises its alarms as in vantrel run.\n"
    "\n"
    "  --json                one JSON object on standard output\n"
    "  --timeout SECONDS     how long to wait for the first pass (default 60)\n"
    "%s"
    "\n"
    "Exit code: 0 READY, 1 NOT_READY or an invalid configuration, 2 bad command line, 3 the setup or the\n"
    "engine could not start.\n";

const char kApplying[] = "Applying check for item ";
const char kChecked[] = "Check for item ";

struct Block {
    std::string id;
    std::string thread;
    std::vector<std::string> lines;
    bool ok = false;
    bool closed = false;
};

// Cuts the captured trace into one block per item application, per thread.
class Collector {
public:
    void Line(const std::string& thread, const std::string& line)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto open = m_open.find(thread);
        if (line.compare(0, sizeof kApplying - 1, kApplying) == 0) {
            Block b;
            b.id = line.substr(sizeof kApplying - 1);
            b.thread = thread;
            m_blocks.push_back(b);
            m_open[thread] = m_blocks.size() - 1;
            return;
        }
        if (open == m_open.end()) return;
        Block& b = m_blocks[open->second];
        const std::string end = kChecked + b.id + " - State ";
        if (line.compare(0, end.size(), end) == 0) {
            b.ok = line.substr(end.size()) == "Ok";
            b.closed = true;
            m_open.erase(open);
            m_cv.notify_all();
            return;
        }
        b.lines.push_back(line);
        // A check that threw ends the application without a state; the engine traces the failure.
        const std::string threw = "VTL: check of item " + b.id + " failed";
        if (line.compare(0, threw.size(), threw) == 0) {
            b.closed = true;
            m_open.erase(open);
            m_cv.notify_all();
        }
    }

    // Waits until `count` applications closed on threads other than `excluded`; false after `ms`.
    bool WaitFor(size_t count, const std::string& excluded, int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            size_t n = 0;
            for (const Block& b : m_blocks) n += b.closed && b.thread != excluded ? 1 : 0;
            return n >= count;
        });
    }

    std::vector<Block> Blocks()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_blocks;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Block> m_blocks;
    std::map<std::string, size_t> m_open;
};

}  // namespace

int EvalCommand(const std::vector<std::string>& argv)
{
    Args args(argv);
    if (args.Flag("--help") || args.Flag("-h")) {
        std::printf(kHelp, kSetupOptionsHelp);
        return kExitOk;
    }
    const bool json = args.Flag("--json");
    std::string error;
    double timeout = 60;
    if (!TakeSecondsOption(args, "eval", "--timeout", timeout)) return kExitUsage;
    standalone::SetupOptions options;
    // The check lines are written at zone 2, level 3; they are shown here, not sent anywhere else.
    options.zoneLevel = 3;
    options.globalLevel = 2;
    options.overrideDestination = true;
    options.destination = standalone::TraceSettings::NONE;
    if (!TakeSetupOptions(args, options, error)) {
        PrintError("eval", error);
        return kExitUsage;
    }
    if (options.zoneLevel < 3) options.zoneLevel = 3;
    if (!args.UnknownOption().empty()) {
        PrintError("eval", "unknown option " + args.UnknownOption() + " (see vantrel eval --help)");
        return kExitUsage;
    }
    std::string folder;
    if (!SetupFolder(args.Rest(), folder, error)) {
        PrintError("eval", error);
        return kExitUsage;
    }

    std::unique_ptr<standalone::SetupHost> setup(new standalone::SetupHost);
    std::unique_ptr<Collector> collector(new Collector);
    if (!setup->Open(folder, options, error)) {
        PrintError("eval", error);
        return kExitSetup;
    }
    const std::string configuration = ConfigurationPath(*setup);
    if (configuration.empty()) {
        PrintError("eval", "the setup names no configuration file (host.ini [configuration] file)");
        setup->Close();
        return kExitSetup;
    }
    ConfigReport report = CheckConfiguration(configuration);
    if (!report.valid) {
        std::fprintf(stderr, "%s\n", report.errorText.c_str());
        if (json) std::printf("%s\n", JsonObject().Add("readiness", "NOT_READY").AddRaw("configuration", ReportJson(report)).Str().c_str());
        setup->Close();
        return kExitFailed;
    }

    Collector* sink = collector.get();
    setup->SetTraceListener([sink](const std::string& thread, const std::string& line) { sink->Line(thread, line); });
    DiagnosticsManager& engine = DiagnosticsManager::Instance();
    if (!engine.Start()) {
        PrintError("eval", "the engine did not start: it needs the English catalog and the catalog of the current "
                           "language in translations/");
        setup->Close();
        return kExitSetup;
    }
    const size_t periodic = static_cast<size_t>(report.Periodic());
    const bool firstPass = collector->WaitFor(periodic, "acquisition", static_cast<int>(timeout * 1000));
    setup->Host().StartScan();
    setup->Host().FlushAcquisition();
    engine.Stop();
    setup->SetTraceListener(nullptr);
    setup->Close();

    // The first application of each item, in configuration order: periodic items from the worker's
    // pass, scan-start items from the acquisition thread.
    std::vector<Block> blocks = collector->Blocks();
    std::vector<bool> used(blocks.size(), false);
    bool ready = true;
    std::vector<std::string> failing, jsonItems;
    std::string text;
    for (const ConfigItem& item : report.items) {
        const Block* found = nullptr;
        for (size_t i = 0; i < blocks.size() && !found; ++i) {
            if (used[i] || !blocks[i].closed || blocks[i].id != item.translationId) continue;
            if ((blocks[i].thread == "acquisition") == item.periodic) continue;
            used[i] = true;
            found = &blocks[i];
        }
        const std::string trigger = item.periodic ? Format("periodic, every %g s", item.period) : "at scan start";
        const std::string state = found ? (found->ok ? "Ok" : "Error") : "not applied";
        if (!found || !found->ok) {
            ready = false;
            failing.push_back(item.translationId);
        }
        text += "\n" + item.translationId + "  (" + trigger + ")  " + state + "\n";
        std::vector<std::string> lines;
        if (found)
            for (const std::string& l : found->lines) {
                text += "    " + l + "\n";
                lines.push_back(JsonString(l));
            }
        JsonObject j;
        j.Add("translation_id", item.translationId).Add("trigger", item.periodic ? "periodic" : "scan_start");
        if (item.periodic) j.Add("period", item.period);
        j.Add("state", state).AddRaw("trace", JsonArray(lines));
        jsonItems.push_back(j.Str());
    }
    std::string summary = ready ? Format("readiness: READY (%zu items Ok)", report.items.size())
                                : Format("readiness: NOT_READY (%zu of %zu items not Ok:", failing.size(), report.items.size());
    if (!ready) {
        for (const std::string& f : failing) summary += " " + f;
        summary += ")";
    }
    if (!firstPass && periodic > 0)
        PrintError("eval", Format("the periodic worker did not apply every periodic item within %g s", timeout));

    if (json) {
        JsonObject o;
        o.Add("setup", setup->Settings().folder).Add("configuration", configuration);
        o.Add("readiness", ready ? "READY" : "NOT_READY").AddRaw("items", JsonArray(jsonItems));
        std::printf("%s\n", o.Str().c_str());
    } else {
        std::printf("setup %s\nconfiguration %s\n%s\n%s\n", setup->Settings().folder.c_str(), configuration.c_str(),
                    text.c_str(), summary.c_str());
    }
    std::fflush(stdout);
    return ready ? kExitOk : kExitFailed;
}

}  // namespace cli
}  // namespace VTL
