// vantrel eval: starts the engine on a setup, lets the periodic worker apply every periodic item once and
// one start of scan apply every scan-start item, stops it, and shows per item the engine's own trace lines
// of its rule tree and checks (each check's value, test and state), then the readiness.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/commands.h"
#include "cli/config_check.h"
#include "cli/json.h"
#include "cli/session.h"
#include "common/format.h"
#include "common/text.h"
#include "host/standalone/ini.h"
#include "host/standalone/setup_host.h"
#include "vantrel/diagnostics_manager.h"

namespace VTL {
namespace cli {

namespace {

// The help states the exit codes that Eval returns and the dry run it sets up by default, so a
// change to either has to reach this text too.
const char kFooter[] =
    "Starts the engine on the setup folder SETUP (default: the bundled examples/), applies every\n"
    "periodic item once (the periodic worker's first pass) and every scan-start item once (one start of\n"
    "scan), stops the engine, and prints per item the engine's trace lines of its rules and checks, each\n"
    "check's value, test and state, then the item's state and the readiness: READY when every item is Ok.\n"
    "By default it is a dry run: no file of the setup changes (the registry is an in-memory copy of the\n"
    "hive, what the engine would append to files such as the alarm log is shown, not written). With\n"
    "--live the engine runs for real: a failing item raises its alarms as in vantrel run.\n"
    "\n"
    "Exit code: 0 READY, 1 NOT_READY or an invalid configuration, 2 bad command line, 3 the setup or the\n"
    "engine could not start.";

// The option parser writes into these members through references bound in DefineEvalCommand, and
// Eval reads them afterwards, so the object has to stay in place until the command has run.
struct EvalArgs {
    bool json = false;
    bool live = false;
    TextOption timeout;
    SetupOptionArgs setup;
    std::vector<std::string> positional;
};

// Matched literally against the engine's trace, trailing space included; what follows it is taken
// whole as the item's id. If the engine's wording changed, no block would open and each item would
// show as "not applied".
const char kApplying[] = "Applying check for item ";
const char kChecked[] = "Check for item ";

// `ok` means something only once `closed` is set. A block still open when the engine has stopped
// is passed over by Eval.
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
    // The trace listener calls this with the name of the tracing thread. Threads may interleave,
    // so a line goes to the block open on its own thread. For item A, "Applying check for item A"
    // opens a block, the lines after it are kept, and "Check for item A - State Ok" closes it with
    // `ok` true.
    void Line(const std::string& thread, const std::string& line)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        auto open = m_open.find(thread);
        // sizeof counts the terminating NUL, hence the - 1. compare stops at the end of a shorter
        // line, which then simply does not match.
        if (line.compare(0, sizeof kApplying - 1, kApplying) == 0) {
            Block b;
            b.id = line.substr(sizeof kApplying - 1);
            b.thread = thread;
            m_blocks.push_back(b);
            // An index is stored because push_back may move the blocks in memory. A second start
            // on the same thread takes over the entry and leaves the earlier block unclosed.
            m_open[thread] = m_blocks.size() - 1;
            return;
        }
        // A line outside an application belongs to no item and is dropped.
        if (open == m_open.end()) return;
        Block& b = m_blocks[open->second];
        // The open block's id is part of the expected text, so a state line of another item is
        // kept as an ordinary line and does not close this block.
        const std::string end = kChecked + b.id + " - State ";
        if (line.compare(0, end.size(), end) == 0) {
            b.ok = line.substr(end.size()) == "Ok";
            b.closed = true;
            m_open.erase(open);
            m_cv.notify_all();
            return;
        }
        // Done before the failure test below, so the line that reports a failed check stays in the
        // block; the start and state lines are not kept.
        b.lines.push_back(line);
        // A check that threw ends the application without a state; the engine traces the failure.
        const std::string threw = "VTL: check of item " + b.id + " failed";
        if (line.compare(0, threw.size(), threw) == 0) {
            // `ok` stays false: a check that threw counts as finished for WaitFor but as not Ok
            // for the readiness.
            b.closed = true;
            m_open.erase(open);
            m_cv.notify_all();
        }
    }

