// vantrel run: the engine on a setup folder, with what a host would see printed as it happens.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/commands.h"
#include "platform/utf8_path.h"
#include "cli/config_check.h"
#include "cli/config_monitor.h"
#include "cli/json.h"
#include "cli/run_journal.h"
#include "cli/session.h"
#include "cli/status_server.h"
#include "common/format.h"
#include "common/text.h"
#include "host/standalone/folder_watcher.h"
#include "host/standalone/ini.h"
#include "host/standalone/setup_host.h"
#include "host/standalone/trace_writer.h"
#include "platform/env.h"
#include "platform/signal_watch.h"
#include "vantrel/diagnostics_manager.h"
#include "vantrel/health_codes.h"

namespace VTL {
namespace cli {

namespace {

const char kFooter[] =
    "Runs the engine on the setup folder SETUP (default: the bundled examples/) until Ctrl-C or SIGTERM,\n"
    "and prints what a host sees: every state (readiness, message and advice in the current language),\n"
    "the LED code, status values 94-100 as they change, log lines, Telvo alarms, fluidics requests and\n"
    "the sample-list shutdown flag. Edit the setup's properties.ini, target_registry.ini or\n"
    "application.ini while it runs to change the simulated instrument; edit the configuration to reload.\n"
    "\n"
    "Type a letter and Enter: s starts a scan, r runs the automatic repair, h asks for the current\n"
    "health, q stops. SIGUSR1 starts a scan too.\n"
    "\n"
    "Exit code: 0 after a clean stop, 2 bad command line, 3 the setup or the engine could not start.";

struct RunArgs {
    bool json = false;
    TextOption scanEvery, duration, listen;
    SetupOptionArgs setup;
    std::vector<std::string> positional;
};

const char* LedName(int code)
{
    switch (code) {
    case 0: return "off";
    case LED_SYSTEM_ERROR: return "LED_SYSTEM_ERROR";
    case LED_SYSTEM_FAIL: return "LED_SYSTEM_FAIL";
    case LED_SYSTEM_SETTLING: return "LED_SYSTEM_SETTLING";
    }
    return "unknown";
}

std::string OneLine(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i] == '\n' ? std::string(" | ") : std::string(1, text[i]);
    }
    return out;
}

// Prints the events, one at a time, in text or as JSON lines. Lives for the rest of the process: the
// engine's observers keep pointing at it.
class Printer {
public:
    explicit Printer(bool json) : m_json(json) {}

    void Event(const std::string& kind, const std::string& text, const Json& fields = Json::object())
    {
        std::lock_guard<std::mutex> g(m_mutex);
        const std::string stamp = standalone::TraceWriter::Now();
        if (m_json) {
            Json line;
            line["time"] = stamp;
            line["event"] = kind;
            line["text"] = text;
            for (const auto& f : fields.items()) line[f.key()] = f.value();
            std::printf("%s\n", JsonText(line).c_str());
        } else {
            std::string indented;
            for (char c : text) indented += c == '\n' ? std::string("\n                       ") : std::string(1, c);
            std::printf("%s %-9s %s\n", stamp.substr(11, 12).c_str(), kind.c_str(), indented.c_str());
        }
        std::fflush(stdout);
    }

private:
    std::mutex m_mutex;
    const bool m_json;
};

// What run has shown, so it shows changes only.
struct Shown {
    std::mutex mutex;
    std::map<int, std::string> status;
    int led = -1;
    std::string stateId = "\x01";
    int stateCode = -2;
    int healthCheck = -1;
};

class Runner {
public:
    Runner(Printer& printer, standalone::SetupHost& setup) : m_printer(printer), m_setup(setup) {}

    void Connect()
    {
        DiagnosticsManager& engine = DiagnosticsManager::Instance();
        engine.AddObserver([this](int state) { OnState(state); });
        engine.AddLogObserver([this](bool problem, std::string description, std::string text, bool flag) {
            const Json f = {{"problem", problem}, {"description", description}, {"text", text}, {"flag", flag}};
            m_printer.Event("log", description + ": " + OneLine(text) + (flag ? "  (sample list shut down)" : ""), f);
        });
        engine.AddTelvoAlarmObserver([this](std::string text) {
            m_printer.Event("alarm", "Telvo alarm: " + OneLine(text), Json{{"text", text}});
        });
        engine.AddMakeFluidicsSafeObserver(
            [this] { m_printer.Event("fluidics", "the engine asks to make the fluidics safe"); });
        engine.AddMsHealthCheckFailureObserver([this](bool failed) {
            {
                std::lock_guard<std::mutex> g(m_shown.mutex);
                if (m_shown.healthCheck == (failed ? 1 : 0)) return;
                m_shown.healthCheck = failed ? 1 : 0;
            }
            m_printer.Event("shutdown", failed ? "the current failure asks to shut the sample list down"
                                               : "no sample-list shutdown asked",
                            Json{{"shutdown", failed}});
        });
        m_setup.Host().SetStatusListener([this](int id, const std::string& value) { OnStatus(id, value); });
        m_setup.SetEventListener([this](const standalone::SetupEvent& e) { OnSetup(e); });
    }

