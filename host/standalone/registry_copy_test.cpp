// The dry run's copy of a registry: it answers as the source does, and every change stays in the copy.
// A memory hive stands in for the system registry (the copy only calls the Registry interface).
#include "host/standalone/registry_copy.h"

#include <gtest/gtest.h>

#include "registry_store/hive.h"

namespace VTL {
namespace standalone {
namespace {

using namespace platform;

std::vector<BYTE> Sz(const std::string& s)
{
    std::vector<BYTE> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

LSTATUS Put(Registry& r, const std::string& path, const std::string& name, const std::string& text)
{
    HKEY k = nullptr;
    LSTATUS e = r.CreateKeyEx(kRootLocalMachine, path, kKeyAllAccess, &k);
    if (e != kErrorSuccess) return e;
    const std::vector<BYTE> v = Sz(text);
    e = r.SetValueEx(k, name, kRegSz, v.data(), static_cast<DWORD>(v.size()));
    r.CloseKey(k);
    return e;
}

// The text of `name`, or "<error N>".
std::string Get(Registry& r, HKEY parent, const std::string& path, const std::string& name)
{
    HKEY k = nullptr;
    LSTATUS e = r.OpenKeyEx(parent, path, kKeyRead, &k);
    if (e != kErrorSuccess) return "<error " + std::to_string(e) + ">";
    DWORD size = 0;
    e = r.QueryValueEx(k, name, nullptr, nullptr, &size);
    std::vector<BYTE> data(size);
    if (e == kErrorSuccess) e = r.QueryValueEx(k, name, nullptr, data.data(), &size);
    r.CloseKey(k);
    if (e != kErrorSuccess) return "<error " + std::to_string(e) + ">";
    return std::string(data.begin(), data.end()).c_str();
}

std::vector<std::string> Keys(Registry& r, HKEY parent, const std::string& path)
{
    HKEY k = nullptr;
    std::vector<std::string> names;
    if (r.OpenKeyEx(parent, path, kKeyRead, &k) != kErrorSuccess) return {"<missing>"};
    r.EnumKeys(k, &names);
    r.CloseKey(k);
    return names;
}

TEST(RegistryCopy, ReadsTheSourceAndKeepsEveryChangeToItself)
{
    std::unique_ptr<Registry> owned = CreateMemoryHive();
    Registry& source = *owned;
    ASSERT_EQ(kErrorSuccess, Put(source, "SOFTWARE\\Brevant", "VTL configuration file", "C:\\cfg.xml"));
    ASSERT_EQ(kErrorSuccess, Put(source, "SOFTWARE\\Brevant\\InstrumentControl", "Mode", "run"));
    ASSERT_EQ(kErrorSuccess, Put(source, "SOFTWARE\\Strova\\Instruments", "Alarm log", "L:\\alarm.log"));
    // The copy must not write the source: a read-only view of it would refuse (the system's is so).
    std::unique_ptr<Registry> copy = CopyOnRead(std::move(owned));

    // Reads: by full path, through a handle, in any case, and a root's own subkeys.
    EXPECT_EQ("C:\\cfg.xml", Get(*copy, kRootLocalMachine, "software\\BREVANT", "vtl configuration file"));
    HKEY brevant = nullptr;
    ASSERT_EQ(kErrorSuccess, copy->OpenKeyEx(kRootLocalMachine, "SOFTWARE\\Brevant", kKeyRead, &brevant));
    EXPECT_EQ("run", Get(*copy, brevant, "InstrumentControl", "Mode"));
    EXPECT_EQ((std::vector<std::string>{"InstrumentControl"}), Keys(*copy, brevant, ""));
    copy->CloseKey(brevant);
    EXPECT_EQ((std::vector<std::string>{"SOFTWARE"}), Keys(*copy, kRootLocalMachine, ""));
    EXPECT_EQ((std::vector<std::string>{"Brevant", "Strova"}), Keys(*copy, kRootLocalMachine, "SOFTWARE"));
    EXPECT_EQ("<error 2>", Get(*copy, kRootLocalMachine, "SOFTWARE\\Missing", "x"));

    // Changes: values set and deleted, keys made and deleted, a batch; none reaches the source.
    EXPECT_EQ(kErrorSuccess, Put(*copy, "SOFTWARE\\Brevant\\InstrumentControl", "Mode", "service"));
    EXPECT_EQ(kErrorSuccess, Put(*copy, "SOFTWARE\\New", "v", "1"));
    EXPECT_EQ(kErrorSuccess, copy->DeleteKeyTree(kRootLocalMachine, "SOFTWARE\\Strova"));
    std::vector<RegistryChange> batch(1);
    batch[0].kind = RegistryChange::kDeleteValue;
    batch[0].path = "HKLM\\SOFTWARE\\Brevant";
    batch[0].name = "VTL configuration file";
    EXPECT_EQ(kErrorSuccess, copy->ApplyChanges(batch));

    EXPECT_EQ("service", Get(*copy, kRootLocalMachine, "SOFTWARE\\Brevant\\InstrumentControl", "Mode"));
    EXPECT_EQ("1", Get(*copy, kRootLocalMachine, "SOFTWARE\\New", "v"));
    // A deleted key stays deleted, and so does what was below it, though the source still has it.
    EXPECT_EQ("<error 2>", Get(*copy, kRootLocalMachine, "SOFTWARE\\Strova\\Instruments", "Alarm log"));
    EXPECT_EQ((std::vector<std::string>{"Brevant", "New"}), Keys(*copy, kRootLocalMachine, "SOFTWARE"));
    EXPECT_EQ("<error 2>", Get(*copy, kRootLocalMachine, "SOFTWARE\\Brevant", "VTL configuration file"));
    // Made again in the copy, it starts empty.
    HKEY again = nullptr;
    ASSERT_EQ(kErrorSuccess, copy->CreateKeyEx(kRootLocalMachine, "SOFTWARE\\Strova\\Instruments", kKeyAllAccess, &again));
    EXPECT_EQ("<error 2>", Get(*copy, again, "", "Alarm log"));
    copy->CloseKey(again);

    EXPECT_EQ("run", Get(source, kRootLocalMachine, "SOFTWARE\\Brevant\\InstrumentControl", "Mode"));
    EXPECT_EQ("C:\\cfg.xml", Get(source, kRootLocalMachine, "SOFTWARE\\Brevant", "VTL configuration file"));
    EXPECT_EQ("L:\\alarm.log", Get(source, kRootLocalMachine, "SOFTWARE\\Strova\\Instruments", "Alarm log"));
    EXPECT_EQ((std::vector<std::string>{"Brevant", "Strova"}), Keys(source, kRootLocalMachine, "SOFTWARE"));
}

}  // namespace
}  // namespace standalone
}  // namespace VTL
