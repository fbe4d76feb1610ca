// libFuzzer target: a .reg import into an in-memory hive, with a round trip as the oracle. A file that
// imports is exported, the export imported into a second empty hive: both hives must hold the same keys
// and values (a difference aborts, which the fuzzer reports). A file that is refused must leave its hive
// empty (nothing applied).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "registry_store/hive.h"
#include "registry_store/reg_file.h"

using namespace VTL::platform;

namespace {

// Every key and value, one line each, read through the registry calls rather than the .reg code.
void Dump(Registry& r, HKEY key, const std::string& path, std::string& out)
{
    std::vector<RegistryValue> values;
    std::vector<std::string> names;
    if (r.EnumValues(key, &values) != kErrorSuccess || r.EnumKeys(key, &names) != kErrorSuccess) std::abort();
    out += "[" + path + "]\n";
    for (const RegistryValue& v : values) {
        out += " " + v.name + " " + std::to_string(v.type) + ":";
        out.append(v.data.begin(), v.data.end());
        out += "\n";
    }
    for (const std::string& n : names) {
        HKEY child = nullptr;
        if (r.OpenKeyEx(key, n, kKeyRead, &child) != kErrorSuccess) std::abort();
        Dump(r, child, path + "\\" + n, out);
        r.CloseKey(child);
    }
}

std::string Dump(Registry& r)
{
    std::string out;
    for (HKEY root : {kRootClassesRoot, kRootCurrentUser, kRootLocalMachine, kRootUsers, kRootCurrentConfig})
        Dump(r, root, RootKeyName(root), out);
    return out;
}

void Fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "reg round trip: %s\n%s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<Registry> first = CreateMemoryHive();
    static const std::string empty = Dump(*CreateMemoryHive());
    std::string error;
    if (!ImportRegText(*first, bytes, &error)) {
        if (Dump(*first) != empty) Fail("a refused file changed the hive", error);
        return 0;
    }
    const std::string imported = Dump(*first);
    for (RegFileEncoding encoding : {RegFileEncoding::kUtf16Le, RegFileEncoding::kUtf8}) {
        std::string exported;
        // A name with a line break cannot be exported (no file carries it): refused, and that is right.
        if (!ExportRegText(*first, "", encoding, &exported, &error)) continue;
        std::unique_ptr<Registry> second = CreateMemoryHive();
        if (!ImportRegText(*second, exported, &error)) Fail("the export does not import", error + "\n" + exported);
        if (Dump(*second) != imported) Fail("the export imports as another hive", imported + "\n---\n" + Dump(*second));
    }
    return 0;
}