    void OnState(int code)
    {
        DiagnosticsManager& engine = DiagnosticsManager::Instance();
        const std::string id = engine.GetCurrentTranslationId();
        {
            std::lock_guard<std::mutex> g(m_shown.mutex);
            if (m_shown.stateCode == code && m_shown.stateId == id) return;
            m_shown.stateCode = code;
            m_shown.stateId = id;
        }
        PrintState(Ready(), code, id);
    }

    // Readiness as the host's status library has it: the healthy status, written by every reaction.
    bool Ready()
    {
        std::lock_guard<std::mutex> g(m_shown.mutex);
        auto it = m_shown.status.find(kStatusHealthy);
        return it != m_shown.status.end() && it->second == "1";
    }

    void PrintState(bool ready, int code, const std::string& id)
    {
        DiagnosticsManager& engine = DiagnosticsManager::Instance();
        const std::string message = id.empty() ? std::string() : engine.GetTranslator()->Message(id.c_str());
        const std::string advice = id.empty() ? std::string() : engine.GetTranslator()->Advice(id.c_str());
        std::string text = ready ? "READY" : "NOT_READY";
        if (code >= 0) text += Format("  LED %d (%s)", code, LedName(code));
        if (!id.empty()) text += "  " + id;
        if (!message.empty()) text += "\nmessage: " + OneLine(message);
        if (!advice.empty()) text += "\nadvice:  " + OneLine(advice);
        Json f;
        f["readiness"] = ready ? "READY" : "NOT_READY";
        f["led"] = code >= 0 ? Json(code) : Json();
        if (code >= 0) f["led_name"] = LedName(code);
        f["translation_id"] = id;
        f["message"] = message;
        f["advice"] = advice;
        m_printer.Event("state", text, f);
    }

    void OnStatus(int id, const std::string& value)
    {
        bool changed;
        {
            std::lock_guard<std::mutex> g(m_shown.mutex);
            auto it = m_shown.status.find(id);
            changed = it == m_shown.status.end() || it->second != value;
            m_shown.status[id] = value;
        }
        if (changed) {
            const bool text = IsTextStatus(id);
            Json f;
            f["id"] = id;
            f["value"] = text ? Json(value) : Json(std::atoi(value.c_str()));
            m_printer.Event("status", Format("%d = ", id) + (text ? "\"" + OneLine(value) + "\"" : value), f);
        }
        // The invalid-configuration state reaches the host through the status values only (the sample-list
        // shutdown value is the last one every reaction writes): no state signal follows it, so it is shown from here.
        if (id == kStatusSampleListShutdown) {
            const std::string published = DiagnosticsManager::Instance().GetCurrentTranslationId();
            if (published == kInvalidConfigurationTranslationId) {
                {
                    std::lock_guard<std::mutex> g(m_shown.mutex);
                    if (m_shown.stateId == published) return;
                    m_shown.stateId = published;
                    m_shown.stateCode = -1;
                }
                PrintState(false, -1, published);
            }
        }
    }

    void OnSetup(const standalone::SetupEvent& e)
    {
        Json f = {{"file", e.file}, {"detail", e.detail}};
        switch (e.kind) {
        case standalone::SetupEvent::FILE_RELOADED:
            f["result"] = "reloaded";
            m_printer.Event("setup", e.file + " re-read", f);
            break;
        case standalone::SetupEvent::FILE_REJECTED:
            f["result"] = "rejected";
            m_printer.Event("setup", e.file + " not applied: " + e.detail, f);
            break;
        case standalone::SetupEvent::REPAIR:
            m_printer.Event("repair", e.file + " sets " + e.detail, f);
            if (m_journal) m_journal->Setup(e);
            break;
        }
    }

