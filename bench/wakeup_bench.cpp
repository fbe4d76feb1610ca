// An idle engine: 100 items at 1 s, all passing, on a simulated clock moved through 10 s in steps of
// 10 ms. After every step the program gives the worker time to wake; the clock counts every return from
// a timed wait (SimulatedClock::Wakeups), and the passes are counted from the entries the items read.
//
// Figure: wakeups, with wakeups_per_due_pass exactly 1: the worker sleeps until the next item is due and
// never polls.
#include <chrono>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/bench_support.h"
#include "platform/memory/simulated_clock.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

int g_items = 100;
int g_seconds = 10;

void IdleEngine()
{
    {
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
        if (!engine.Start()) throw std::runtime_error("the engine does not start");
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
        Emit("wakeups", options.items,
             {{"wakeups", static_cast<double>(wakeups)},
              {"due_passes", passes},
              {"wakeups_per_due_pass", passes > 0 ? static_cast<double>(wakeups) / passes : -1}});
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchArgs args = ParseBenchArgs(argc, argv);
    if (args.smoke) g_seconds = 2;
    try {
        IdleEngine();
    } catch (const std::exception& e) {
        std::cerr << "wakeup_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
