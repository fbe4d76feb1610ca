/*
 * Supports benchmark programs: it reads their options, times code, prints samples as JSON lines,
 * and builds the scratch folders, configurations and engines they measure. A measured side is a
 * Sample that reports its own nanoseconds; a warm-up call of it sets how many calls a round makes,
 * and the round's average goes to Emit. GenerateConfig and SeedValues must get the same
 * ConfigOptions, because the items read exactly the entries and values seeded. An Engine puts its
 * registry, clock and host in place before its manager exists, and takes the manager down first.
 */
#include "bench/bench_support.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "checks/registry_edit.h"
#include "common/decimal.h"
#include "platform/memory/simulated_clock.h"
#include "registry_store/hive.h"
#include "vantrel/health_codes.h"

namespace VTL {
namespace bench {

namespace fs = std::filesystem;

// Sizes given with --size win even in a smoke run; the smoke list only replaces the program's
// normal one.
std::vector<int> BenchArgs::Sizes(std::vector<int> normal, std::vector<int> smokeSizes) const
{
    if (!sizes.empty()) return sizes;
    return smoke ? smokeSizes : normal;
}

// An option that needs a value but comes last on the line fails its hasValue test and lands in
// `rest`, as any unknown argument does, so the caller decides whether to refuse it.
BenchArgs ParseBenchArgs(int argc, char** argv)
{
    BenchArgs args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--smoke") {
            args.smoke = true;
        } else if (a == "--rounds" && hasValue) {
            // atoi gives 0 for text that is no number, so the lower bound of 1 also covers that
            // case.
            args.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--size" && hasValue) {
            args.sizes.push_back(std::atoi(argv[++i]));
        } else if (a == "--only" && hasValue) {
            args.only = argv[++i];
        } else {
            args.rest.push_back(a);
        }
    }
    // Done after the loop so that --smoke wins over --rounds whichever comes first.
    if (args.smoke) args.rounds = 1;
    return args;
}

void Emit(const std::string& figure, long long size, std::initializer_list<std::pair<const char*, double>> fields)
{
    std::ostringstream line;
    // 17 significant digits are enough to bring a double back unchanged from its text.
    line.precision(17);
    line << "{\"figure\": \"" << figure << "\", \"size\": " << size;
    for (const auto& field : fields) line << ", \"" << field.first << "\": " << field.second;
    // The line is put together in full and flushed at once, so a sample is out before the next one
    // is measured. Names are written unescaped and must therefore hold no quotes or backslashes.
    line << "}\n";
    std::cout << line.str() << std::flush;
}

double NowNs()
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Sample Timed(std::function<void()> fn)
{
    // The function is copied into the Sample, so the Sample may outlive the caller's `fn`;
    // whatever `fn` itself holds by reference must still live when the Sample runs.
    return [fn] {
        const double start = NowNs();
        fn();
        return NowNs() - start;
    };
}

namespace {

// Adds up what the side reports rather than timing the loop, so a side's untimed preparation stays
// out of the average.
double PerCall(const Sample& side, long calls)
{
    double ns = 0;
    for (long i = 0; i < calls; ++i) ns += side();
    return ns / static_cast<double>(calls);
}

// How many calls fill the target time: at 2,000 ns a call and 40 ms, 40e6 / 2,000 = 20,000 calls.
// Taking at least 1 ns per call avoids a division by zero, and the result is held between 1 and
// 1e8.
long CallsFor(double nsPerCall, double targetMs)
{
    const double calls = targetMs * 1e6 / std::max(nsPerCall, 1.0);
    return static_cast<long>(std::max(1.0, std::min(calls, 1e8)));
}

}  // namespace

void SamplePaired(const BenchArgs& args, const std::string& figure, long long size, const Sample& engine,
                  const Sample& floor, double targetMs)
{
    if (args.smoke) targetMs = 1;
    const double warmEngine = engine();
    const double warmFloor = floor();
    // The slower side sets the count for both, so the faster one finishes its part of the round
    // early.
    const long calls = CallsFor(std::max(warmEngine, warmFloor), targetMs);
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < args.rounds; ++round) {
        double e = 0, f = 0;
        // A coin toss per round keeps effects of going first, such as a warmed cache, from always
        // favouring the same side.
        if (random() & 1) {
            e = PerCall(engine, calls);
            f = PerCall(floor, calls);
        } else {
            f = PerCall(floor, calls);
            e = PerCall(engine, calls);
        }
        Emit(figure, size, {{"engine_ns", e}, {"floor_ns", f}, {"calls", static_cast<double>(calls)}});
    }
}

