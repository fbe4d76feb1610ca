// An idle engine: 100 items at 1 s, all passing, on a simulated clock moved through 10 s in steps of
// 10 ms. After every step the program gives the worker time to wake; the clock counts every return from
// a timed wait (SimulatedClock::Wakeups), and the passes are counted from the entries the items read.
//
// Figure (scripts/bench.sh): wakeups/idle_engine, counter wakeups_per_due_pass, exactly 1: the worker
// sleeps until the next item is due and never polls.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "platform/memory/simulated_clock.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

int g_items = 100;
int g_seconds = 10;

void BM_IdleEngine(benchmark::State& state)
{
    for (auto _ : state) {
        ScratchDir dir;
        Engine engine(true);
        ConfigOptions options;
        options.items = g_items;
        options.periodSeconds = 1.0;
        SeedValues(engine.host, options);
        CountingTargetRegistry counting(engine.host);
        SetTargetRegistryClient(&counting);
        const std::string path = dir.File("vtl.xml");
        WriteFileInPlace(path, GenerateConfig(options));
        engine.SetConfigLocation(path);
        if (!engine.Start()) {
            state.SkipWithError("the engine does not start");
            break;
        }
        engine.AwaitWorkerIdle();  // after the first pass, which runs at once
        const std::uint64_t wakeups0 = engine.clock->Wakeups();
        const std::uint64_t reads0 = counting.Reads();

        const std::uint32_t kStepMs = 10;
        for (std::uint32_t elapsed = 0; elapsed < static_cast<std::uint32_t>(g_seconds) * 1000; elapsed += kStepMs) {
            // A worker that polls wakes at steps that make no item due; 2 ms of real time is ample for it
            // to show, as a due worker wakes within microseconds.
            engine.AdvanceAndAwaitPass(kStepMs, 2);
        }
        const std::uint64_t wakeups = engine.clock->Wakeups() - wakeups0;
        const std::uint64_t reads = counting.Reads() - reads0;
        engine.Stop();
        SetTargetRegistryClient(&engine.host);

        const double passes = static_cast<double>(reads) / options.items;
        state.counters["wakeups"] = static_cast<double>(wakeups);
        state.counters["due_passes"] = passes;
        state.counters["wakeups_per_due_pass"] = passes > 0 ? static_cast<double>(wakeups) / passes : -1;
    }
}

}  // namespace

BENCHMARK(BM_IdleEngine)->Name("wakeups/idle_engine")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (TakeSmokeFlag(argc, argv)) g_seconds = 2;
    const int result = RunBenchmarks(argc, argv);
    return result;
}
