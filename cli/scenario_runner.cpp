/*
 * Runs one loaded scenario against the process's single engine. It copies the setup to a scratch
 * folder, installs a simulated clock, starts the engine on a thread of its own and walks the steps
 * on the calling thread, letting the engine settle after each action. Observers, host events and
 * trace lines feed a Recorder, which also reads the trace to tell the clock when a configuration
 * load has ended. An EXPECT action takes what was recorded since the one before and compares it.
 * The engine and the current recorder are shared by the whole process, so scenarios must run one
 * after another.
 */
#include "cli/scenario_runner.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "cli/config_check.h"
#include "cli/scenario_clock.h"
#include "cli/session.h"
#include "common/format.h"
#include "config/config_words.h"
#include "health/instrument_type.h"
#include "host/standalone/setup_host.h"
#include "platform/utf8_path.h"
#include "platform/registry.h"
#include "platform/env.h"
#include "platform/overlay_env.h"
#include "vantrel/diagnostics_manager.h"
#include "vantrel/health_codes.h"

namespace VTL {
namespace cli {

namespace {

namespace fs = std::filesystem;

// How long, in real time, the engine may take to finish what one step set off (a pass, a load, a scan).
constexpr int kSettleMs = 20000;
// Trace lines kept for the report of a failing expectation.
constexpr std::size_t kTraceKept = 60;

// The engine's trace lines that end a load (cli/scenario_clock.h: activities the clock cannot see).
const char kLoading[] = "VTL: Loading file ";
// Compared as a whole line, while the other markers are prefixes. These texts must agree with what
// the engine writes: if an ending line is not recognised, the load stays held and Settle runs into
// its time-out.
const char kPass[] = "VTL: Applying periodic checks.";
const char kLoadGaveUp[] = "VTL could not load/parse configuration file";
const char kNoLocation[] = "VTL could not find configuration file location";
const char kReloadFailed[] = "VTL: reload of the configuration failed";
// The hold names also appear in the message of a time-out, as in "1 engine thread(s) busy, a
// configuration load in progress".
const char kLoadHold[] = "a configuration load";
const char kStartHold[] = "the engine's start";

// Puts a text on one line for comparing and reporting: "a\r\nb" and "a\nb" both become "a | b". A
// '\r' without a '\n' after it is kept.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i] == '\n' ? std::string(" | ") : std::string(1, text[i]);
    }
    return out;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// What happened, collected from the engine's observers, the host and the trace. Thread-safe.
class Recorder {
public:
    explicit Recorder(ScenarioClock& clock) : m_clock(clock) {}

    // A load begins; it ends with the first periodic pass (a configuration with periodic items), with
    // the state it publishes (one without), or with its failure.
    void ExpectLoad(bool periodic)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // A load already open keeps its thread and its kind of ending; the hold is not taken a
        // second time.
        if (m_loadOpen) return;
        m_loadOpen = true;
        m_loadPeriodic = periodic;
        // Until a loading line names the thread, a published state is not taken for the end of
        // this load.
        m_loadThread = std::thread::id();
        // Callers open the hold before they set the load off, so the clock cannot count as settled
        // in the time before the engine notices the work.
        m_clock.Hold(kLoadHold);
    }

    // The lines the calling thread writes meanwhile are not the engine's (a probe of a configuration).
    void Mute(bool mute)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // The default id stands for no muted thread. Lines from other threads are still recorded
        // during a probe.
        m_muted = mute ? std::this_thread::get_id() : std::thread::id();
    }