    void Scan(const char* why)
    {
        m_printer.Event("scan", std::string("start of scan (") + why + ")", Json{{"trigger", why}});
        m_setup.Host().StartScan();
    }

    void Health()
    {
        std::string readiness, repair, autoRepair;
        if (DiagnosticsManager::Instance().GetCurrentHealth(readiness, repair, autoRepair)) {
            const Json f = {{"readiness", readiness}, {"repair_function", repair}, {"auto_repair", autoRepair}};
            m_printer.Event("health",
                            readiness + (repair.empty() ? "" : "  repair " + repair) + "  automatic repair " +
                                (autoRepair == "TRUE" ? "possible" : "not possible"),
                            f);
        } else {
            m_printer.Event("health", "no answer: the periodic checks are not running",
                            Json{{"readiness", nullptr}});
        }
    }

    void Repair()
    {
        m_printer.Event("repair", "automatic repair requested");
        if (m_journal) m_journal->RepairRequested();
        DiagnosticsManager::Instance().AutoRepair();
    }

    void SetJournal(RunJournal* journal) { m_journal = journal; }

private:
    Printer& m_printer;
    standalone::SetupHost& m_setup;
    Shown m_shown;
    RunJournal* m_journal = nullptr;
};

// What run waits for: lines typed on standard input, signals, the engine's start ending, a save of the
// configuration. Each input has a thread of its own that blocks on it and posts here, so the command's
// own thread sleeps until one of them has something. Never destroyed: the standard-input reader may
// still be blocked in a read when the process ends.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::string> lines;
    bool stop = false;            // a stop signal
    int scans = 0;                // scan signals
    bool startEnded = false;
    bool startOk = false;
    bool configurationSaved = false;

    template <typename F>
    void Post(F change)
    {
        {
            std::lock_guard<std::mutex> g(mutex);
            change();
        }
        cv.notify_one();
    }
};

Inbox& TheInbox()
{
    static Inbox* inbox = new Inbox;
    return *inbox;
}

void StartReadingCommands(Inbox& inbox)
{
    std::thread([&inbox] {
        std::string line;
        while (std::getline(std::cin, line)) inbox.Post([&] { inbox.lines.push_back(line); });
    }).detach();
}

// True when the folder's events say the configuration file `name` was saved, replaced or removed.
bool NamesASave(const std::vector<platform::FolderEvent>& events, const std::string& name)
{
    for (const platform::FolderEvent& e : events) {
        if (e.kind == platform::FolderEvent::kOverflow) return true;
        if (e.name != name) continue;
        if (e.kind == platform::FolderEvent::kWritten || e.kind == platform::FolderEvent::kMovedIn ||
            e.kind == platform::FolderEvent::kDeleted)
            return true;
    }
    return false;
}

using Clock = std::chrono::steady_clock;

// A configuration that does not load: its error line with file:line:column, and the notes that say
// what to change, on standard error and as an event.
void ReportConfigurationError(Printer& printer, const ConfigReport& report)
{
    if (report.valid) return;
    PrintError("run", "the configuration does not load: " + report.errorText);
    std::string notes;
    for (const LintDiagnostic& n : report.notes) {
        std::fprintf(stderr, "%s\n", FormatDiagnostic(report.path, n).c_str());
        notes += "\n" + FormatDiagnostic(report.path, n);
    }
    printer.Event("error", "configuration: " + report.errorText + notes, Json{{"text", report.errorText}});
}

