// The registry's contract (platform/registry.h), once, against every store: the hives (in memory and in a
// file), MemoryEnv's own registry and, where the system has one, the system's registry. Every test works
// below a key of its own (HKCU\Software\VantrelTest-<random>) and removes it, so that on the system's
// registry nothing of the machine is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/testing/scratch.h"
#include "platform/memory/memory_env.h"
#include "platform/registry.h"
#include "registry_store/hive.h"

namespace VTL {
namespace platform {
namespace {

// A store under test and what it owns.
struct Store {
    // Keeps the registry alive whatever its type: the registry itself for the hives, the whole
    // environment for MemoryEnv, where registry points to what the environment hands out.
    std::shared_ptr<void> owner;
    Registry* registry = nullptr;
    std::string folder;  // a scratch folder to remove, or empty
};

struct Subject {
    const char* name;
    // Called once per test, in SetUp, so no test works on a Store another one opened.
    std::function<Store()> open;
    // The hives enumerate values in the order they were first set; the system's registry in its own.
    bool valuesInSetOrder = true;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Subject& s) { return os << s.name; }

std::vector<Subject> Subjects()
{
    std::vector<Subject> subjects = {
        {"MemoryHive",
         [] {
             std::shared_ptr<Registry> r(CreateMemoryHive());
             return Store{r, r.get(), ""};
         }},
        {"HiveFile",
         [] {
             Store s;
             s.folder = testing::MakeScratchDir("vantrel-registry-contract");
             std::string error;
             std::shared_ptr<Registry> r(OpenHiveFile(s.folder + "/hive.db", false, &error));
             // An ASSERT cannot stand in a lambda that returns a value. When the open fails,
             // registry stays null and SetUp stops the test, while folder is already set for
             // TearDown to remove.
             EXPECT_TRUE(r) << error;
             s.owner = r;
             s.registry = r.get();
             return s;
         }},
        {"MemoryEnv",
         [] {
             std::shared_ptr<MemoryEnv> env(new MemoryEnv());
             return Store{env, &env->GetRegistry(), ""};
         }},
    };
    // The system's own registry where there is one (Windows; under Wine the test prefix's).
    if (OpenSystemRegistry(false, nullptr))
        subjects.push_back({"System",
                            [] {
                                std::shared_ptr<Registry> r(OpenSystemRegistry(false, nullptr));
                                return Store{r, r.get(), ""};
                            },
                            false});
    return subjects;
}

// Takes the string's full length, so zeros inside it are kept, as REG_MULTI_SZ data needs.
std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }
std::vector<BYTE> Text(const std::string& s)
{
    // The terminating zero counts as data: Text("abc") has 4 bytes.
    std::vector<BYTE> v = Bytes(s);
    v.push_back(0);
    return v;
}

class RegistryContract : public ::testing::TestWithParam<Subject> {
protected:
    void SetUp() override
    {
        m_store = GetParam().open();
        ASSERT_NE(nullptr, m_store.registry);
        // A random number in the key's name keeps runs side by side on the system's registry
        // apart.
        base = "Software\\VantrelTest-" + std::to_string(std::random_device()());
    }
    void TearDown() override
    {
        // TearDown runs even after SetUp has failed, when there may be no registry.
        if (m_store.registry) {
            for (HKEY k : m_open) m_store.registry->CloseKey(k);
            // Goes through a root, which needs no open handle, and takes all keys a test made
            // below base with it. A test that created none gets kErrorFileNotFound here, which is
            // ignored.
            m_store.registry->DeleteKeyTree(kRootCurrentUser, base);
        }
        // The store is dropped before its folder is deleted, so that the hive lets go of its file
        // first; the name is copied because assigning Store() clears it.
        const std::string folder = m_store.folder;
        m_store = Store();
        if (!folder.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    Registry& R() { return *m_store.registry; }
    // Creates `sub` below the test's key; the handle is closed with the test.
    HKEY Key(const std::string& sub)
    {
        HKEY k = nullptr;
        EXPECT_EQ(kErrorSuccess, R().CreateKeyEx(kRootCurrentUser, Path(sub), kKeyAllAccess, &k));
        if (k) m_open.push_back(k);
        return k;
    }
    std::string Path(const std::string& sub) const { return sub.empty() ? base : base + "\\" + sub; }
    LSTATUS Set(HKEY k, const std::string& name, DWORD type, const std::vector<BYTE>& data)
    {
        return R().SetValueEx(k, name, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
    }
    // The value's bytes by the two-call read, or an empty vector with `rc` set.
    std::vector<BYTE> Get(HKEY k, const std::string& name, LSTATUS* rc = nullptr, DWORD* type = nullptr)
    {
        DWORD t = 0, size = 0;
        LSTATUS e = R().QueryValueEx(k, name, &t, nullptr, &size);
        std::vector<BYTE> data(size);
        // An empty value is not read again: data() of an empty vector may be null, which would
        // make the second call another size query. rc carries the first failing result.
        if (e == kErrorSuccess && size) e = R().QueryValueEx(k, name, &t, data.data(), &size);
        if (rc) *rc = e;
        if (type) *type = t;
        return e == kErrorSuccess ? data : std::vector<BYTE>();
    }

    std::string base;

private:
    Store m_store;
    std::vector<HKEY> m_open;
};

// One key is reached through two spellings and two handles; what one handle writes the other must
// read.
TEST_P(RegistryContract, NamesAreCaseInsensitiveAndKeepTheirCase)
{
    HKEY a = nullptr, b = nullptr;
    DWORD how = 0;
    ASSERT_EQ(kErrorSuccess, R().CreateKeyEx(kRootCurrentUser, Path("SOFTWARE\\Brevant"), kKeyAllAccess, &a, &how));
    EXPECT_EQ(kRegCreatedNewKey, how);
    // The trailing backslash adds an empty component, which a store drops; the loop then turns the
    // path to upper case, the test's own base included.
    std::string other = Path("Software\\brevant\\");
    for (char& c : other) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    ASSERT_EQ(kErrorSuccess, R().CreateKeyEx(kRootCurrentUser, other, kKeyAllAccess, &b, &how));
    EXPECT_EQ(kRegOpenedExistingKey, how);

    ASSERT_EQ(kErrorSuccess, Set(a, "VTL configuration file", kRegSz, Text("C:\\cfg.xml")));
    EXPECT_EQ(Text("C:\\cfg.xml"), Get(b, "vtl CONFIGURATION file"));
    // Replacing through another spelling keeps the first spelling.
    ASSERT_EQ(kErrorSuccess, Set(b, "VTL CONFIGURATION FILE", kRegSz, Text("D:\\other.xml")));
    std::vector<RegistryValue> values;
    ASSERT_EQ(kErrorSuccess, R().EnumValues(a, &values));
    ASSERT_EQ(1u, values.size());
    EXPECT_EQ("VTL configuration file", values[0].name);
    EXPECT_EQ(Text("D:\\other.xml"), values[0].data);

    HKEY top = Key("");
    std::vector<std::string> names;
    ASSERT_EQ(kErrorSuccess, R().EnumKeys(top, &names));
    EXPECT_EQ(std::vector<std::string>{"SOFTWARE"}, names);
    // Roots are separate trees.
    HKEY machine = nullptr;
    EXPECT_EQ(kErrorFileNotFound, R().OpenKeyEx(kRootLocalMachine, Path("Software\\Brevant"), kKeyRead, &machine));
    EXPECT_EQ(nullptr, machine);
    // These handles were not made by Key, so TearDown does not close them.
    R().CloseKey(a);
    R().CloseKey(b);
}

TEST_P(RegistryContract, TwoCallReadsAnswerTheEngineSizes)
{
    HKEY k = Key("Q");
    // Text is UTF-8 for the engine in every store, its sizes the UTF-8 sizes with the terminator counted.
    const std::vector<BYTE> umlauts = Text("\xC3\x96lm\xC3\xBChle \xC2\xB5");  // "Ölmühle µ": 12 bytes and 0
    // Seven bytes: a, a zero, b, two bytes for é, the zero ending that string and the zero ending
    // the list. The explicit length is needed, as a C string would stop after the a.
    const std::vector<BYTE> multi = Bytes(std::string("a\0b\xC3\xA9\0\0", 7));
    ASSERT_EQ(kErrorSuccess, Set(k, "s", kRegSz, Text("abc")));
    ASSERT_EQ(kErrorSuccess, Set(k, "u", kRegExpandSz, umlauts));
    ASSERT_EQ(kErrorSuccess, Set(k, "m", kRegMultiSz, multi));
    ASSERT_EQ(kErrorSuccess, Set(k, "d", kRegDword, {1, 2, 3, 4}));
    // A default value that is set but empty must be found with size 0, unlike one that was not
    // set, which is kErrorFileNotFound.
    ASSERT_EQ(kErrorSuccess, Set(k, "", kRegNone, {}));

    // withData and withSize choose between a real pointer and null. size and type are expected
    // results, compared only for kErrorSuccess and kErrorMoreData; the zeros in the other rows are
    // not checked.
    struct Case {
        const char* name;
        bool withData;
        DWORD bufferSize;
        bool withSize;
        LSTATUS result;
        DWORD size;
        DWORD type;
    } cases[] = {
        {"s", false, 0, true, kErrorSuccess, 4, kRegSz},          // size query
        {"S", true, 4, true, kErrorSuccess, 4, kRegSz},           // exact fit
        {"s", true, 16, true, kErrorSuccess, 4, kRegSz},          // larger buffer
        {"s", true, 3, true, kErrorMoreData, 4, kRegSz},          // too small: the size it needs
        {"u", false, 0, true, kErrorSuccess, 13, kRegExpandSz},   // UTF-8 size
        {"u", true, 13, true, kErrorSuccess, 13, kRegExpandSz},   // fits exactly
        {"u", true, 12, true, kErrorMoreData, 13, kRegExpandSz},  // one byte short
        {"m", true, 7, true, kErrorSuccess, 7, kRegMultiSz},
        {"d", true, 4, true, kErrorSuccess, 4, kRegDword},
        {"s", true, 4, false, kErrorInvalidParameter, 0, 0},      // data without size
        {"missing", false, 0, true, kErrorFileNotFound, 0, 0},
        {"", false, 0, true, kErrorSuccess, 0, kRegNone},         // the default value, no data
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bufferSize));
        BYTE buffer[16];
        // The fill differs from the first byte of the stored texts, 0x61 or 0xC3, so a store that
        // copies part of a value into a short buffer is caught.
        std::memset(buffer, 0xEE, sizeof buffer);
        DWORD type = 0, size = c.bufferSize;
        LSTATUS e = R().QueryValueEx(k, c.name, &type, c.withData ? buffer : nullptr, c.withSize ? &size : nullptr);
        EXPECT_EQ(c.result, e);
        if (c.result == kErrorSuccess || c.result == kErrorMoreData) {
            EXPECT_EQ(c.size, size);
            EXPECT_EQ(c.type, type);
        }
        if (c.result == kErrorMoreData) {
            EXPECT_EQ(0xEE, buffer[0]);  // untouched
        }
    }
    EXPECT_EQ(umlauts, Get(k, "u"));
    EXPECT_EQ(multi, Get(k, "m"));
    EXPECT_EQ(Text("abc"), Get(k, "s"));
    // Enumerated values carry the same bytes.
    std::vector<RegistryValue> values;
    ASSERT_EQ(kErrorSuccess, R().EnumValues(k, &values));
    for (const RegistryValue& v : values)
        if (v.name == "u") {
            EXPECT_EQ(umlauts, v.data);
        }
}

// Values and keys are deleted by another spelling than they were made with, and a second delete
// must find nothing.
TEST_P(RegistryContract, ValuesAndTreesAreDeleted)
{
    HKEY k = Key("T\\A\\B");
    ASSERT_EQ(kErrorSuccess, Set(k, "v", kRegSz, Text("1")));
    ASSERT_EQ(kErrorSuccess, Set(k, "w", kRegSz, Text("2")));
    Key("T2");

    EXPECT_EQ(kErrorSuccess, R().DeleteValue(k, "V"));
    EXPECT_EQ(kErrorFileNotFound, R().DeleteValue(k, "v"));
    LSTATUS rc = 0;
    Get(k, "v", &rc);
    EXPECT_EQ(kErrorFileNotFound, rc);
    EXPECT_EQ(Text("2"), Get(k, "w"));

    // Removes A with B below it; T stays, which the list of names further down shows.
    EXPECT_EQ(kErrorSuccess, R().DeleteKeyTree(kRootCurrentUser, Path("t\\A")));
    EXPECT_EQ(kErrorFileNotFound, R().DeleteKeyTree(kRootCurrentUser, Path("t\\A")));
    HKEY gone = nullptr;
    EXPECT_EQ(kErrorFileNotFound, R().OpenKeyEx(kRootCurrentUser, Path("T\\A\\B"), kKeyRead, &gone));
    // A new key of the same path starts empty.
    HKEY again = Key("T\\A\\B");
    Get(again, "w", &rc);
    EXPECT_EQ(kErrorFileNotFound, rc);
    std::vector<std::string> names;
    ASSERT_EQ(kErrorSuccess, R().EnumKeys(Key(""), &names));
    EXPECT_EQ((std::vector<std::string>{"T", "T2"}), names);
    // A root is not deleted.
    EXPECT_EQ(kErrorInvalidParameter, R().DeleteKeyTree(kRootCurrentUser, ""));
}

TEST_P(RegistryContract, EnumerationOrder)
{
    HKEY top = Key("");
    // The underscore, 0x5F, lies between the upper-case letters (to 0x5A) and the lower-case ones
    // (from 0x61). It comes first only when letters are folded to lower case; folded to upper case
    // it would come last.
    for (const char* n : {"beta", "Alpha", "_under", "GAMMA"}) Key(n);
    std::vector<std::string> names;
    ASSERT_EQ(kErrorSuccess, R().EnumKeys(top, &names));
    // Sorted with ASCII letters folded to lower case, whatever order the store keeps.
    EXPECT_EQ((std::vector<std::string>{"_under", "Alpha", "beta", "GAMMA"}), names);

    // Sorted order, with or without folding, differs from z, a, M, so a store that sorts its
    // values fails the first branch below.
    for (const char* n : {"z", "a", "M"}) ASSERT_EQ(kErrorSuccess, Set(top, n, kRegSz, Text(n)));
    std::vector<RegistryValue> values;
    ASSERT_EQ(kErrorSuccess, R().EnumValues(top, &values));
    std::vector<std::string> valueNames;
    for (const RegistryValue& v : values) valueNames.push_back(v.name);
    if (GetParam().valuesInSetOrder) {
        EXPECT_EQ((std::vector<std::string>{"z", "a", "M"}), valueNames);
    } else {
        // Sorting removes the store's own order and leaves a check that each value is listed once.
        // Bytes are compared, so M (0x4D) comes before a (0x61).
        std::sort(valueNames.begin(), valueNames.end());
        EXPECT_EQ((std::vector<std::string>{"M", "a", "z"}), valueNames);
    }
}

TEST_P(RegistryContract, MissingKeysAndValuesAreFileNotFound)
{
    HKEY k = Key("Here");
    HKEY out = nullptr;
    EXPECT_EQ(kErrorFileNotFound, R().OpenKeyEx(kRootCurrentUser, Path("Nowhere"), kKeyRead, &out));
    // The missing key's parent is missing too; the answer is the same.
    EXPECT_EQ(kErrorFileNotFound, R().OpenKeyEx(kRootCurrentUser, Path("Nowhere\\Below"), kKeyRead, &out));
    EXPECT_EQ(kErrorFileNotFound, R().OpenKeyEx(k, "Child", kKeyRead, &out));
    EXPECT_EQ(nullptr, out);
    DWORD size = 0;
    EXPECT_EQ(kErrorFileNotFound, R().QueryValueEx(k, "none", nullptr, nullptr, &size));
    EXPECT_EQ(kErrorFileNotFound, R().QueryValueEx(k, "", nullptr, nullptr, &size));
    EXPECT_EQ(kErrorFileNotFound, R().DeleteValue(k, "none"));
    EXPECT_EQ(kErrorFileNotFound, R().DeleteKeyTree(k, "Child"));
}

TEST_P(RegistryContract, HandlesAreChecked)
{
    HKEY k = nullptr;
    ASSERT_EQ(kErrorSuccess, R().CreateKeyEx(kRootCurrentUser, Path("H"), kKeyAllAccess, &k));
    std::unique_ptr<Registry> other = CreateMemoryHive();
    // k is open, but in another store, and other must refuse it.
    EXPECT_EQ(kErrorInvalidHandle, other->QueryValueEx(k, "x", nullptr, nullptr, nullptr));
    EXPECT_EQ(kErrorSuccess, R().CloseKey(kRootCurrentUser));  // roots need no closing
    HKEY child = nullptr;
    // One byte over kMaxKeyNameLength, which is 255.
    EXPECT_EQ(kErrorInvalidParameter, R().CreateKeyEx(k, std::string(256, 'n'), kKeyRead, &child));
    EXPECT_EQ(kErrorSuccess, R().CloseKey(k));
    EXPECT_EQ(kErrorInvalidHandle, R().CloseKey(k));
    EXPECT_EQ(kErrorInvalidHandle, Set(k, "x", kRegSz, Text("1")));
}

TEST_P(RegistryContract, ABatchAppliesAllOrNothing)
{
    std::vector<RegistryChange> changes(3);
    changes[0].kind = RegistryChange::kSetValue;
    changes[0].path = "HKEY_CURRENT_USER\\" + Path("Batch");
    changes[0].name = "v";
    changes[0].type = kRegSz;
    changes[0].data = Text("1");
    changes[1].kind = RegistryChange::kDeleteKey;
    changes[1].path = "HKCU\\" + Path("Does\\Not\\Exist");  // deleting what is missing is no error
    changes[2].kind = RegistryChange::kCreateKey;
    changes[2].path = "HKEY_NOWHERE\\X";
    // The first change is valid and would create Batch; the bad root in the third must keep it
    // from showing, as the open below checks.
    EXPECT_EQ(kErrorFileNotFound, R().ApplyChanges(changes));
    HKEY k = nullptr;
    EXPECT_EQ(kErrorFileNotFound, R().OpenKeyEx(kRootCurrentUser, Path("Batch"), kKeyRead, &k));

    // Without the bad change the same batch passes, with its delete of a missing key, and the
    // value's key is created on the way.
    changes.pop_back();
    ASSERT_EQ(kErrorSuccess, R().ApplyChanges(changes));
    ASSERT_EQ(kErrorSuccess, R().OpenKeyEx(kRootCurrentUser, Path("Batch"), kKeyRead, &k));
    EXPECT_EQ(Text("1"), Get(k, "V"));
    R().CloseKey(k);
}

// Runs each test once per store; the last argument makes the store's name part of the test's name,
// which GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, RegistryContract, ::testing::ValuesIn(Subjects()),
                         [](const ::testing::TestParamInfo<Subject>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
}  // namespace VTL