    void Trace(const std::string& line)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_muted != std::thread::id() && m_muted == std::this_thread::get_id()) return;
        m_trace.push_back(line);
        // Trims in blocks: the 241st line drops the oldest 60 and leaves 181, still more than the
        // 60 that Take hands out.
        if (m_trace.size() > 4 * kTraceKept) m_trace.erase(m_trace.begin(), m_trace.begin() + kTraceKept);
        if (!m_loadOpen) return;
        if (StartsWith(line, kLoading)) {
            // The thread that writes this line carries the load. Once it is attached, its waits
            // between attempts count as settled, and time can move on to the next attempt.
            m_loadThread = std::this_thread::get_id();
            m_clock.Attach(kLoadHold, m_loadThread);
        } else if (line == kPass) {
            // The writer of this line is about to do the pass, so it is not marked idle here
            // unless it is the loading thread itself.
            EndLoadLocked(false);
        } else if (StartsWith(line, kLoadGaveUp) || StartsWith(line, kNoLocation) || StartsWith(line, kReloadFailed)) {
            EndLoadLocked(true);
        }
    }

    void State(int code)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_led = code;
        m_hasState = true;
        // Without periodic items the state published is the last thing a load does.
        if (m_loadOpen && !m_loadPeriodic && m_loadThread != std::thread::id()) EndLoadLocked(true);
    }

    void Log(const std::string& line) { Add(m_log, line); }
    void Alarm(const std::string& line) { Add(m_alarms, line); }
    void Repair(const std::string& name) { Add(m_repairs, name); }
    void Fluidics()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        ++m_fluidics;
    }

    // What one EXPECT compares against: the events since the previous Take, and the latest state
    // whenever it was published.
    struct Since {
        std::vector<std::string> log, alarms, repairs, trace;
        long fluidics = 0;
        bool hasState = false;
        int led = 0;
    };
    // Hands over the collected lists and leaves them empty. m_hasState and m_led are kept, because
    // a state lasts until the next one: an LED expectation still sees it when nothing was
    // published since the last Take.
    Since Take()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        Since s;
        s.log.swap(m_log);
        s.alarms.swap(m_alarms);
        s.repairs.swap(m_repairs);
        s.fluidics = m_fluidics;
        m_fluidics = 0;
        // With 200 lines held, copying starts at 140; with 40, it starts at 0 and takes them all.
        const std::size_t first = m_trace.size() > kTraceKept ? m_trace.size() - kTraceKept : 0;
        s.trace.assign(m_trace.begin() + static_cast<std::ptrdiff_t>(first), m_trace.end());
        m_trace.clear();
        s.hasState = m_hasState;
        s.led = m_led;
        return s;
    }

private:
    void Add(std::vector<std::string>& list, const std::string& line)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        list.push_back(line);
    }
    // REQUIRES: m_mutex. `here`: the calling thread is the loading thread and goes on without the clock.
    void EndLoadLocked(bool here)
    {
        m_loadOpen = false;
        // A loading thread that waited on the clock between attempts was marked busy when it woke.
        // Unless it is cleared here it would stay busy until its next wait on the clock, which may
        // not come.
        if (m_loadThread != std::thread::id()) m_clock.MarkIdle(m_loadThread);
        if (here) m_clock.MarkIdle(std::this_thread::get_id());
        m_clock.Release(kLoadHold);
    }

    ScenarioClock& m_clock;
    std::mutex m_mutex;
    bool m_loadOpen = false;
    bool m_loadPeriodic = false;
    std::thread::id m_loadThread;
    std::thread::id m_muted;
    std::vector<std::string> m_trace, m_log, m_alarms, m_repairs;
    long m_fluidics = 0;
    bool m_hasState = false;
    int m_led = 0;
};

// The engine's observer lists cannot be emptied, so the process registers once and the lists pass
// what they hear to the recorder of the scenario that runs.
std::mutex g_recorderMutex;
// Null while no scenario runs; events that arrive then are dropped. Guarded by g_recorderMutex.
Recorder* g_recorder = nullptr;

template <typename F>
void ToRecorder(F f)
{
    // Held while `f` runs, so RecorderScope's destructor waits for a call in progress and the
    // recorder cannot go away under an engine thread.
    std::lock_guard<std::mutex> g(g_recorderMutex);
    if (g_recorder) f(*g_recorder);
}

