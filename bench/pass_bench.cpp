// Periodic passes over generated items, each one rule with one target-registry check against the
// in-memory host, at 100, 1,000 and 10,000 items (--size). The engine is started on its configuration,
// its first pass runs, and then its worker is stopped: the program runs the worker's pass itself, on a
// simulated clock, as the worker runs it after waking (UpdatePeriodicItems, then the search for the next
// timeout the worker waits for). So the time is the engine's alone, without the thread hand-over of a
// wake-up, which no floor could account for.
//
// Figures:
//   pass       every item due (the clock moved by their period, untimed), against the floor: the same
//              entry lookups through the same host and the same numeric test in a bare loop, the text
//              read as the check reads it (its leading number) by the least work for a plain number
//              (LeadingNumber), the least any pass must do. Per check, the ratio of the two.
//   pass_idle  a pass with no item due (the clock not moved): the fixed cost of a pass, in ns.
// The host's trace levels are below every line the pass writes. Built as pass_bench_notrace with the
// trace calls compiled out, the same program gives the floor of the tracing figure (scripts/bench.sh).
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "manager/testing/manager_peer.h"
#include "platform/env.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

struct PassFixture {
    explicit PassFixture(int items) : engine(true)
    {
        options.items = items;
        options.shape = ItemShape::kTargetCheck;
        options.periodSeconds = 1.0;
        SeedValues(engine.host, options);
        const std::string path = dir.File("vtl.xml");
        WriteFileInPlace(path, GenerateConfig(options));
        engine.SetConfigLocation(path);
        // Below every line of a pass (they are at level 3), as a host runs the engine day to day.
        engine.host.SetTraceLevels(2, 2);
        if (!engine.Start()) throw std::runtime_error("the engine does not start");
        engine.AwaitWorkerIdle();  // the first pass runs at once
        DiagnosticsManagerTestPeer::StopWorker(*engine.manager);
        for (int n = 1; n <= options.items; ++n)
            keys.push_back(std::string(kTargetGroup) + ":" + TargetEntryName(options.tag, n));
    }
    ~PassFixture() { engine.Stop(); }

    // The worker's work after a wake-up.
    void Pass()
    {
        DiagnosticsManagerTestPeer::UpdatePeriodicItems(*engine.manager);
        const std::uint32_t next = DiagnosticsManagerTestPeer::FindSmallestTimeout(
            *engine.manager, platform::GetEnv().GetClock().TickCount());
        if (next == 0) throw std::runtime_error("an item is still due after the pass");
    }

    ScratchDir dir;
    Engine engine;
    ConfigOptions options;
    std::vector<std::string> keys;
};

}  // namespace

int main(int argc, char** argv)
{
    const BenchArgs args = ParseBenchArgs(argc, argv);
    try {
        if (!args.rest.empty()) throw std::runtime_error("unknown argument " + args.rest[0]);
        for (int items : args.Sizes({100, 1000, 10000}, {200})) {
            PassFixture f(items);
            CTargetRegistryClient& client = f.engine.host;
            const std::uint32_t period = static_cast<std::uint32_t>(f.options.periodSeconds * 1000);
            if (args.Wants("pass")) {
                SamplePaired(
                    args, "pass", items,
                    [&] {
                        f.engine.clock->Advance(period);
                        const double start = NowNs();
                        f.Pass();
                        return NowNs() - start;
                    },
                    Timed([&] {
                        int passed = 0;
                        for (const std::string& key : f.keys) {
                            std::string text;
                            if (client.GetEntry(key, text)) passed += LeadingNumber(text) <= 100.0;
                        }
                        if (passed != items) throw std::runtime_error("the bare loop's entries fail");
                    }));
            }
            if (args.Wants("pass_idle")) SampleAlone(args, "pass_idle", items, Timed([&] { f.Pass(); }));
        }
    } catch (const std::exception& e) {
        std::cerr << "pass_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
