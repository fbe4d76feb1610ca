// A periodic pass over 10,000 items, each one rule with one target-registry check against the in-memory
// host, driven through the real periodic worker on a simulated clock: every iteration moves the clock by
// the items' period and waits until the worker has applied all of them and waits again.
//
// Figures (scripts/bench.sh):
// - pass/engine_trace_off per check, against pass/bare_loop: the same entry lookups through the host and
//   the same test, in a plain loop;
// - pass/engine_trace_below (the engine's lines are below the host's level) against
//   pass/engine_trace_level3 (every line formatted and handed to a sink that discards it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

int g_items = 10000;

struct PassFixture {
    PassFixture() : engine(true)
    {
        options.items = g_items;
        options.shape = ItemShape::kTargetCheck;
        options.periodSeconds = 1.0;
        SeedValues(engine.host, options);
        const std::string path = dir.File("vtl.xml");
        WriteFileInPlace(path, GenerateConfig(options));
        engine.SetConfigLocation(path);
        if (!engine.Start()) throw std::runtime_error("the engine does not start");
        engine.AwaitWorkerIdle();  // the first pass runs at once
        for (int n = 1; n <= options.items; ++n)
            keys.push_back(std::string(kTargetGroup) + ":" + TargetEntryName(options.tag, n));
    }

    ScratchDir dir;
    Engine engine;
    ConfigOptions options;
    std::vector<std::string> keys;
};

std::unique_ptr<PassFixture> g_fixture;

PassFixture& Fixture()
{
    if (!g_fixture) g_fixture.reset(new PassFixture);
    return *g_fixture;
}

enum TraceMode { kOff = 0, kBelow = 1, kLevel3 = 2 };

void SetTrace(standalone::StandaloneHost& host, TraceMode mode)
{
    switch (mode) {
    case kOff:
        host.SetTraceLevels(0, 0);
        host.SetTraceSink(nullptr);
        break;
    case kBelow:
        host.SetTraceLevels(2, 2);
        host.SetTraceSink(nullptr);
        break;
    case kLevel3:
        host.SetTraceLevels(3, 3);
        host.SetTraceSink([](const std::string&) {});
        break;
    }
    host.SetCaptureTrace(false);
}

void EnginePass(benchmark::State& state, TraceMode mode)
{
    PassFixture& f = Fixture();
    SetTrace(f.engine.host, mode);
    for (auto _ : state) {
        if (!f.engine.AdvanceAndAwaitPass(1000)) {
            state.SkipWithError("the periodic worker did not run");
            break;
        }
    }
    SetTrace(f.engine.host, kOff);
    state.counters["checks"] = f.options.items;
}

void BM_EngineTraceOff(benchmark::State& state) { EnginePass(state, kOff); }
void BM_EngineTraceBelow(benchmark::State& state) { EnginePass(state, kBelow); }
void BM_EngineTraceLevel3(benchmark::State& state) { EnginePass(state, kLevel3); }

// The same lookups through the same host and the same test, without the engine around them.
void BM_BareLoop(benchmark::State& state)
{
    PassFixture& f = Fixture();
    CTargetRegistryClient& client = f.engine.host;
    const double threshold = 100.0;
    for (auto _ : state) {
        int passed = 0;
        for (const std::string& key : f.keys) {
            std::string text;
            if (client.GetEntry(key, text)) passed += std::strtod(text.c_str(), nullptr) <= threshold ? 1 : 0;
        }
        benchmark::DoNotOptimize(passed);
    }
    state.counters["checks"] = f.options.items;
}

}  // namespace

BENCHMARK(BM_BareLoop)->Name("pass/bare_loop")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineTraceOff)->Name("pass/engine_trace_off")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineTraceBelow)->Name("pass/engine_trace_below")->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineTraceLevel3)->Name("pass/engine_trace_level3")->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (TakeSmokeFlag(argc, argv)) g_items = 200;
    const int result = RunBenchmarks(argc, argv);
    g_fixture.reset();
    return result;
}
