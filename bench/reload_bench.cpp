// Saving the configuration file (100 items) until the new configuration is active, with the real
// configuration watcher on a real folder and the system clock. Each save writes a configuration whose
// items read target-registry entries of a new name; the new configuration is active when the first of
// them is read, which is its first pass, right after the reload. Two ways of saving: in place (truncate
// and write, as a plain save does) and by writing a temporary file and renaming it into place (as most
// editors do).
//
// Figure (scripts/bench.sh): counter median_ms of reload/save_in_place and reload/save_by_rename,
// at most 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

int g_saves = 21;

void Saves(benchmark::State& state, bool byRename)
{
    for (auto _ : state) {
        ScratchDir dir;
        Engine engine(false);
        ConfigOptions options;
        options.items = 100;
        options.periodSeconds = 1.0;
        // Entries for every configuration to come, so that no item of any of them fails.
        std::map<std::string, std::string> entries;
        for (int save = 0; save <= g_saves; ++save)
            for (int n = 1; n <= options.items; ++n)
                entries[std::string(kTargetGroup) + ":" + TargetEntryName("v" + std::to_string(save), n)] = "42";
        engine.host.ReplaceTargetEntries(entries);
        CountingTargetRegistry counting(engine.host);
        SetTargetRegistryClient(&counting);

        const std::string path = dir.File("vtl.xml");
        options.tag = "v0";
        WriteFileInPlace(path, GenerateConfig(options));
        engine.SetConfigLocation(path);
        if (!engine.Start() || !counting.AwaitTag("v0", 10000)) {
            state.SkipWithError("the engine does not start");
            SetTargetRegistryClient(&engine.host);
            break;
        }
        std::vector<double> ms;
        int missed = 0;
        for (int save = 1; save <= g_saves; ++save) {
            options.tag = "v" + std::to_string(save);
            const std::string text = GenerateConfig(options);
            // Saves come apart in time, as a person makes them; the watcher is waiting again by then.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto start = std::chrono::steady_clock::now();
            if (byRename)
                WriteFileByRename(path, text);
            else
                WriteFileInPlace(path, text);
            if (!counting.AwaitTag(options.tag, 5000)) {
                ++missed;
                continue;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        engine.Stop();
        SetTargetRegistryClient(&engine.host);

        std::sort(ms.begin(), ms.end());
        state.counters["saves"] = g_saves;
        state.counters["missed"] = missed;
        state.counters["median_ms"] = ms.empty() ? -1 : ms[ms.size() / 2];
        state.counters["max_ms"] = ms.empty() ? -1 : ms.back();
    }
}

void BM_SaveInPlace(benchmark::State& state) { Saves(state, false); }
void BM_SaveByRename(benchmark::State& state) { Saves(state, true); }

}  // namespace

BENCHMARK(BM_SaveInPlace)->Name("reload/save_in_place")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveByRename)->Name("reload/save_by_rename")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (TakeSmokeFlag(argc, argv)) g_saves = 3;
    const int result = RunBenchmarks(argc, argv);
    return result;
}
