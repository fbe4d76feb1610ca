#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "checks/registry_edit.h"
#include "platform/memory/simulated_clock.h"
#include "registry_store/hive.h"

namespace VTL {
namespace bench {

namespace fs = std::filesystem;

bool TakeSmokeFlag(int& argc, char** argv)
{
    bool smoke = false;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--smoke")
            smoke = true;
        else
            argv[out++] = argv[i];
    }
    argc = out;
    return smoke;
}

namespace {

// The console output, noting whether any run reported an error.
class ErrorNotingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred) failed = true;
        ConsoleReporter::ReportRuns(runs);
    }
    bool failed = false;
};

}  // namespace

int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ErrorNotingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed ? 1 : 0;
}

ScratchDir::ScratchDir()
{
    std::random_device random;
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
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

std::string TargetEntryName(const std::string& tag, int n) { return tag + "_" + std::to_string(n); }

namespace {

std::string Period(double seconds)
{
    std::ostringstream out;
    out << seconds;
    return out.str();
}

void AppendItem(std::string& out, const ConfigOptions& options, int n)
{
    const std::string number = std::to_string(n);
    out += "  <item translation_id=\"tBench" + number + "\" repairfn=\"FIX_BENCH_" + number + "\" period=\"" +
           Period(options.periodSeconds) + "\" log_description=\"Error\" led_indicator=\"LED_SYSTEM_FAIL\">\n";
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

void SeedValues(standalone::StandaloneHost& host, const ConfigOptions& options)
{
    std::map<std::string, std::string> entries;
    for (int n = 1; n <= options.items; ++n)
        entries[std::string(kTargetGroup) + ":" + TargetEntryName(options.tag, n)] = "42";
    host.ReplaceTargetEntries(entries);
    if (options.shape != ItemShape::kRuleTree) return;
    CRegistryEdit key;
    if (!key.Open(platform::HKEY_LOCAL_MACHINE, kRegistryKey, 0x2001F))
        throw std::runtime_error("the benchmark's registry key cannot be opened");
    for (int n = 1; n <= options.items; ++n) key.WriteValue("value" + std::to_string(n), "1");
}

void WriteFileInPlace(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFileByRename(const std::string& path, const std::string& contents)
{
    const std::string temporary = path + ".saving";
    WriteFileInPlace(temporary, contents);
    fs::rename(temporary, path);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool CountingTargetRegistry::GetEntry(const std::string& key, std::string& value) const
{
    m_reads.fetch_add(1, std::memory_order_relaxed);
    const std::string::size_type colon = key.find(':');
    const std::string::size_type underscore = key.find('_', colon == std::string::npos ? 0 : colon + 1);
    if (colon != std::string::npos && underscore != std::string::npos) {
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
    return m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_lastTag == tag; });
}

Engine::Engine(bool simulatedClock) : hive(platform::CreateMemoryHive())
{
    m_scopedRegistry.reset(new platform::ScopedOverlay(platform::SystemEnvSettings().WithRegistry(*hive)));
    if (simulatedClock) {
        clock.reset(new platform::SimulatedClock(100000));
        m_scopedClock.reset(new platform::ScopedOverlay(platform::SystemEnvSettings().WithClock(*clock)));
    }
    host.Install();
    host.SetTraceLevels(0, 0);
    host.SetCaptureTrace(false);
    host.SetText("English", "tInvalidConfigurationFile", {"Invalid configuration file", "Check the file", ""});
    host.SetText("English", "tTrevoltInitialising", {"Initialising", "", ""});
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
    if (!key.Open(platform::HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevant", 0x2001F) ||
        !key.WriteValue("VTL configuration file", path.c_str()))
        throw std::runtime_error("the configuration location cannot be written");
}

void Engine::AwaitWorkerIdle()
{
    if (!clock->AwaitWaiters(1, 60000)) throw std::runtime_error("the periodic worker does not wait");
}

bool Engine::AdvanceAndAwaitPass(std::uint32_t ms, int wakeMs)
{
    const std::uint64_t before = clock->Wakeups();
    clock->Advance(ms);
    // A worker that the step made due wakes within microseconds; one that it did not keeps waiting.
    // Spinning rather than blocking keeps the hand-over out of the measured time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wakeMs);
    while (clock->Wakeups() == before) {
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
