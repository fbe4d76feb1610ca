// The two-call read of the SQLite hive: a size query's answer serves the data query that follows it at
// once, and nothing else, and never hides a change another process committed between the two. A second
// connection to the same hive file plays another process.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "registry_store/hive.h"
#include "platform/memory/simulated_clock.h"
#include "platform/overlay_env.h"
#include "platform/registry.h"

namespace VTL {
namespace platform {
namespace {

class RegistryPairTest : public ::testing::Test {
public:
    RegistryPairTest() : clock(1000), installedClock(SystemEnvSettings().WithClock(clock))
    {
        std::random_device random;
        dir = std::filesystem::temp_directory_path() / ("vantrel-pair-" + std::to_string(random()));
        std::filesystem::create_directory(dir);
        const std::string path = (dir / "hive.db").string();
        std::string error;
        hive = OpenHiveFile(path, false, &error);
        other = OpenHiveFile(path, false, &error);
        EXPECT_TRUE(hive && other) << error;
        EXPECT_EQ(kErrorSuccess, hive->CreateKeyEx(kRootLocalMachine, "Software\\Pair", kKeyAllAccess, &key));
        EXPECT_EQ(kErrorSuccess, other->CreateKeyEx(kRootLocalMachine, "Software\\Pair", kKeyAllAccess, &otherKey));
        Set(*hive, key, "v", "abcd");
        Set(*hive, key, "w", "xy");
    }
    ~RegistryPairTest() override
    {
        hive->CloseKey(key);
        other->CloseKey(otherKey);
        hive.reset();
        other.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static void Set(Registry& r, HKEY k, const std::string& name, const std::string& text)
    {
        ASSERT_EQ(kErrorSuccess, r.SetValueEx(k, name, kRegSz, reinterpret_cast<const BYTE*>(text.c_str()),
                                              static_cast<DWORD>(text.size() + 1)));
    }
    DWORD SizeOf(const std::string& name)
    {
        DWORD type = 0, size = 0;
        EXPECT_EQ(kErrorSuccess, hive->QueryValueEx(key, name, &type, nullptr, &size));
        return size;
    }
    // The data query of a pair: the text read, or "<error N, size S>".
    std::string Data(const std::string& name, DWORD size, HKEY k = nullptr)
    {
        std::vector<BYTE> buffer(size);
        DWORD type = 0;
        const LSTATUS r = hive->QueryValueEx(k ? k : key, name, &type, buffer.data(), &size);
        if (r != kErrorSuccess) return "<error " + std::to_string(r) + ", size " + std::to_string(size) + ">";
        return std::string(buffer.begin(), buffer.begin() + size).c_str();
    }

    SimulatedClock clock;
    ScopedOverlay installedClock;
    std::filesystem::path dir;
    std::unique_ptr<Registry> hive;
    std::unique_ptr<Registry> other;
    HKEY key = nullptr;
    HKEY otherKey = nullptr;
};

// A change another process commits between the two calls reads as it does without the kept answer:
// the new value when it fits, the "more data" failure with the new size when it does not.
TEST_F(RegistryPairTest, AChangeBetweenTheTwoCallsReadsAsTheStoreHasIt)
{
    struct Case {
        const char* value;
        std::string expected;
    } cases[] = {
        {"efgh", "efgh"},                           // the same size
        {"ab", "ab"},                               // shorter
        {"longer text", "<error 234, size 12>"},    // longer than the size query said
        {"abcd", "abcd"},                           // written again with the same bytes
    };
    for (const Case& c : cases) {
        Set(*hive, key, "v", "abcd");
        const DWORD size = SizeOf("v");
        Set(*other, otherKey, "v", c.value);  // another process, between the two calls
        EXPECT_EQ(c.expected, Data("v", size)) << c.value;
    }
    // Without a change in between, the pair reads the value.
    EXPECT_EQ("abcd", Data("v", SizeOf("v")));
}

TEST_F(RegistryPairTest, ADataQueryThatDoesNotFollowItsSizeQueryReadsTheStore)
{
    struct Case {
        const char* what;
        void (*between)(RegistryPairTest&);
        std::string expected;
    } cases[] = {
        {"a change through this hive", [](RegistryPairTest& t) { Set(*t.hive, t.key, "v", "longer text"); },
         "<error 234, size 12>"},
        {"another call of this hive", [](RegistryPairTest& t) {
             DWORD size = 0;
             t.hive->QueryValueEx(t.key, "w", nullptr, nullptr, &size);
             Set(*t.other, t.otherKey, "v", "efgh");
         },
         "efgh"},
        {"more time than the window", [](RegistryPairTest& t) {
             Set(*t.other, t.otherKey, "v", "efgh");
             t.clock.Advance(11);
         },
         "efgh"},
    };
    for (const Case& c : cases) {
        Set(*hive, key, "v", "abcd");
        const DWORD size = SizeOf("v");
        c.between(*this);
        EXPECT_EQ(c.expected, Data("v", size)) << c.what;
    }
}

TEST_F(RegistryPairTest, TheSizeAnswerServesOnlyTheSameValueThroughTheSameHandle)
{
    // Another value: read from the store, not answered with the size query's value.
    SizeOf("v");
    EXPECT_EQ("xy", Data("w", 3));
    // Another handle of the same key, after a change by another process: read from the store.
    HKEY second = nullptr;
    ASSERT_EQ(kErrorSuccess, hive->OpenKeyEx(kRootLocalMachine, "Software\\Pair", kKeyRead, &second));
    const DWORD size = SizeOf("v");
    Set(*other, otherKey, "v", "efgh");
    EXPECT_EQ("efgh", Data("v", size, second));
    hive->CloseKey(second);
    // The name matches without regard to case, as every lookup does.
    EXPECT_EQ("efgh", Data("V", SizeOf("v")));
}

TEST_F(RegistryPairTest, ASmallBufferGetsTheKeptSizeAndMoreData)
{
    SizeOf("v");
    EXPECT_EQ("<error 234, size 5>", Data("v", 2));
}

}  // namespace
}  // namespace platform
}  // namespace VTL
