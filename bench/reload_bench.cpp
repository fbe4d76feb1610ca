// Saving the configuration file until the new configuration is active, at 100, 1,000 and 10,000 items
// (--size), with the real configuration watcher on a real folder and the system clock. Each save writes
// a temporary file beside the configuration and renames it into place, as editors save; the new
// configuration's items read target-registry entries of a new name, and it is active when the first of
// them is read, which is its first pass, right after the reload.
//
// Figure: reload, the milliseconds from the rename to the first read, one line per save (value_ns).
// It is a time, not a ratio: the goal is what a person saving the file may wait.
#include <chrono>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "bench/bench_support.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

void Saves(const BenchArgs& args, int items)
{
    const int saves = args.smoke ? 2 : args.rounds;
    ScratchDir dir;
    Engine engine(false);
    ConfigOptions options;
    options.items = items;
    options.periodSeconds = 1.0;
    // Entries for every configuration to come, so that no item of any of them fails.
    std::map<std::string, std::string> entries;
    for (int save = 0; save <= saves; ++save)
        for (int n = 1; n <= options.items; ++n)
            entries[std::string(kTargetGroup) + ":" + TargetEntryName("v" + std::to_string(save), n)] = "42";
    engine.host.ReplaceTargetEntries(entries);
    CountingTargetRegistry counting(engine.host);
    SetTargetRegistryClient(&counting);
    struct Restore {
        Engine& engine;
        ~Restore() { SetTargetRegistryClient(&engine.host); }
    } restore{engine};

    const std::string path = dir.File("vtl.xml");
    options.tag = "v0";
    WriteFileInPlace(path, GenerateConfig(options));
    engine.SetConfigLocation(path);
    if (!engine.Start() || !counting.AwaitTag("v0", 30000)) throw std::runtime_error("the engine does not start");
    for (int save = 1; save <= saves; ++save) {
        options.tag = "v" + std::to_string(save);
        const std::string text = GenerateConfig(options);
        // Saves come apart in time, as a person makes them; the watcher is waiting again by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double start = NowNs();
        WriteFileByRename(path, text);
        if (!counting.AwaitTag(options.tag, 30000)) throw std::runtime_error("a save was not reloaded");
        Emit("reload", items, {{"value_ns", NowNs() - start}});
    }
    engine.Stop();
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchArgs args = ParseBenchArgs(argc, argv);
    try {
        if (!args.rest.empty()) throw std::runtime_error("unknown argument " + args.rest[0]);
        for (int items : args.Sizes({100, 1000, 10000}, {100})) Saves(args, items);
    } catch (const std::exception& e) {
        std::cerr << "reload_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