void SamplePairedCalls(const BenchArgs& args, const std::string& figure, long long size,
                       const std::function<void()>& engine, const std::function<void()>& floor, double targetMs)
{
    // One batch of calls is one call of a side, so SamplePaired's rounds time whole batches.
    const long batch = CallsFor(std::max(Timed(engine)(), Timed(floor)()), 1.0);
    auto batched = [batch](const std::function<void()>& side) {
        // `side` is held by reference; it refers to the parameters `engine` and `floor`, which
        // outlive both batched Samples.
        return Timed([batch, &side] {
            for (long i = 0; i < batch; ++i) side();
        });
    };
    const Sample e = batched(engine), f = batched(floor);
    SamplePaired(args, figure, size, [&] { return e() / static_cast<double>(batch); },
                 [&] { return f() / static_cast<double>(batch); }, args.smoke ? 1 : targetMs);
}

void SampleAlone(const BenchArgs& args, const std::string& figure, long long size, const Sample& engine,
                 double targetMs)
{
    if (args.smoke) targetMs = 1;
    const long calls = CallsFor(engine(), targetMs);
    for (int round = 0; round < args.rounds; ++round)
        Emit(figure, size, {{"value_ns", PerCall(engine, calls)}, {"calls", static_cast<double>(calls)}});
}

double LeadingNumber(std::string_view text)
{
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    // The qualifier is needed: without it the call would find this function again and recurse
    // without end.
    return VTL::LeadingNumber(text);
}

long long HeapInUse()
{
    malloc_trim(0);
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

ScratchDir::ScratchDir()
{
    std::random_device random;
    // create_directory answers false for a name already taken, and through `ec` also for an error,
    // so both lead to another random name, up to 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("vantrel-bench-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            m_path = candidate.string();
            return;
        }
    }
    throw std::runtime_error("no scratch folder could be made");
}