void ConnectObserversOnce()
{
    static std::once_flag once;
    // A second registration would record each log line, alarm and request twice. The callbacks
    // hold no recorder of their own; they look up the current one when they are called.
    std::call_once(once, [] {
        DiagnosticsManager& engine = DiagnosticsManager::Instance();
        engine.AddObserver([](int state) { ToRecorder([&](Recorder& r) { r.State(state); }); });
        engine.AddLogObserver([](bool, std::string description, std::string text, bool) {
            ToRecorder([&](Recorder& r) { r.Log(description + ": " + OneLine(text)); });
        });
        engine.AddTelvoAlarmObserver([](std::string text) { ToRecorder([&](Recorder& r) { r.Alarm(OneLine(text)); }); });
        engine.AddMakeFluidicsSafeObserver([] { ToRecorder([](Recorder& r) { r.Fluidics(); }); });
    });
}

// Makes a recorder the current one for the scope's lifetime. It must be declared after the
// recorder, so that it is destroyed first and the pointer is cleared while the recorder still
// exists.
class RecorderScope {
public:
    explicit RecorderScope(Recorder& r)
    {
        std::lock_guard<std::mutex> g(g_recorderMutex);
        g_recorder = &r;
    }
    ~RecorderScope()
    {
        std::lock_guard<std::mutex> g(g_recorderMutex);
        g_recorder = nullptr;
    }
};

