// Loading a generated configuration, end to end, as `vantrel run` loads it: the registry is a hive file
// (opened before, as the setup opens it), Start reads the file's location from it, reads and parses the
// file, builds every item with its rule tree (a rule holding a sub-rule with a target-registry check, a
// registry check and a resource check, each with its test), opens the registry checks' keys, hands the
// items to the engine with their health records and starts the workers. Only Start is timed; Stop runs
// between rounds, untimed.
//
// Floor: expat parsing the same bytes from memory with no handlers at all. The engine must at least read
// the bytes and parse them, so nothing it does can be cheaper.
//
// Figures, at each size (--size; default 1,000 and 10,000 items):
//   load_first  the first Start of the process against the first expat parse of the process, in random
//               order (scripts/bench.sh runs the program several times to sample it)
//   load        the loads after it, against expat parses, in rounds
// --write-config PATH writes the 10,000-item configuration (or --size's) to PATH and exits.
#include <expat.h>

#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "vantrel/health_codes.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

struct LoadFixture {
    explicit LoadFixture(int items) : engine(true, dir.File("registry.db"))
    {
        options.items = items;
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

double EngineLoad(LoadFixture& f)
{
    const double start = NowNs();
    const bool started = f.engine.Start();
    const double ns = NowNs() - start;
    // A load that failed publishes the invalid-configuration failure instead of the items.
    const bool loaded = started && f.engine.manager->GetCurrentTranslationId() != kInvalidConfigurationTranslationId;
    f.engine.Stop();
    if (!loaded) throw std::runtime_error("the configuration did not load");
    return ns;
}

double ExpatParse(const std::string& bytes)
{
    const double start = NowNs();
    XML_Parser parser = XML_ParserCreate(nullptr);
    const XML_Status status = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
    XML_ParserFree(parser);
    const double ns = NowNs() - start;
    if (status != XML_STATUS_OK) throw std::runtime_error("expat refused the configuration");
    return ns;
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchArgs args = ParseBenchArgs(argc, argv);
    try {
        if (args.rest.size() == 2 && args.rest[0] == "--write-config") {
            ConfigOptions options;
            options.items = args.sizes.empty() ? 10000 : args.sizes.front();
            options.shape = ItemShape::kRuleTree;
            WriteFileInPlace(args.rest[1], GenerateConfig(options));
            return 0;
        }
        if (!args.rest.empty()) throw std::runtime_error("unknown argument " + args.rest[0]);
        // One size per process in a normal run, so that each size has its own first load.
        bool first = true;
        for (int items : args.Sizes({1000, 10000}, {200})) {
            LoadFixture f(items);
            if (first && args.Wants("load_first")) {
                double e = 0, x = 0;
                const bool engineFirst = std::random_device{}() & 1;
                if (engineFirst) {
                    e = EngineLoad(f);
                    x = ExpatParse(f.bytes);
                } else {
                    x = ExpatParse(f.bytes);
                    e = EngineLoad(f);
                }
                Emit("load_first", items, {{"engine_ns", e}, {"floor_ns", x}, {"bytes", double(f.bytes.size())},
                                          {"engine_first", engineFirst ? 1.0 : 0.0}});
            }
            first = false;
            if (args.Wants("load"))
                SamplePaired(args, "load", items, [&] { return EngineLoad(f); }, [&] { return ExpatParse(f.bytes); });
        }
    } catch (const std::exception& e) {
        std::cerr << "load_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