    // Waits until `count` applications closed on threads other than `excluded`; false after `ms`.
    bool WaitFor(size_t count, const std::string& excluded, int ms)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // wait_for releases the mutex while it sleeps, so Line can go on adding blocks, and holds
        // it again whenever the predicate runs. A count of 0 returns true at once; at the deadline
        // the result is the predicate's value at that moment.
        return m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            size_t n = 0;
            for (const Block& b : m_blocks) n += b.closed && b.thread != excluded ? 1 : 0;
            return n >= count;
        });
    }

    std::vector<Block> Blocks()
    {
        // The copy is made under the lock so that the caller can walk the blocks without holding
        // it.
        std::lock_guard<std::mutex> g(m_mutex);
        return m_blocks;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Block> m_blocks;
    // Thread name to index in m_blocks; a thread has at most one open block, and its entry goes
    // when the block closes.
    std::map<std::string, size_t> m_open;
};

// Checks the configuration first, because its report gives the item list and the number of
// periodic items to wait for. Then the engine runs with the collector listening, is stopped, and
// the captured blocks are matched to the report's items. The matching alone decides the readiness
// and the exit code.
int Eval(const EvalArgs& args)
{
    const bool json = args.json;
    std::string error;
    double timeout = 60;
    if (!SecondsOption(args.timeout, "eval", "--timeout", timeout)) return kExitUsage;
    standalone::SetupOptions options;
    // The check lines are written at zone 2, level 3; they are shown here, not sent anywhere else.
    options.zoneLevel = 3;
    options.globalLevel = 2;
    options.overrideDestination = true;
    options.destination = standalone::TraceSettings::NONE;
    options.dryRun = !args.live;
    if (!ApplySetupOptions(args.setup, options, error)) {
        PrintError("eval", error);
        return kExitUsage;
    }
    // Whatever level the setup options asked for, the collector needs the level 3 lines; a higher
    // level is left as it is.
    if (options.zoneLevel < 3) options.zoneLevel = 3;
    std::string folder;
    if (!SetupFolder(args.positional, folder, error)) {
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
        PrintError("eval", setup->OnSystemRegistry()
                               ? "the system registry names no configuration file (HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant, "
                                 "\"VTL configuration file\")"
                               : "the setup names no configuration file (host.ini [configuration] file)");
        setup->Close();
        return kExitSetup;
    }
    // An invalid configuration ends here, before the engine is started. The reason goes to
    // standard error, so with --json standard output still carries a single object.
    ConfigReport report = CheckConfiguration(configuration);
    if (!report.valid) {
        std::fprintf(stderr, "%s\n", report.errorText.c_str());
        if (json) {
            Json o;
            o["readiness"] = "NOT_READY";
            o["configuration"] = ReportJson(report);
            std::printf("%s\n", JsonText(o).c_str());
        }
        setup->Close();
        return kExitFailed;
    }

    Collector* sink = collector.get();
    // Set before Start, so that the first application's opening line is already captured.
    setup->SetTraceListener([sink](const std::string& thread, const std::string& line) { sink->Line(thread, line); });
    DiagnosticsManager& engine = DiagnosticsManager::Instance();
    if (!engine.Start()) {
        PrintError("eval", "the engine did not start: it needs the English catalog and the catalog of the current "
                           "language in translations/");
        setup->Close();
        return kExitSetup;
    }
    const size_t periodic = static_cast<size_t>(report.Periodic());
    // Seconds become whole milliseconds, so 2.5 waits up to 2500. The acquisition thread is left
    // out because its blocks belong to scan-start items and would fill the count too early.
    const bool firstPass = collector->WaitFor(periodic, "acquisition", static_cast<int>(timeout * 1000));
    // The scan starts only after the wait for the periodic pass has ended, and the acquisition
    // work is flushed before the engine is stopped.
    setup->Host().StartScan();
    setup->Host().FlushAcquisition();
    engine.Stop();
    // The listener holds a raw pointer to the collector; it is cleared once the engine has stopped
    // and before the collector goes away.
    setup->SetTraceListener(nullptr);
    setup->Close();

    // The first application of each item, in configuration order: periodic items from the worker's
    // pass, scan-start items from the acquisition thread.
    std::vector<Block> blocks = collector->Blocks();
    // A block serves one item only. If two periodic items share the id A, the first takes the
    // earliest closed block of A and the second takes the next one.
    std::vector<bool> used(blocks.size(), false);
    bool ready = true;
    std::vector<std::string> failing;
    Json jsonItems = Json::array();
    std::string text;
    for (const ConfigItem& item : report.items) {
        const Block* found = nullptr;
        for (size_t i = 0; i < blocks.size() && !found; ++i) {
            if (used[i] || !blocks[i].closed || blocks[i].id != item.translationId) continue;
            // Skips a block whose thread does not fit the trigger: a periodic item refuses blocks
            // of the acquisition thread, a scan-start item refuses those of other threads.
            if ((blocks[i].thread == "acquisition") == item.periodic) continue;
            used[i] = true;
            found = &blocks[i];
        }
        const std::string trigger = item.periodic ? Format("periodic, every %g s", item.period) : "at scan start";
        const std::string state = found ? StateText(found->ok) : "not applied";
        if (!found || !found->ok) {
            ready = false;
            failing.push_back(item.translationId);
        }
        text += "\n" + item.translationId + "  (" + trigger + ")  " + state + "\n";
        Json lines = Json::array();
        if (found)
            for (const std::string& l : found->lines) {
                text += "    " + l + "\n";
                lines.push_back(l);
            }
        Json j;
        j["translation_id"] = item.translationId;
        j["trigger"] = item.periodic ? "periodic" : "scan_start";
        if (item.periodic) j["period"] = JsonNumber(item.period);
        j["state"] = state;
        j["trace"] = lines;
        jsonItems.push_back(j);
    }
    // The NOT_READY text leaves its parenthesis open for the ids added below: with 1 of 3 items
    // failing it ends as "(1 of 3 items not Ok: A)".
    std::string summary = ready ? Format("readiness: READY (%zu items Ok)", report.items.size())
                                : Format("readiness: NOT_READY (%zu of %zu items not Ok:", failing.size(), report.items.size());
    if (!ready) {
        for (const std::string& f : failing) summary += " " + f;
        summary += ")";
    }
    // Only a message: an item that was applied after the wait but before the stop still counts,
    // and one never applied has already made the result NOT_READY.
    if (!firstPass && periodic > 0)
        PrintError("eval", Format("the periodic worker did not apply every periodic item within %g s", timeout));

    // A dry run says what it held back: each append (the alarm log's lines) and each folder it would
    // have made.
    std::string held;
    Json heldJson = Json::array();
    for (const standalone::HeldWrite& w : setup->HeldWrites()) {
        std::string data = w.data;
        // Line ends are removed so that each held change takes one line of text; the JSON entry
        // below keeps the data as it was.
        data.erase(std::remove_if(data.begin(), data.end(), [](char c) { return c == '\r' || c == '\n'; }), data.end());
        // Indexed by the kind of the held write, so the order must follow that enumeration and a
        // new kind needs its word here.
        static const char* const kWhat[] = {"append to", "write", "rename", "remove", "make folder"};
        const char* what = kWhat[w.kind];
        held += std::string("    ") + what + " " + w.path;
        if (w.kind == standalone::HeldWrite::APPEND) held += ": " + data;
        // For a rename the data field carries the new name, not file content.
        if (w.kind == standalone::HeldWrite::RENAME) held += " to " + w.data;
        held += "\n";
        heldJson.push_back({{"change", what}, {"file", w.path}, {"data", w.data}});
    }
    if (json) {
        Json o;
        o["setup"] = setup->Settings().folder;
        o["configuration"] = configuration;
        o["dry_run"] = !args.live;
        if (!args.live) o["held_back"] = heldJson;
        o["readiness"] = ready ? "READY" : "NOT_READY";
        o["items"] = jsonItems;
        std::printf("%s\n", JsonText(o).c_str());
    } else {
        if (!args.live)
            text += "\ndry run: no file of the setup was changed" +
                    (held.empty() ? std::string(" (nothing was held back)\n") : "; held back:\n" + held);
        std::printf("setup %s\nconfiguration %s\n%s\n%s\n", setup->Settings().folder.c_str(), configuration.c_str(),
                    text.c_str(), summary.c_str());
    }
    std::fflush(stdout);
    return ready ? kExitOk : kExitFailed;
}

}  // namespace

Command DefineEvalCommand(CLI::App& app)
{
    // Shared ownership: the bound option references and the returned command use the same object.
    auto args = std::make_shared<EvalArgs>();
    app.footer(kFooter);
    app.add_flag("--json", args->json, "one JSON object on standard output");
    app.add_flag("--live", args->live, "run for real: write the hive, the alarm log and the state as run does");
    AddTextOption(app, args->timeout, "--timeout", "SECONDS", "how long to wait for the first pass (default 60)");
    DefineSetupOptions(app, args->setup);
    DefineSetupFolder(app, args->positional);
    return CommandOf(args, &Eval);
}

}  // namespace cli
}  // namespace VTL