ScratchDir::~ScratchDir()
{
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the program.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string TargetEntryName(const std::string& tag, int n) { return tag + "_" + std::to_string(n); }

namespace {

std::string Period(double seconds)
{
    // Stream formatting gives the short form, 1.0 as "1" and 0.5 as "0.5", where std::to_string
    // would write six decimals.
    std::ostringstream out;
    out << seconds;
    return out.str();
}

void AppendItem(std::string& out, const ConfigOptions& options, int n)
{
    const std::string number = std::to_string(n);
    out += "  <item translation_id=\"tBench" + number + "\" repairfn=\"FIX_BENCH_" + number + "\" period=\"" +
           Period(options.periodSeconds) + "\" log_description=\"Error\" led_indicator=\"LED_SYSTEM_FAIL\">\n";
    // SeedValues sets this entry to 42, which meets the limit of 100.
    const std::string target = "<target_registry_check group=\"" + std::string(kTargetGroup) + "\" name=\"" +
                               TargetEntryName(options.tag, n) +
                               "\"><test type=\"numeric\" logic=\"le\">100</test></target_registry_check>\n";
    if (options.shape == ItemShape::kTargetCheck) {
        out += "    <rule>\n      " + target + "    </rule>\n";
    } else {
        out += "    <rule logic=\"AND\">\n";
        out += "      <rule logic=\"OR\" allowed_failures=\"2\">\n        " + target + "      </rule>\n";
        out += "      <registry_check parentkey=\"HKEY_LOCAL_MACHINE\" key=\"" + std::string(kRegistryKey) +
               "\" name=\"value" + number + "\"><test type=\"numeric\" logic=\"ge\">0</test></registry_check>\n";
        out += "      <resource_check type=\"PATHACCESS\" path=\"/tmp\"><test type=\"existance\"/></resource_check>\n";
        out += "    </rule>\n";
    }
    out += "  </item>\n";
}

}  // namespace

std::string GenerateConfig(const ConfigOptions& options)
{
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vantrel>\n";
    for (int n = 1; n <= options.items; ++n) AppendItem(out, options, n);
    out += "</vantrel>\n";
    return out;
}

// Numbers items from 1 as GenerateConfig does, giving keys such as "Bench:v1_1" for tag "v1". The
// target entries are set for both shapes; only kRuleTree goes on to the registry.
void SeedValues(standalone::StandaloneHost& host, const ConfigOptions& options)
{
    std::map<std::string, std::string> entries;
    for (int n = 1; n <= options.items; ++n)
        entries[std::string(kTargetGroup) + ":" + TargetEntryName(options.tag, n)] = "42";
    host.ReplaceTargetEntries(entries);
    if (options.shape != ItemShape::kRuleTree) return;
    // One batch, so that a hive file takes them in one transaction.
    std::vector<platform::RegistryChange> changes(1);
    // The key's creation stands first in the batch, ahead of the values that go below it.
    changes[0].kind = platform::RegistryChange::kCreateKey;
    changes[0].path = std::string("HKEY_LOCAL_MACHINE\\") + kRegistryKey;
    for (int n = 1; n <= options.items; ++n) {
        platform::RegistryChange change;
        change.kind = platform::RegistryChange::kSetValue;
        change.path = std::string("HKEY_LOCAL_MACHINE\\") + kRegistryKey;
        change.name = "value" + std::to_string(n);
        change.type = platform::kRegSz;
        // The character '1' and its terminating zero: the number is stored as string data.
        change.data = {'1', 0};
        changes.push_back(change);
    }
    if (platform::GetEnv().GetRegistry().ApplyChanges(changes) != platform::kErrorSuccess)
        throw std::runtime_error("the benchmark's registry values cannot be written");
}

void WriteFileInPlace(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // Closing before the test matters, since buffered bytes may reach the file only now and a
    // failed write would otherwise go unnoticed.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFileByRename(const std::string& path, const std::string& contents)
{
    const std::string temporary = path + ".saving";
    // The temporary file is complete and closed before the rename, so a reader of `path` finds the
    // old contents or the new, not a part. Being in the same folder, it needs no move across file
    // systems.
    WriteFileInPlace(temporary, contents);
    fs::rename(temporary, path);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool CountingTargetRegistry::GetEntry(const std::string& key, std::string& value) const
{
    // Relaxed order is enough for a plain count that publishes no other data.
    m_reads.fetch_add(1, std::memory_order_relaxed);
    const std::string::size_type colon = key.find(':');
    const std::string::size_type underscore = key.find('_', colon == std::string::npos ? 0 : colon + 1);
    if (colon != std::string::npos && underscore != std::string::npos) {
        // The tag lies between the colon and the first underscore after it: in "Bench:v1_12" these
        // are at 5 and 8, which gives "v1". A tag must therefore hold no underscore itself. Keys
        // without both marks are counted but leave the last tag alone.
        const std::string tag = key.substr(colon + 1, underscore - colon - 1);
        std::lock_guard<std::mutex> g(m_mutex);
        if (tag != m_lastTag) {
            m_lastTag = tag;
            ++m_tagSerial;
            m_cv.notify_all();
        }
    }
    return m_inner.GetEntry(key, value);
}

bool CountingTargetRegistry::AwaitTag(const std::string& tag, int ms)
{
    std::unique_lock<std::mutex> g(m_mutex);
    // The condition is tested under the mutex GetEntry holds while it changes the tag, so a change
    // cannot slip in between the test and the wait. Answers false when the time runs out first.
    return m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_lastTag == tag; });
}

Engine::Engine(bool simulatedClock, const std::string& hiveFile)
{
    if (hiveFile.empty()) {
        hive = platform::CreateMemoryHive();
    } else {
        std::string error;
        hive = platform::OpenHiveFile(hiveFile, false, &error);
        if (!hive) throw std::runtime_error("the hive file cannot be opened: " + error);
    }
    m_scopedRegistry.reset(new platform::ScopedOverlay(platform::SystemEnvSettings().WithRegistry(*hive)));
    if (simulatedClock) {
        clock.reset(new platform::SimulatedClock(100000));
        m_scopedClock.reset(new platform::ScopedOverlay(platform::SystemEnvSettings().WithClock(*clock)));
    }
    host.Install();
    host.SetTraceLevels(0, 0);
    host.SetCaptureTrace(false);
    host.SetText("English", kInvalidConfigurationTranslationId, {"Invalid configuration file", "Check the file", ""});
    host.SetText("English", kInitialisingTranslationId, {"Initialising", "", ""});
    // Created only now, so that it finds the registry, the clock, the host and its texts already
    // set.
    manager.reset(new DiagnosticsManager);
}

Engine::~Engine()
{
    manager.reset();  // every engine thread ends before the host, the registry and the clock go
    host.Uninstall();
}

void Engine::SetConfigLocation(const std::string& path)
{
    CRegistryEdit key;
    // The value is written only if the key opened; either failure throws. Call this before Start,
    // which reads the location.
    if (!key.Open(platform::kRootLocalMachine, "SOFTWARE\\Brevant", 0x2001F) ||
        !key.WriteValue("VTL configuration file", path.c_str()))
        throw std::runtime_error("the configuration location cannot be written");
}

void Engine::AwaitWorkerIdle()
{
    // `clock` is null unless the Engine was built with a simulated clock, so that is required here
    // and in AdvanceAndAwaitPass.
    if (!clock->AwaitWaiters(1, 60000)) throw std::runtime_error("the periodic worker does not wait");
}

bool Engine::AdvanceAndAwaitPass(std::uint32_t ms, int wakeMs)
{
    // Read before the clock moves: taken afterwards, the count could already include the wake-up,
    // and the loop below would wait for one that never comes.
    const std::uint64_t before = clock->Wakeups();
    clock->Advance(ms);
    // A worker that the step made due wakes within microseconds; one that it did not keeps waiting.
    // Spinning rather than blocking keeps the hand-over out of the measured time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wakeMs);
    while (clock->Wakeups() == before) {
        // False means only that no worker woke in time; a pass that starts but does not end throws
        // instead.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    // Waking and counting happen together, so once the count moved the worker is back when it waits.
    const auto passDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (clock->Waiters() == 0) {
        if (std::chrono::steady_clock::now() > passDeadline) throw std::runtime_error("the pass does not end");
        std::this_thread::yield();
    }
    return true;
}

}  // namespace bench
}  // namespace VTL