int Run(const RunArgs& args)
{
    // Before any thread starts, so that every thread leaves the signals to the watch.
    Inbox& inbox = TheInbox();
    std::unique_ptr<platform::SignalWatch> signals = platform::SignalWatch::Start([&inbox](platform::SignalWatch::Signal s) {
        inbox.Post([&] {
            if (s == platform::SignalWatch::kScan) ++inbox.scans;
            else inbox.stop = true;
        });
    });
    const bool json = args.json;
    std::string error;
    double scanEvery = 0, duration = 0;
    if (!SecondsOption(args.scanEvery, "run", "--scan-every", scanEvery) ||
        !SecondsOption(args.duration, "run", "--duration", duration))
        return kExitUsage;
    standalone::SetupOptions options;
    if (!ApplySetupOptions(args.setup, options, error)) {
        PrintError("run", error);
        return kExitUsage;
    }
    std::string folder;
    if (!SetupFolder(args.positional, folder, error)) {
        PrintError("run", error);
        return kExitUsage;
    }
    ListenAddress listen;
    if (args.listen.Given() && !ParseListenAddress(args.listen.value, listen, error)) {
        PrintError("run", error);
        return kExitUsage;
    }

    // The engine's observers point at these; they are called only while the engine runs, which ends
    // with engine.Stop() below, before these objects go.
    std::unique_ptr<standalone::SetupHost> setup(new standalone::SetupHost);
    if (!setup->Open(folder, options, error)) {
        PrintError("run", error);
        return kExitSetup;
    }
    std::unique_ptr<Printer> printer(new Printer(json));
    std::unique_ptr<Runner> runner(new Runner(*printer, *setup));

    const std::string configuration = ConfigurationPath(*setup);
    {
        Json f;
        f["setup"] = setup->Settings().folder;
        f["configuration"] = configuration;
        f["language"] = setup->Settings().language;
        if (setup->OnSystemRegistry())
            f["hive"] = "(the system registry)";
        else if (setup->HiveCreated() && !setup->Settings().hive.empty())
            f["hive"] = setup->Settings().hive + " (new, from " + setup->Settings().seed + ")";
        else f["hive"] = setup->Settings().hive;
        std::string trace = setup->Settings().trace.destination == standalone::TraceSettings::FILE
                                ? setup->Settings().trace.file
                                : (setup->Settings().trace.destination == standalone::TraceSettings::STDERR ? "stderr" : "none");
        f["trace"] = trace;
        printer->Event("setup",
                       "setup " + setup->Settings().folder + "\nconfiguration " + configuration + "\nlanguage " +
                           setup->Settings().language + "\ntrace " + trace +
                           (setup->OnSystemRegistry() ? "\nregistry the system registry" : "") +
                           "\ntype s + Enter to start a scan, r to repair, h for the health, q to stop",
                       f);
    }
    // The engine reports a bad configuration only as its invalid state after retrying for five seconds;
    // say at once where the file is wrong. The engine loads it anyway and reloads it when it is fixed.
    if (!configuration.empty()) ReportConfigurationError(*printer, CheckConfiguration(configuration));
    // And so when it is saved while the engine runs: the watch of its folder says when (where the folder
    // cannot be watched, the monitor looks at the file every half second).
    standalone::FolderWatcher configurationWatcher;
    if (!configuration.empty()) {
        const std::filesystem::path native = platform::PathFromUtf8(platform::GetEnv().NativePathOf(configuration));
        auto monitor = std::make_shared<ConfigurationMonitor>(configuration);
        const std::string name = platform::Utf8Of(native.filename());
        configurationWatcher.Start(platform::Utf8Of(native.parent_path()), "config-look",
                                   [&inbox, monitor, name](const std::vector<platform::FolderEvent>& events) {
                                       if (events.empty() ? monitor->ChangedAndSettled() : NamesASave(events, name))
                                           inbox.Post([&] { inbox.configurationSaved = true; });
                                   });
    }

    // The journal hears each event before the printer: whatever was printed is in the journal.
    DiagnosticsManager& engine = DiagnosticsManager::Instance();
    std::unique_ptr<RunJournal> journal(new RunJournal(RunJournal::PathFor(setup->Settings().folder)));
    journal->Connect(engine);
    runner->SetJournal(journal.get());
    runner->Connect();
    StatusServer server(engine);
    if (args.listen.Given()) {
        if (!server.Start(listen, error)) {
            PrintError("run", error);
            configurationWatcher.Stop();
            setup->Close();
            return kExitSetup;
        }
        const std::string host = listen.host.find(':') != std::string::npos ? "[" + listen.host + "]" : listen.host;
        const std::string url = "http://" + host + ":" + std::to_string(server.Port());
        printer->Event("listening", url + "/metrics, /status, /healthz", Json{{"url", url}, {"port", server.Port()}});
    }
    journal->Started(setup->Settings().folder, configuration);
    // Typed commands are read from the start, so that q stops a start that is still loading.
    StartReadingCommands(inbox);

    // The engine starts on a thread of its own: a configuration that does not load holds Start for all
    // its load attempts, and a stop meanwhile ends them (DiagnosticsManager::Stop).
    std::thread starter([&engine, &inbox] {
        standalone::ScopedThreadName name("starter");
        const bool ok = engine.Start();
        inbox.Post([&] {
            inbox.startEnded = true;
            inbox.startOk = ok;
        });
    });

    bool started = false, quit = false;
    std::deque<std::string> pending;  // typed before the engine started: done once it has
    const auto period = [](double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    };
    Clock::time_point begin, nextScan;
    for (;;) {
        bool startEnded = false, startOk = false, saved = false;
        int scans = 0;
        std::deque<std::string> typed;
        {
            std::unique_lock<std::mutex> lock(inbox.mutex);
            const auto ready = [&] {
                return inbox.stop || inbox.startEnded || inbox.scans > 0 || inbox.configurationSaved ||
                       !inbox.lines.empty();
            };
            if (started && (scanEvery > 0 || duration > 0)) {
                Clock::time_point wake = Clock::time_point::max();
                if (scanEvery > 0) wake = nextScan;
                if (duration > 0) wake = std::min(wake, begin + period(duration));
                inbox.cv.wait_until(lock, wake, ready);
            } else {
                inbox.cv.wait(lock, ready);
            }
            if (inbox.stop) break;
            std::swap(startEnded, inbox.startEnded);
            startOk = inbox.startOk;
            std::swap(saved, inbox.configurationSaved);
            std::swap(scans, inbox.scans);
            typed.swap(inbox.lines);
        }
        if (startEnded) {
            if (!startOk) {
                starter.join();
                const bool translators = GetTrevoltTranslator()->IsOpen() && GetTrevoltEnglishTranslator()->IsOpen();
                PrintError("run", translators ? "the engine did not start (see its trace lines)"
                                              : "the engine did not start: it needs the English catalog and the catalog of "
                                                "language '" + setup->Settings().language + "' in translations/");
                configurationWatcher.Stop();
                server.Stop();
                journal->Stopped();
                setup->Close();
                return kExitSetup;
            }
            started = true;
            printer->Event("started", "engine started");
            setup->StartWatching();
            begin = Clock::now();
            nextScan = begin + period(scanEvery);
        }
        if (saved) ReportConfigurationError(*printer, CheckConfiguration(configuration));
        for (std::string& line : typed) {
            line = Trim(line, " \r");
            if (line.empty()) continue;
            if (AsciiLower(line[0]) == 'q') quit = true;
            else pending.push_back(line);
        }
        if (quit) break;
        if (!started) continue;
        for (; scans > 0; --scans) runner->Scan("signal");
        for (const std::string& line : pending) {
            const char c = AsciiLower(line[0]);
            if (c == 's') runner->Scan("typed");
            else if (c == 'r') runner->Repair();
            else if (c == 'h') runner->Health();
            else printer->Event("help", "s: start a scan, r: automatic repair, h: current health, q: stop");
        }
        pending.clear();
        const Clock::time_point now = Clock::now();
        if (scanEvery > 0 && now >= nextScan) {
            runner->Scan("timer");
            nextScan += period(scanEvery);
            if (nextScan < now) nextScan = now + period(scanEvery);
        }
        if (duration > 0 && now - begin >= period(duration)) break;
    }
    configurationWatcher.Stop();
    server.Stop();
    // A Stop ends a start that is loading; one that came before the start began would miss it, so it is
    // made again until the start has ended (a moment at most).
    for (bool ended = started;;) {
        engine.Stop();
        if (ended) break;
        std::unique_lock<std::mutex> lock(inbox.mutex);
        ended = inbox.cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return inbox.startEnded; });
    }
    starter.join();
    journal->Stopped();
    setup->Host().SetStatusListener(nullptr);
    setup->Close();
    printer->Event("stopped", "engine stopped");
    signals.reset();
    return kExitOk;
}

}  // namespace

Command DefineRunCommand(CLI::App& app)
{
    auto args = std::make_shared<RunArgs>();
    app.footer(kFooter);
    AddTextOption(app, args->scanEvery, "--scan-every", "SECONDS", "start a scan every SECONDS");
    AddTextOption(app, args->duration, "--duration", "SECONDS", "stop by itself after SECONDS");
    AddTextOption(app, args->listen, "--listen", "[ADDR:]PORT",
                  "serve /metrics, /status and /healthz over HTTP on PORT (0: any free one), on loopback unless "
                  "ADDR is given");
    app.add_flag("--json", args->json, "one JSON object per line instead of text");
    DefineSetupOptions(app, args->setup);
    DefineSetupFolder(app, args->positional);
    return CommandOf(args, &Run);
}

}  // namespace cli
}  // namespace VTL