// A scratch folder of its own, removed with the object.
class Scratch {
public:
    Scratch()
    {
        std::random_device random;
        for (int i = 0; i < 100 && m_path.empty(); ++i) {
            const fs::path p = fs::temp_directory_path() / Format("vantrel-test-%08x", static_cast<unsigned>(random()));
            std::error_code ec;
            // create_directory returns false for a folder that already exists, so one made by
            // another process is not taken over; another random name is tried, up to 100 times. If
            // none works the path stays empty, which Run::Go reports.
            if (fs::create_directory(p, ec)) m_path = platform::Utf8Of(p);
        }
    }
    ~Scratch()
    {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        if (!m_path.empty()) fs::remove_all(platform::PathFromUtf8(m_path), ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

bool WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(platform::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffer, so a write that fails only at that point still shows in good().
    out.close();
    return out.good();
}

// Leaves `text` unchanged when the file cannot be opened.
bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return true;
}

// Sets or deletes one value through the current Env's registry. `dword` chooses between `number`
// and `text`; with `remove` neither is looked at.
bool SetRegistry(const std::string& key, const std::string& name, bool remove, bool dword, double number,
                 const std::string& text, std::string& error)
{
    platform::RegistryChange change;
    change.path = key;
    change.name = name;
    if (remove) {
        change.kind = platform::RegistryChange::kDeleteValue;
    } else {
        change.kind = platform::RegistryChange::kSetValue;
        if (dword) {
            // Drops any fraction. The number must lie within 0 to 4294967295, as converting a
            // double outside that range is undefined.
            const std::uint32_t v = static_cast<std::uint32_t>(number);
            change.type = platform::kRegDword;
            // Lowest byte first: 300 is stored as 2C 01 00 00 in hexadecimal.
            for (int i = 0; i < 4; ++i) change.data.push_back(static_cast<platform::BYTE>(v >> (8 * i)));
        } else {
            change.type = platform::kRegSz;
            change.data.assign(text.begin(), text.end());
            // REG_SZ data carries its terminating zero.
            change.data.push_back(0);
        }
    }
    if (platform::GetEnv().GetRegistry().ApplyChanges({change}) != platform::kErrorSuccess) {
        error = "the registry refused " + key + "\\" + name;
        return false;
    }
    return true;
}

// The record's dates and times of a calibration or tune file, set so that the record is `days` old.
std::string Aged(const std::string& text, std::time_t now, long days)
{
    // Days are counted as 86400 seconds, so across a daylight saving change the local time of day
    // shifts by the difference.
    const std::time_t then = now - static_cast<std::time_t>(days) * 86400;
    std::tm local{};
    platform::GetEnv().LocalTime(then, local);
    // The records write two-digit years.
    const std::string date = Format("%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday, local.tm_year % 100);
    const std::string time = Format("%02d:%02d", local.tm_hour, local.tm_min);
    static const char* const kDates[] = {"Date", "SourceTuneDate", "InstrumentTuneDate"};
    static const char* const kTimes[] = {"Time", "SourceTuneTime", "InstrumentTuneTime"};
    std::istringstream in(text);
    std::string out, line;
    while (std::getline(in, line)) {
        // getline removes the '\n' but leaves a '\r'. It is set aside here and put back below, so
        // each line keeps its own ending; a last line without one gains a '\n'.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        // The key is everything before the first '=' or ',', and it must equal a listed name
        // exactly: "SourceTuneDate" is not matched by "Date". The separator found is written back,
        // so both forms of record stay as they were.
        const std::size_t sep = line.find_first_of("=,");
        if (sep != std::string::npos) {
            const std::string key = line.substr(0, sep);
            for (const char* k : kDates)
                if (key == k) line = key + line[sep] + date;
            for (const char* k : kTimes)
                if (key == k) line = key + line[sep] + time;
        }
        out += line + (cr ? "\r\n" : "\n");
    }
    return out;
}

// Adds the indicator's word to the code when one is known, and gives the bare number otherwise.
// Expect compares these texts, which agree when the codes do.
std::string LedText(long code)
{
    if (code == 0) return "0 (off)";
    for (const std::string& word : LedIndicatorWords()) {
        std::uint32_t c = 0;
        if (LedIndicatorFromWord(word, c) && c == static_cast<std::uint32_t>(code)) return Format("%ld (%s)", code, word.c_str());
    }
    return std::to_string(code);
}

// A '*' has meaning only at the end: "Load*" matches "Loading", "*" alone matches any line, and a
// '*' elsewhere is an ordinary character.
bool Matches(const std::string& expected, const std::string& line)
{
    if (!expected.empty() && expected.back() == '*') return line.compare(0, expected.size() - 1, expected, 0, expected.size() - 1) == 0;
    return expected == line;
}

std::string ListText(const std::vector<std::string>& lines)
{
    if (lines.empty()) return "none";
    std::string out;
    for (const std::string& l : lines) out += "\n    " + l;
    return out;
}

// Count and order both matter: an extra line, or two lines swapped, is a mismatch.
bool ListsMatch(const std::vector<std::string>& expected, const std::vector<std::string>& happened)
{
    if (expected.size() != happened.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!Matches(expected[i], happened[i])) return false;
    return true;
}

// One run of one scenario: Go is called once, and the scratch folder is removed when the object is
// destroyed.
class Run {
public:
    Run(const Scenario& scenario, ScenarioResult& result) : m_scenario(scenario), m_result(result) {}

    bool Go()
    {
        if (m_scratch.Path().empty()) return Fail("no scratch folder could be made");
        const std::string setupCopy = m_scratch.Path() + "/setup";
        std::error_code ec;
        const fs::path original = platform::PathFromUtf8(m_scenario.setup);
        if (!fs::is_regular_file(original / "host.ini", ec))
            return Fail("the setup folder " + m_scenario.setup + " has no host.ini");
        // The scenario never writes the setup it names: it runs on a copy, without the setup's state.
        fs::copy(original, platform::PathFromUtf8(setupCopy), fs::copy_options::recursive, ec);
        if (ec) return Fail("the setup folder " + m_scenario.setup + " cannot be copied: " + ec.message());
        // A missing state folder is no error, and the result is not looked at.
        fs::remove_all(platform::PathFromUtf8(setupCopy + "/state"), ec);

        std::time_t start = std::time(nullptr);
        if (!m_scenario.start.empty()) {
            std::tm tm{};
            std::istringstream in(m_scenario.start);
            in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
            // A negative value leaves it to the conversion to find out whether daylight saving
            // time applies.
            tm.tm_isdst = -1;
            start = platform::GetEnv().MakeLocalTime(tm);
        }
        // Ticks start at 100000, so TickCount gives 105000 after 5 seconds. The clock is a member
        // and not a local because the overlay below refers to it and engine threads wait on it
        // until Stop.
        m_clock.reset(new ScenarioClock(100000, start));
        // Laid over the Env installed now; the setup lays its own settings over this one.
        platform::ScopedOverlay clockOverlay(platform::SystemEnvSettings().WithClock(*m_clock));
        Recorder recorder(*m_clock);
        m_recorder = &recorder;
        RecorderScope scope(recorder);
        ConnectObserversOnce();
        ResetInstrumentTypeCaches();  // a type set by an earlier scenario of this process

        standalone::SetupOptions options;
        options.zoneLevel = 3;  // the pass lines that tell when the engine is done
        options.globalLevel = 2;
        options.overrideDestination = true;
        options.destination = standalone::TraceSettings::NONE;
        std::string error;
        standalone::SetupHost setup;
        if (!setup.Open(setupCopy, options, error)) return Fail(error);
        m_setup = &setup;
        const bool ok = Body(setup);
        // The engine is stopped before the listeners are taken away and m_recorder is cleared: the
        // trace listener uses m_recorder without checking it, and the engine may still write lines
        // while it stops.
        DiagnosticsManager::Instance().Stop();
        setup.SetTraceListener(nullptr);
        setup.SetEventListener(nullptr);
        setup.Close();
        m_setup = nullptr;
        m_recorder = nullptr;
        m_result.instrumentMs = m_clock->Elapsed();
        return ok;
    }

private:
    // Returns false so that callers can return its result directly. A later error replaces an
    // earlier one: in Body, a start that failed hides the message of the timeline.
    bool Fail(const std::string& error)
    {
        m_result.error = error;
        return false;
    }

    bool Body(standalone::SetupHost& setup)
    {
        // The configuration the engine loads is a copy of its own, so that saves never reach a file
        // outside the scratch folder.
        const std::string original = ConfigurationPath(setup);
        std::string text = m_scenario.configuration;
        // The setup's own file is read only when the scenario brings no configuration.
        if (!m_scenario.hasConfiguration && (original.empty() || !ReadFile(original, text)))
            return Fail("the setup's configuration file cannot be read: " + original);
        m_configuration = m_scratch.Path() + "/configuration.xml";
        if (!WriteFile(m_configuration, text)) return Fail("cannot write " + m_configuration);
        std::string error;
        if (!SetRegistry("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant", "VTL configuration file", false, false, 0,
                         m_configuration, error))
            return Fail(error);

        // These run before the listeners are set and without settling in between, as the engine
        // has not been started yet.
        for (const ScenarioAction& a : m_scenario.given)
            if (!Apply(a)) return false;

        // Both listeners capture this object and are called from outside it, so Go removes them
        // before it clears m_recorder.
        setup.SetTraceListener([this](const std::string&, const std::string& line) { m_recorder->Trace(line); });
        setup.SetEventListener([this](const standalone::SetupEvent& e) {
            if (e.kind == standalone::SetupEvent::REPAIR) m_recorder->Repair(e.file);
        });

        // Start runs on a thread of its own: a configuration that does not load makes it wait between
        // attempts on the clock, which only this thread moves.
        m_recorder->ExpectLoad(PeriodicItems(text));
        // Taken before the thread exists. If the new thread took it, Timeline could find the clock
        // settled before Start had begun.
        m_clock->Hold(kStartHold);
        std::atomic<bool> started{false};
        std::thread starter([&] {
            // From here on, Start waiting on the clock counts as settled, so time can move to the
            // end of its wait.
            m_clock->Attach(kStartHold, std::this_thread::get_id());
            started = DiagnosticsManager::Instance().Start();
            m_clock->MarkIdle();
            // Comes after `started` is set, so whoever finds the hold gone reads Start's final
            // result. Timeline depends on this order.
            m_clock->Release(kStartHold);
        });
        const bool ran = Timeline(started);
        // A start still waiting between load attempts (the scenario ended first) is let finish.
        // Start's waits are bounded, so moving time on ends it even when the engine did not settle.
        std::string busy;
        while (m_clock->Held(kStartHold)) {
            // After a timeline that failed, the limit drops from 20000 ms to 10 ms of real time,
            // so that winding down does not wait the full limit at every stop. When settling
            // fails, time is pushed on regardless, by at most 500 ms a turn.
            if (!m_clock->AdvanceToNextDeadline(ran ? kSettleMs : 10, busy)) m_clock->ForceForward(500);
            // Gives the starting thread real time to react to the new simulated time before it is
            // moved again.
            if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The thread uses `started` by reference, so it must end before this function returns.
        starter.join();
        if (!started) return Fail("the engine did not start (it needs the English catalog and the current one)");
        return ran;
    }

    // Walks the steps and returns false at the first action that cannot be carried out or that the
    // engine does not settle after. Expectations that do not hold are only recorded, and the walk
    // goes on.
    bool Timeline(const std::atomic<bool>& started)
    {
        std::string busy;
        if (!m_clock->Settle(kSettleMs, busy)) return Fail("the engine did not settle after its start: " + busy);
        // With the hold gone, Start has returned. While it is still held, Start is waiting between
        // load attempts and the steps go on, so a scenario can act during those waits.
        if (!m_clock->Held(kStartHold) && !started.load()) return false;  // reported by the caller
        for (const ScenarioStep& step : m_scenario.steps) {
            // A step at the same instant as the one before does not move time; the engine is
            // settled all the same.
            if (!m_clock->AdvanceTo(step.at, kSettleMs, busy))
                return Fail(Format("the engine did not settle on the way to %s: ", DurationText(step.at).c_str()) + busy);
            for (const ScenarioAction& a : step.actions) {
                if (!Apply(a)) return false;
                // Without this, an EXPECT could compare before the engine had finished with the
                // action ahead of it.
                if (!m_clock->Settle(kSettleMs, busy))
                    return Fail(Format("the engine did not settle at %s: ", DurationText(step.at).c_str()) + busy);
            }
        }
        return true;
    }

    // Finds out how a load of this text will end, for Recorder::ExpectLoad: true when the
    // configuration is valid and has at least one periodic item. Text that is invalid or cannot be
    // written gives false, and the load then ends with a published state or a failure line.
    bool PeriodicItems(const std::string& text)
    {
        // Beside the watched configuration its writes would only be noise for the engine's watcher.
        const std::string folder = m_scratch.Path() + "/probe";
        std::error_code ec;
        fs::create_directories(platform::PathFromUtf8(folder), ec);
        const std::string probe = folder + "/configuration.xml";
        if (!WriteFile(probe, text)) return false;
        // Lines traced by the check on this thread would otherwise land in a failure's trace, or
        // be taken for those of a load that is open.
        m_recorder->Mute(true);
        const ConfigReport report = CheckConfiguration(probe);
        m_recorder->Mute(false);
        return report.valid && report.periodic > 0;
    }

    // Carries out one action without waiting for its effect; Timeline settles afterwards. A false
    // return comes with the error already stored in the result.
    bool Apply(const ScenarioAction& a)
    {
        standalone::StandaloneHost& host = m_setup->Host();
        std::string error;
        switch (a.kind) {
        case ScenarioAction::PROPERTY:
            if (a.remove) host.RemoveProperty(a.name);
            else host.SetProperty(a.name, a.number);
            return true;
        case ScenarioAction::REGISTRY:
            if (!SetRegistry(a.key, a.name, a.remove, a.isNumber, a.number, a.text, error)) return StepFail(a, error);
            return true;
        case ScenarioAction::TARGET:
            if (a.remove) host.RemoveTargetEntry(a.name);
            else host.SetTargetEntry(a.name, a.text);
            return true;
        case ScenarioAction::FILE_CONTENT:
        case ScenarioAction::FILE_AGE: {
            // The path is joined to the scratch copy of the setup, not to the folder the scenario
            // names.
            const std::string path = m_scratch.Path() + "/setup/" + a.name;
            std::string text = a.text;
            if (a.kind == ScenarioAction::FILE_AGE) {
                if (!ReadFile(path, text)) return StepFail(a, "cannot read " + a.name + " of the setup");
                // The age counts from simulated time: `number` 3, one hour into the run, dates the
                // record 71 hours before the start.
                text = Aged(text, m_clock->Now(), static_cast<long>(a.number));
            }
            if (!WriteFile(path, text)) return StepFail(a, "cannot write " + a.name + " of the setup");
            return true;
        }
        case ScenarioAction::ION_MODE:
            host.SetIonMode(InstrumentIonModeFromWord(a.text).Get());
            return true;
        case ScenarioAction::DUAL_ION_MODE:
            host.SetMultipleIonMode(a.text == "NONE" ? NO_DUAL_MODE : MultipleIonModeFromWord(a.text).Get());
            return true;
        case ScenarioAction::NANO_FLOW:
            host.SetNanoFlow(a.flag);
            return true;
        case ScenarioAction::INSTRUMENT_TYPE:
            if (!SetRegistry("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\InstrumentControl", "InstrumentType", false, false, 0,
                             a.text, error))
                return StepFail(a, error);
            ResetInstrumentTypeCaches();  // the engine keeps the type it read; a new instrument is a new start
            return true;
        case ScenarioAction::SCAN:
            host.StartScan();
            host.FlushAcquisition();
            return true;
        case ScenarioAction::SAVE_CONFIGURATION:
            // The hold must be open before the file changes. Otherwise the engine could notice the
            // save and finish loading first, and a hold opened after that would find no ending
            // line to release it.
            m_recorder->ExpectLoad(PeriodicItems(a.text));
            if (!WriteFile(m_configuration, a.text)) return StepFail(a, "cannot write the configuration");
            return true;
        case ScenarioAction::REPAIR:
            DiagnosticsManager::Instance().AutoRepair();
            return true;
        case ScenarioAction::EXPECT:
            // A mismatch does not fail the action, so one run reports the failures of all the
            // expectations it reaches.
            Expect(a);
            return true;
        }
        return true;
    }

    // Puts the action's place in the scenario file before the message, in the "path:line:column:
    // message" form that LoadScenario uses.
    bool StepFail(const ScenarioAction& a, const std::string& error)
    {
        return Fail(Format("%s:%lu:%lu: ", m_scenario.file.c_str(), a.place.line, a.place.column) + error);
    }

    void Expect(const ScenarioAction& a)
    {
        standalone::StandaloneHost& host = m_setup->Host();
        // Taken once, so all expectations of this action see the same events. Events that none of
        // them asks about are dropped as well: an alarm that is not checked here will not show up
        // in the next EXPECT.
        const Recorder::Since since = m_recorder->Take();
        for (const Expectation& e : a.expectations) {
            ++m_result.expectations;
            std::string what, expected, happened;
            bool ok = true;
            switch (e.kind) {
            case Expectation::READINESS: {
                int ready = 0;
                what = "readiness";
                expected = e.text;
                // A status that cannot be read counts as NOT_READY, the same as a value other than
                // 1.
                happened = host.StatusInt(kStatusHealthy, ready) && ready == 1 ? "READY" : "NOT_READY";
                ok = expected == happened;
                break;
            }
            case Expectation::LED:
                what = "LED code";
                expected = LedText(e.number);
                // Before the first state is published even an expected 0 fails, since "0 (off)"
                // differs from this text.
                happened = since.hasState ? LedText(since.led) : "no state published yet";
                ok = expected == happened;
                break;
            case Expectation::FAILING:
                what = "failing item";
                expected = e.text.empty() ? "none" : e.text;
                happened = DiagnosticsManager::Instance().GetCurrentTranslationId();
                // Both sides write an empty id as "none", so expecting no failing item compares
                // equal.
                if (happened.empty()) happened = "none";
                ok = expected == happened;
                break;
            case Expectation::STATUS: {
                what = Format("status %d", e.id);
                expected = e.text;
                int n = 0;
                std::string s;
                // Numbers are compared as text too. As the missing value becomes "not written", a
                // scenario can expect exactly that.
                if (IsTextStatus(e.id)) happened = host.StatusString(e.id, s) ? OneLine(s) : "not written";
                else happened = host.StatusInt(e.id, n) ? std::to_string(n) : "not written";
                ok = Matches(OneLine(expected), happened);
                break;
            }
            case Expectation::LOG:
            case Expectation::ALARMS:
            case Expectation::REPAIRS: {
                const std::vector<std::string>& lines =
                    e.kind == Expectation::LOG ? since.log : (e.kind == Expectation::ALARMS ? since.alarms : since.repairs);
                what = e.kind == Expectation::LOG ? "log lines" : (e.kind == Expectation::ALARMS ? "Telvo alarms" : "repairs");
                what += " since the last expectation";
                expected = ListText(e.list);
                happened = ListText(lines);
                // Compares the lists themselves and not the texts made for the report, so that
                // entries ending in '*' work as patterns.
                ok = ListsMatch(e.list, lines);
                break;
            }
            case Expectation::FLUIDICS:
                what = "fluidics requests since the last expectation";
                expected = std::to_string(e.number);
                happened = std::to_string(since.fluidics);
                ok = e.number == since.fluidics;
                break;
            }
            if (ok) continue;
            ScenarioFailure f;
            f.place = e.place;
            f.at = m_clock->Elapsed();
            f.what = what;
            f.expected = expected;
            f.happened = happened;
            // Failures of the same EXPECT carry the same trace, at most the last 60 lines before
            // it.
            f.trace = since.trace;
            m_result.failures.push_back(f);
        }
    }

    // The scenario and the result belong to the caller and must outlive this object.
    const Scenario& m_scenario;
    ScenarioResult& m_result;
    Scratch m_scratch;
    // Made in Go, once the start time is known.
    std::unique_ptr<ScenarioClock> m_clock;
    // Points to a local of Go; null before it is made and after the engine has stopped. m_setup
    // follows the same rule.
    Recorder* m_recorder = nullptr;
    standalone::SetupHost* m_setup = nullptr;
    // The copy in the scratch folder that the registry value names. SAVE_CONFIGURATION overwrites
    // this file, and the engine's reaction to that is the load the recorder waits for.
    std::string m_configuration;
};

}  // namespace

// Does not throw for a scenario that fails: the reason is in `error` when the run could not be
// completed, and in `failures` when expectations did not hold.
ScenarioResult RunScenario(const Scenario& scenario)
{
    ScenarioResult result;
    result.file = scenario.file;
    // A steady clock, so setting the computer's time during the run does not distort realMs. The
    // removal of the scratch folder comes after the measurement.
    const auto begin = std::chrono::steady_clock::now();
    Run run(scenario, result);
    const bool ran = run.Go();
    result.realMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    // Both parts are needed: mismatches leave `ran` true, and a run broken off early may have no
    // failures recorded.
    result.passed = ran && result.failures.empty();
    return result;
}

}  // namespace cli
}  // namespace VTL
