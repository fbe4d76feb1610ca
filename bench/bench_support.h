// Shared pieces of the benchmark programs: scratch folders, generated configurations, and an engine on the
// standalone host with an in-memory registry, ready to start on a configuration file.
//
// The benchmarks measure the engine as a host runs it; nothing here changes what the engine does. Each
// program measures a figure and, in the same run, the baseline it is compared with (scripts/bench.sh).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/services.h"
#include "host/standalone/standalone_host.h"
#include "platform/clock.h"
#include "platform/overlay_env.h"
#include "platform/registry.h"
#include "vantrel/diagnostics_manager.h"
#include "platform/memory/simulated_clock.h"

namespace VTL {
namespace bench {

// Removes "--smoke" from the arguments and answers whether it was there. A smoke run (the ctest test)
// only shows that a program works: small sizes, few repetitions, no goal judged.
bool TakeSmokeFlag(int& argc, char** argv);

// Initializes Google Benchmark with the arguments, runs the benchmarks they select and shuts it down.
// 1 when an argument is not understood or a benchmark reported an error, so that a smoke run fails then.
int RunBenchmarks(int argc, char** argv);

// A fresh folder below the system's temporary folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// The shapes of generated items.
enum class ItemShape {
    // A root rule holding a sub-rule (with a target-registry check) and a registry check and a resource
    // check, each with its test: the load and memory figures.
    kRuleTree,
    // One rule with one target-registry check and a numeric test: the pass figures.
    kTargetCheck,
};

struct ConfigOptions {
    int items = 100;
    ItemShape shape = ItemShape::kTargetCheck;
    double periodSeconds = 1.0;
    // Part of every target-registry entry name the items read ("<tag>_<n>"), so a test can tell which
    // configuration is active from the entries read.
    std::string tag = "v1";
};

// The target-registry group every generated check reads.
constexpr char kTargetGroup[] = "Bench";
// The registry key and value prefix of the generated registry checks (below HKEY_LOCAL_MACHINE).
constexpr char kRegistryKey[] = "SOFTWARE\\Brevant\\Bench";

// The configuration file's text.
std::string GenerateConfig(const ConfigOptions& options);
// The target-registry entry (without group) that item `n` (1-based) reads.
std::string TargetEntryName(const std::string& tag, int n);
// Sets the entries every item of `options` reads to a passing value, and the registry values of kRuleTree.
void SeedValues(standalone::StandaloneHost& host, const ConfigOptions& options);

void WriteFileInPlace(const std::string& path, const std::string& contents);
// Writes a temporary file beside `path` and renames it into place, as editors save.
void WriteFileByRename(const std::string& path, const std::string& contents);
std::string ReadWholeFile(const std::string& path);

// Passes every read to the installed host and counts the reads per configuration tag; a waiter can block
// until an entry of a given tag has been read.
class CountingTargetRegistry : public CTargetRegistryClient {
public:
    explicit CountingTargetRegistry(CTargetRegistryClient& inner) : m_inner(inner) {}
    bool GetEntry(const std::string& key, std::string& value) const override;
    std::uint64_t Reads() const { return m_reads.load(); }
    // Blocks until an entry named "<group>:<tag>_..." was read after this call began, at most `ms`.
    bool AwaitTag(const std::string& tag, int ms);

private:
    CTargetRegistryClient& m_inner;
    mutable std::atomic<std::uint64_t> m_reads{0};
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cv;
    mutable std::string m_lastTag;
    mutable std::uint64_t m_tagSerial = 0;
};

// An engine on the standalone host: in-memory registry hive, tracing off (nothing captured), optionally
// a simulated clock. The manager is created last and destroyed first.
class Engine {
public:
    explicit Engine(bool simulatedClock);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Points the registry at `path` (the configuration file's location).
    void SetConfigLocation(const std::string& path);
    bool Start() { return manager->Start(); }
    void Stop() { manager->Stop(); }

    // With a simulated clock: waits until the worker waits for its next pass.
    void AwaitWorkerIdle();
    // With a simulated clock: moves the clock by `ms` and, when that makes the worker wake within
    // `wakeMs` of real time, waits until it waits again (its pass has ended). True when it woke.
    bool AdvanceAndAwaitPass(std::uint32_t ms, int wakeMs = 5000);

    standalone::StandaloneHost host;
    std::unique_ptr<platform::Registry> hive;
    std::unique_ptr<platform::SimulatedClock> clock;
    std::unique_ptr<DiagnosticsManager> manager;

private:
    std::unique_ptr<platform::ScopedOverlay> m_scopedRegistry;
    std::unique_ptr<platform::ScopedOverlay> m_scopedClock;
};

}  // namespace bench
}  // namespace VTL
