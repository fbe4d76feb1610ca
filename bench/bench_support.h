// Shared pieces of the benchmark programs: the sampling of a figure against its floor, scratch folders,
// generated configurations, and an engine on the standalone host, ready to start on a configuration file.
//
// The benchmarks measure the engine as a host runs it; nothing here changes what the engine does. Each
// program prints its samples as JSON lines on standard output, one per round:
//   {"figure": "...", "size": N, "engine_ns": ..., "floor_ns": ...}   a figure against its floor
//   {"figure": "...", "size": N, "<name>": ...}                        a measured value or count
// and scripts/bench.sh turns them into the table. Single-threaded use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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

// A program's command line:
//   --smoke      only show that the program works (the ctest test): small sizes, one short round
//   --rounds N   rounds of each figure (default 7)
//   --size N     a size to measure (repeatable); none: the program's own sizes
//   --only NAME  only the figure NAME
struct BenchArgs {
    bool smoke = false;
    int rounds = 7;
    std::vector<int> sizes;
    std::string only;
    std::vector<std::string> rest;  // what a program reads itself
    bool Wants(const std::string& figure) const { return only.empty() || only == figure; }
    // The sizes asked for, else `normal` (or `smoke` in a smoke run).
    std::vector<int> Sizes(std::vector<int> normal, std::vector<int> smoke) const;
};
BenchArgs ParseBenchArgs(int argc, char** argv);

// Prints one sample line with the given fields.
void Emit(const std::string& figure, long long size, std::initializer_list<std::pair<const char*, double>> fields);

// One call of a measured side; answers the nanoseconds it measured. Most sides are Timed(fn); a side that
// must prepare something untimed in each call times its own part.
using Sample = std::function<double()>;
Sample Timed(std::function<void()> fn);
double NowNs();

// Samples a figure against its floor: after a warm-up call of each, every round runs the engine side and
// the floor in random order, each the same number of calls (so that a round of the slower one lasts
// about `targetMs`), and prints the nanoseconds per call of both. Throws when a side throws.
void SamplePaired(const BenchArgs& args, const std::string& figure, long long size, const Sample& engine,
                  const Sample& floor, double targetMs = 40);
// The same for sides that need nothing untimed: each side's calls of a round are timed together, so
// that reading the clock costs neither side anything.
void SamplePairedCalls(const BenchArgs& args, const std::string& figure, long long size,
                       const std::function<void()>& engine, const std::function<void()>& floor,
                       double targetMs = 40);
// Samples one side alone (an absolute time): prints {"value_ns": ...} per round.
void SampleAlone(const BenchArgs& args, const std::string& figure, long long size, const Sample& engine,
                 double targetMs = 40);

// The number a text starts with, as std::strtod reads it, by the least work for a plain number: the
// text less a string value's terminating zeros, through the engine's own LeadingNumber (std::from_chars
// for a number whole, strtod for any other text). The floors' conversion.
double LeadingNumber(std::string_view text);

// Every heap block the C library holds for the program, mmapped ones included, after giving back what
// it can (mallinfo2: uordblks + hblkhd).
long long HeapInUse();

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

// An engine on the standalone host: a registry hive (in memory, or the file `hiveFile` as `vantrel run`
// opens it), tracing off (nothing captured), optionally a simulated clock. The
// manager is created last and destroyed first.
class Engine {
public:
    explicit Engine(bool simulatedClock, const std::string& hiveFile = std::string());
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
