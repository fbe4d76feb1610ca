// Memory, counted as every heap block the C library holds, mmapped ones included (mallinfo2), after it
// gave back what it could:
//   memory_item  the engine started on a generated configuration of 10,000 and 100,000 items (--size;
//                each a rule holding a sub-rule with a target-registry check, a registry check and a
//                resource check, with their tests), once its first pass is over and the worker waits:
//                what the load added, per item. The registry values the items read are written first.
//   xml_tree     the XML tree of the same file, held after parsing, per byte of the file (the file's
//                text itself is held before and after, and not counted).
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/bench_support.h"
#include "config/xml_tree.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

void LoadedItems(int items)
{
    ScratchDir dir;
    Engine engine(true);
    ConfigOptions options;
    options.items = items;
    options.shape = ItemShape::kRuleTree;
    SeedValues(engine.host, options);
    const std::string path = dir.File("vtl.xml");
    {
        const std::string text = GenerateConfig(options);
        WriteFileInPlace(path, text);
    }
    engine.SetConfigLocation(path);

    const long long heap0 = HeapInUse();
    if (!engine.Start()) throw std::runtime_error("the engine does not start");
    engine.AwaitWorkerIdle();
    const long long heap = HeapInUse() - heap0;
    engine.Stop();
    Emit("memory_item", items, {{"bytes_per_item", static_cast<double>(heap) / items}});
}

void XmlTreeBytes(int items)
{
    ConfigOptions options;
    options.items = items;
    options.shape = ItemShape::kRuleTree;
    const std::string text = GenerateConfig(options);
    const long long heap0 = HeapInUse();
    platform::XmlParseError error;
    std::unique_ptr<platform::XmlTree> tree = platform::ParseXmlDocument(text, error);
    if (!tree) throw std::runtime_error("the configuration does not parse");
    const long long heap = HeapInUse() - heap0;
    Emit("xml_tree", items, {{"bytes_per_byte", static_cast<double>(heap) / static_cast<double>(text.size())}});
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchArgs args = ParseBenchArgs(argc, argv);
    try {
        if (!args.rest.empty()) throw std::runtime_error("unknown argument " + args.rest[0]);
        for (int items : args.Sizes({10000, 100000}, {200})) {
            if (args.Wants("memory_item")) LoadedItems(items);
            if (args.Wants("xml_tree")) XmlTreeBytes(items);
        }
    } catch (const std::exception& e) {
        std::cerr << "memory_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
