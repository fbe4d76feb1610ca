// Loading a generated configuration of 10,000 items, end to end: Start reads the file's location from the
// registry, reads and parses the file, builds every item with its rule tree (a rule holding a sub-rule
// with a target-registry check, a registry check and a resource check, each with its test), hands the
// items to the engine with their health records and starts the workers. Only Start is timed; Stop runs
// between iterations, untimed.
//
// Baseline (scripts/bench.sh): load/expat_parse, expat parsing the same bytes from memory with no
// handlers at all.
#include <benchmark/benchmark.h>

#include <expat.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

int g_items = 10000;

struct LoadFixture {
    LoadFixture() : engine(true)
    {
        options.items = g_items;
        options.shape = ItemShape::kRuleTree;
        SeedValues(engine.host, options);
        path = dir.File("vtl.xml");
        WriteFileInPlace(path, GenerateConfig(options));
        bytes = ReadWholeFile(path);
        engine.SetConfigLocation(path);
    }

    ScratchDir dir;
    Engine engine;
    ConfigOptions options;
    std::string path;
    std::string bytes;
};

std::unique_ptr<LoadFixture> g_fixture;

LoadFixture& Fixture()
{
    if (!g_fixture) g_fixture.reset(new LoadFixture);
    return *g_fixture;
}

void BM_EngineLoad(benchmark::State& state)
{
    LoadFixture& f = Fixture();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool started = f.engine.Start();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // A load that failed publishes the invalid-configuration failure instead of the items.
        const bool loaded = started && f.engine.manager->GetCurrentTranslationId() != "tInvalidConfigurationFile";
        f.engine.Stop();
        if (!loaded) {
            state.SkipWithError("the configuration did not load");
            break;
        }
    }
    state.counters["items"] = f.options.items;
    state.counters["bytes"] = static_cast<double>(f.bytes.size());
}

void BM_ExpatParse(benchmark::State& state)
{
    LoadFixture& f = Fixture();
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        const XML_Status status = XML_Parse(parser, f.bytes.data(), static_cast<int>(f.bytes.size()), XML_TRUE);
        XML_ParserFree(parser);
        if (status != XML_STATUS_OK) {
            state.SkipWithError("expat refused the configuration");
            break;
        }
    }
    state.counters["items"] = f.options.items;
    state.counters["bytes"] = static_cast<double>(f.bytes.size());
}

}  // namespace

BENCHMARK(BM_ExpatParse)->Name("load/expat_parse")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLoad)->Name("load/engine_start")->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (TakeSmokeFlag(argc, argv)) g_items = 200;
    const int result = RunBenchmarks(argc, argv);
    g_fixture.reset();
    return result;
}
