// .reg files of 100,000 values (100 keys of 1,000 values, strings and numbers by turns) in a hive file,
// as `vantrel reg` exports and imports them: exporting the keys to a Version 5 file in UTF-16LE, as a
// registry editor writes it, against importing the same file into a new hive file (made untimed before
// each import).
//
// Figure: reg_export, export ÷ import. Import is not a floor (it parses and then writes every key and
// value, where export reads and formats them); it is the measure the export is held to, since both
// move the same values through the same hive.
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "registry_store/hive.h"
#include "registry_store/reg_file.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

const char kRoot[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\Bench";

std::vector<platform::RegistryChange> Values(int values)
{
    std::vector<platform::RegistryChange> changes;
    const int perKey = 1000;
    for (int n = 0; n < values; ++n) {
        platform::RegistryChange change;
        change.kind = platform::RegistryChange::kSetValue;
        change.path = std::string(kRoot) + "\\Key" + std::to_string(n / perKey);
        change.name = "Value " + std::to_string(n);
        if (n % 2) {
            change.type = platform::kRegSz;
            const std::string text = "C:\\Data\\Method " + std::to_string(n) + ".cal";
            change.data.assign(text.begin(), text.end());
            change.data.push_back(0);
        } else {
            change.type = platform::kRegDword;
            const std::uint32_t v = static_cast<std::uint32_t>(n) * 2654435761u;
            for (int b = 0; b < 4; ++b) change.data.push_back(static_cast<platform::BYTE>(v >> (8 * b)));
        }
        changes.push_back(change);
    }
    return changes;
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchArgs args = ParseBenchArgs(argc, argv);
    try {
        if (!args.rest.empty()) throw std::runtime_error("unknown argument " + args.rest[0]);
        for (int values : args.Sizes({100000}, {2000})) {
            ScratchDir dir;
            std::string error;
            std::unique_ptr<platform::Registry> source = platform::OpenHiveFile(dir.File("source.db"), false, &error);
            if (!source) throw std::runtime_error("hive file: " + error);
            if (source->ApplyChanges(Values(values)) != platform::kErrorSuccess)
                throw std::runtime_error("the values cannot be written");
            std::string bytes;
            if (!platform::ExportRegText(*source, kRoot, platform::RegFileEncoding::kUtf16Le, &bytes, &error))
                throw std::runtime_error("export: " + error);
            SamplePaired(
                args, "reg_export", values,
                [&] {
                    std::string out, why;
                    const double start = NowNs();
                    if (!platform::ExportRegText(*source, kRoot, platform::RegFileEncoding::kUtf16Le, &out, &why))
                        throw std::runtime_error("export: " + why);
                    return NowNs() - start;
                },
                [&, imports = 0]() mutable {
                    std::string why;
                    std::unique_ptr<platform::Registry> target =
                        platform::OpenHiveFile(dir.File("import" + std::to_string(imports++) + ".db"), false, &why);
                    if (!target) throw std::runtime_error("hive file: " + why);
                    const double start = NowNs();
                    if (!platform::ImportRegText(*target, bytes, &why)) throw std::runtime_error("import: " + why);
                    return NowNs() - start;
                });
        }
    } catch (const std::exception& e) {
        std::cerr << "regfile_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
