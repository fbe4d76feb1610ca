/*
 * Checks registry hives through the Registry interface: the parameterised cases run on a memory
 * hive and on a hive file, others on files shared by several connections or processes. Helpers at
 * the top store and fetch text and turn a failed read into "<error N>", so one string comparison
 * checks status and data together. The process cases start this same program again, hand it path,
 * key and counts in environment variables, and follow it through the lines it prints. The last
 * cases cover the fault-injecting wrapper, the default store and the splitting of root names.
 */
#include "registry_store/hive.h"
#include "platform/registry.h"
#include "platform/overlay_env.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault/fault_registry.h"
#include "platform/testing/child_process.h"
#include "platform/testing/system.h"

namespace VTL {
namespace platform {
namespace {

// The stored form of a text: its bytes and one terminating zero. "abcd" becomes 5 bytes, the size
// the fault cases further down count on.
std::vector<BYTE> Text(const std::string& s)
{
    std::vector<BYTE> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// Hands the store's status back untouched, so tests use it to provoke access and handle errors as
// well as to store text.
LSTATUS SetText(Registry& r, HKEY key, const std::string& name, const std::string& text)
{
    std::vector<BYTE> v = Text(text);
    return r.SetValueEx(key, name, kRegSz, v.data(), static_cast<DWORD>(v.size()));
}

// The value's text, or "<error N>".
std::string GetText(Registry& r, HKEY key, const std::string& name)
{
    // The first call has no buffer and only learns the size; the second fills a buffer of exactly
    // that size. A failure of either comes back as text, so a failed comparison shows the error
    // number next to the expected value.
    DWORD type = 0, size = 0;
    LSTATUS e = r.QueryValueEx(key, name, &type, nullptr, &size);
    if (e != kErrorSuccess) return "<error " + std::to_string(e) + ">";
    std::vector<BYTE> data(size);
    e = r.QueryValueEx(key, name, &type, data.data(), &size);
    if (e != kErrorSuccess) return "<error " + std::to_string(e) + ">";
    // Going through c_str() ends the text at its first zero. Without it "1" would come back as two
    // bytes, the digit and the terminator, and equal no literal in these tests.
    return std::string(data.begin(), data.end()).c_str();
}

// Sets `name` of HKEY_LOCAL_MACHINE\`path` (created when missing) to `text` through a handle of its own.
LSTATUS PutText(Registry& r, const std::string& path, const std::string& name, const std::string& text)
{
    HKEY k = nullptr;
    LSTATUS e = r.CreateKeyEx(kRootLocalMachine, path, kKeyAllAccess, &k);
    if (e != kErrorSuccess) return e;
    // The write's status is kept while the handle is closed, so a failed write is still reported
    // and leaves no handle open.
    e = SetText(r, k, name, text);
    r.CloseKey(k);
    return e;
}

// The text of `name` of HKEY_LOCAL_MACHINE\`path`, opened for reading, or "<error N>" of the open or the read.
std::string ReadText(Registry& r, const std::string& path, const std::string& name)
{
    HKEY k = nullptr;
    const LSTATUS e = r.OpenKeyEx(kRootLocalMachine, path, kKeyRead, &k);
    if (e != kErrorSuccess) return "<error " + std::to_string(e) + ">";
    // "<error 2>" from here can mean that the key is missing or that only the value is; a test
    // that must tell them apart opens the key itself.
    std::string text = GetText(r, k, name);
    r.CloseKey(k);
    return text;
}

// A directory for one test, with a random number in its name so that runs side by side are
// unlikely to meet. Declare it before the hives that live in it: destruction runs in reverse
// order, so a hive closes its file before the directory is removed.
class TempDir {
public:
    TempDir()
        : m_path((std::filesystem::temp_directory_path() / ("vantrel-hive-" + std::to_string(std::random_device()())))
                     .string())
    {
        std::filesystem::create_directories(m_path);
    }
    ~TempDir()
    {
        // A destructor must not throw, so both calls use the overloads that report through an
        // error_code. The owner's rights are added first, because entries cannot be removed from a
        // directory without write and search permission.
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Uses EXPECT because the ASSERT macros return void and cannot stand in a function with a result.
// A failed open is therefore recorded with the hive's message, and the null pointer still goes
// back to the caller.
std::unique_ptr<Registry> MustOpen(const std::string& path, bool readOnly = false)
{
    std::string error;
    std::unique_ptr<Registry> r = OpenHiveFile(path, readOnly, &error);
    EXPECT_TRUE(r) << error;
    return r;
}

// Both kinds of hive must behave alike. What every store promises (case, two-call reads, deletion,
// enumeration, batches) is tested once for all of them in platform/registry_contract_test.cpp.
class HiveTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter is true for the file hive and false for the memory hive. Each test builds a
    // new store, so no case sees keys left by another. m_hive is declared after m_dir and so goes
    // first.
    void SetUp() override { m_hive = GetParam() ? MustOpen(m_dir.File("hive.db")) : CreateMemoryHive(); }
    TempDir m_dir;
    std::unique_ptr<Registry> m_hive;
};

// The last argument names the instances Memory and File instead of 0 and 1, which makes failures
// readable and lets a filter pick one kind of store.
INSTANTIATE_TEST_SUITE_P(Stores, HiveTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "File" : "Memory"; });

TEST_P(HiveTest, HandlesAreChecked)
{
    Registry& r = *m_hive;
    HKEY k = nullptr, child = nullptr;
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "A", kKeyAllAccess, &k));
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(k, "B\\C", kKeyAllAccess, &child));

    // A key deleted while open: its handle says so, and it may be closed.
    ASSERT_EQ(kErrorSuccess, r.DeleteKeyTree(kRootLocalMachine, "a\\b"));
    // The tree was created as "A" and "B\\C" and deleted as "a\\b", so names match without regard
    // to case. The handle `child` is on C, one level below the deleted key, and has gone with it.
    EXPECT_EQ(kErrorKeyDeleted, SetText(r, child, "x", "1"));
    // 1018 is the number behind kErrorKeyDeleted, so reading gives the same reason as the write
    // above.
    EXPECT_EQ("<error 1018>", GetText(r, child, "x"));
    EXPECT_EQ(kErrorSuccess, r.CloseKey(child));
    EXPECT_EQ(kErrorInvalidHandle, r.CloseKey(child));          // closed twice
    EXPECT_EQ(kErrorInvalidHandle, SetText(r, child, "x", "1"));  // used after closing

    // A handle of another store is not one of this store's.
    std::unique_ptr<Registry> other = CreateMemoryHive();
    // `k` is still open and valid in `r`; only the store it is shown to differs.
    EXPECT_EQ(kErrorInvalidHandle, other->QueryValueEx(k, "x", nullptr, nullptr, nullptr));
    EXPECT_EQ(kErrorSuccess, r.CloseKey(kRootLocalMachine));  // roots need no closing
    // 256 bytes is one more than a key name may have.
    EXPECT_EQ(kErrorInvalidParameter, r.CreateKeyEx(k, std::string(256, 'n'), kKeyRead, &child));
    // An empty path below a root would mean the root itself. That is a parameter error, not an
    // order to empty the root.
    EXPECT_EQ(kErrorInvalidParameter, r.DeleteKeyTree(kRootLocalMachine, ""));
    r.CloseKey(k);
}

TEST_P(HiveTest, AccessRightsOfHandles)
{
    Registry& r = *m_hive;
    HKEY w = nullptr, ro = nullptr, child = nullptr;
    // Creating a key gives its creator no extra rights: this handle asked for writing only, and
    // that is all it gets.
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "K", kKeyWrite, &w));
    ASSERT_EQ(kErrorSuccess, SetText(r, w, "v", "1"));
    EXPECT_EQ("<error 5>", GetText(r, w, "v"));  // a write-only handle cannot query
    // Rights belong to the handle and not to the key. `w` and `ro` are open on the same key at
    // once, and each is refused what the other may do.
    ASSERT_EQ(kErrorSuccess, r.OpenKeyEx(kRootLocalMachine, "K", kKeyRead, &ro));
    EXPECT_EQ("1", GetText(r, ro, "v"));
    EXPECT_EQ(kErrorAccessDenied, SetText(r, ro, "v", "2"));
    EXPECT_EQ(kErrorAccessDenied, r.DeleteValue(ro, "v"));
    EXPECT_EQ(kErrorAccessDenied, r.CreateKeyEx(ro, "New", kKeyRead, &child));  // cannot create below it
    EXPECT_EQ(kErrorSuccess, r.DeleteValue(w, "v"));
    // `w` may delete, so the answer is about the value: it went with the call above. A missing
    // value and a missing right must stay two different errors.
    EXPECT_EQ(kErrorFileNotFound, r.DeleteValue(w, "v"));
    r.CloseKey(w);
    r.CloseKey(ro);
}

// Closed handles are issued again: one issued anew has the key and rights of its new open only, and
// many closed and opened again (more than the hive keeps for reuse) stay apart.
TEST_P(HiveTest, AHandleIssuedAgainIsOnlyItsNewKey)
{
    Registry& r = *m_hive;
    HKEY ro = nullptr, w = nullptr;
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "Old", kKeyAllAccess, &w));
    ASSERT_EQ(kErrorSuccess, SetText(r, w, "v", "old"));
    ASSERT_EQ(kErrorSuccess, r.CloseKey(w));
    ASSERT_EQ(kErrorSuccess, r.OpenKeyEx(kRootLocalMachine, "Old", kKeyRead, &ro));
    ASSERT_EQ(kErrorSuccess, r.CloseKey(ro));
    // The two handles on Old are closed by now, so this one may carry a number used before.
    // Anything left over from its earlier life would show as read rights or as a write that lands
    // in Old.
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "New", kKeyWrite, &w));
    EXPECT_EQ(kErrorSuccess, SetText(r, w, "v", "new"));  // write rights, on the new key
    EXPECT_EQ("<error 5>", GetText(r, w, "v"));           // and no read rights of the old open
    ASSERT_EQ(kErrorSuccess, r.CloseKey(w));
    ASSERT_EQ(kErrorSuccess, r.OpenKeyEx(kRootLocalMachine, "Old", kKeyRead, &ro));
    // Old still holds its own text, which proves that "new" went into the other key.
    EXPECT_EQ("old", GetText(r, ro, "v"));
    ASSERT_EQ(kErrorSuccess, r.CloseKey(ro));

    // 5000 handles on only seven keys, K0 to K6. Many handles share each key, so a handle mixed up
    // with another mostly shows as a different key's text.
    std::vector<HKEY> keys(5000);
    // The second round opens 5000 handles again after the first round closed all of its own.
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "Many\\K" + std::to_string(i % 7),
                                                    kKeyAllAccess, &keys[i]));
        // Handles open at the same time must all differ, even those on the same key; the set would
        // drop any duplicate.
        EXPECT_EQ(keys.size(), std::set<HKEY>(keys.begin(), keys.end()).size());
        std::map<std::size_t, std::string> last;  // by key: the last text written through any of its handles
        // Writes through 11 handles a round: 0, 499, 998 up to 4990, then 1 up to 4991. As 499 % 7
        // is 2, they visit keys 0, 2, 4, 6, 1, 3, 5 in turn, so `last` has an entry for every key
        // before the reads. Later writes replace earlier ones: in the first round key 0 gets "0"
        // and then "3493".
        for (std::size_t i = round; i < keys.size(); i += 499) {
            ASSERT_EQ(kErrorSuccess, SetText(r, keys[i], "n", std::to_string(i)));
            last[i % 7] = std::to_string(i);
        }
        // Of the 20 handles read here only one a round was also written through (index 0, then
        // 500). The others see the value because handles on one key share what is stored there.
        for (std::size_t i = 0; i < keys.size(); i += 250) EXPECT_EQ(last[i % 7], GetText(r, keys[i], "n"));
        for (HKEY k : keys) ASSERT_EQ(kErrorSuccess, r.CloseKey(k));
        // Nothing was opened since the loop closed this handle, so its number cannot have been
        // issued again and must be refused.
        EXPECT_EQ(kErrorInvalidHandle, r.CloseKey(keys.front()));
    }
}

TEST_P(HiveTest, ThreadsUseTheirOwnHandlesAtOnce)
{
    Registry& r = *m_hive;
    std::vector<std::thread> threads;
    // Each thread counts in an element of its own, so the counters need no lock, and the test
    // compares them once, on the main thread.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&r, &mismatches, t] {
            HKEY k = nullptr;
            if (r.CreateKeyEx(kRootLocalMachine, "Shared\\T" + std::to_string(t), kKeyAllAccess, &k) != kErrorSuccess) {
                // A thread that cannot open its key counts one mismatch and stops, since it has no
                // handle to work with.
                ++mismatches[t];
                return;
            }
            for (int i = 0; i < 50; ++i) {
                // The text is different for each thread and step: thread 2 writes "2000" to
                // "2049". A value that strayed over from another thread could not pass the
                // comparison.
                std::string v = std::to_string(t * 1000 + i);
                if (SetText(r, k, "v", v) != kErrorSuccess || GetText(r, k, "v") != v) ++mismatches[t];
            }
            r.CloseKey(k);
        });
    }
    // The threads hold references to locals of this function, and their counts may be read only
    // after they end, so all are joined first.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(std::vector<int>(4, 0), mismatches);
}

// A key opened before is found again without walking its path; a deleted key must not be.
TEST_P(HiveTest, AKeyOpenedBeforeIsNotFoundOnceDeleted)
{
    Registry& r = *m_hive;
    HKEY k = nullptr;
    ASSERT_EQ(kErrorSuccess, PutText(r, "K\\A\\B", "v", "old"));
    // This open uses another spelling than the one that created the key. It comes before the
    // deletion, so whatever the hive remembers of an opened key is in place when the key goes.
    ASSERT_EQ("old", ReadText(r, "k\\a\\b", "v"));

    std::vector<RegistryChange> changes(1);
    // The key goes through a batch and not through DeleteKeyTree, and the batch names the parent
    // A. The open below asks for B, which the change never mentions.
    changes[0].kind = RegistryChange::kDeleteKey;
    changes[0].path = "HKEY_LOCAL_MACHINE\\K\\A";
    ASSERT_EQ(kErrorSuccess, r.ApplyChanges(changes));
    EXPECT_EQ(kErrorFileNotFound, r.OpenKeyEx(kRootLocalMachine, "K\\A\\B", kKeyRead, &k));

    // A key under a handle whose key went: the handle's key is gone, not merely the path.
    HKEY parent = nullptr;
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "K\\A", kKeyAllAccess, &parent));
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(parent, "B", kKeyAllAccess, &k));
    r.CloseKey(k);
    // The deletion starts at K, so the key behind `parent` goes as part of an ancestor's tree and
    // not by its own name.
    ASSERT_EQ(kErrorSuccess, r.DeleteKeyTree(kRootLocalMachine, "K"));
    EXPECT_EQ(kErrorKeyDeleted, r.OpenKeyEx(parent, "B", kKeyRead, &k));
    r.CloseKey(parent);

    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "K\\A\\B", kKeyAllAccess, &k));
    // The same path exists again but is a new, empty key: error 2 says that "old" did not come
    // back with it.
    EXPECT_EQ("<error 2>", GetText(r, k, "v"));
    r.CloseKey(k);
}

// Opening the same text again (as a configuration's checks do, one after another) names the key it names
// now: below another parent another key, and nothing once the key is deleted.
TEST_P(HiveTest, TheSameTextOpenedAgainNamesWhatItNamesNow)
{
    Registry& r = *m_hive;
    HKEY x = nullptr, k = nullptr;
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "X", kKeyAllAccess, &x));
    // The text "A\\B" below these three parents names three separate keys, and each one stores its
    // index in this array.
    const HKEY parents[] = {kRootLocalMachine, kRootCurrentUser, x};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(parents[i], "A\\B", kKeyAllAccess, &k));
        ASSERT_EQ(kErrorSuccess, SetText(r, k, "v", std::to_string(i)));
        r.CloseKey(k);
    }
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 3; ++i) {
            // The same text is opened twice in a row and then below the next parent. A shortcut
            // that went by the text alone would answer with the previous parent's number.
            ASSERT_EQ(kErrorSuccess, r.OpenKeyEx(parents[i], "A\\B", kKeyRead, &k));
            EXPECT_EQ(std::to_string(i), GetText(r, k, "v"));
            r.CloseKey(k);
            ASSERT_EQ(kErrorSuccess, r.OpenKeyEx(parents[i], "A\\B", kKeyRead, &k));
            EXPECT_EQ(std::to_string(i), GetText(r, k, "v"));
            r.CloseKey(k);
        }
    }
    // Only the A directly below HKEY_LOCAL_MACHINE goes; the one below X is another key in the
    // same root.
    ASSERT_EQ(kErrorSuccess, r.DeleteKeyTree(kRootLocalMachine, "A"));
    EXPECT_EQ(kErrorFileNotFound, r.OpenKeyEx(kRootLocalMachine, "A\\B", kKeyRead, &k));
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "A\\B", kKeyAllAccess, &k));
    // Creating the path again gives a key without values, not the deleted one with its "0".
    EXPECT_EQ("<error 2>", GetText(r, k, "v"));
    r.CloseKey(k);
    r.CloseKey(x);
}

// Another connection (another process) deletes and re-creates a key this one opened before.
TEST(HiveFile, AKeyReplacedByAnotherConnectionIsOpenedAnew)
{
    TempDir dir;
    std::unique_ptr<Registry> writer = MustOpen(dir.File("h.db"));
    // Two opens of one file are two connections, each with its own memory of the keys it opened.
    // This brings about in one process what two processes would do to each other.
    std::unique_ptr<Registry> reader = MustOpen(dir.File("h.db"));
    ASSERT_EQ(kErrorSuccess, PutText(*writer, "S\\K", "v", "old"));
    EXPECT_EQ("old", ReadText(*reader, "S\\K", "v"));

    ASSERT_EQ(kErrorSuccess, writer->DeleteKeyTree(kRootLocalMachine, "S"));
    // The reader opened this key a moment ago and got "old"; it must notice the deletion although
    // it made no change itself.
    EXPECT_EQ("<error 2>", ReadText(*reader, "S\\K", "v"));

    ASSERT_EQ(kErrorSuccess, PutText(*writer, "S\\K", "v", "new"));
    EXPECT_EQ("new", ReadText(*reader, "S\\K", "v"));

    // Replaced between two opens of this connection, with no look in between.
    ASSERT_EQ(kErrorSuccess, writer->DeleteKeyTree(kRootLocalMachine, "S"));
    ASSERT_EQ(kErrorSuccess, PutText(*writer, "S\\K", "v", "newer"));
    // The reader last saw "new". That key is deleted and another stands at the same path, so only
    // a fresh look can give "newer".
    EXPECT_EQ("newer", ReadText(*reader, "s\\k", "v"));

    // Opened again with nothing committed in between (the kept key is trusted without a look), then
    // deleted by the other connection: the next open looks and finds it gone.
    EXPECT_EQ("newer", ReadText(*reader, "S\\K", "v"));
    ASSERT_EQ(kErrorSuccess, writer->DeleteKeyTree(kRootLocalMachine, "S"));
    EXPECT_EQ("<error 2>", ReadText(*reader, "S\\K", "v"));
}

TEST(HiveFile, AReaderSeesCommittedChangesAtItsNextRead)
{
    TempDir dir;
    std::unique_ptr<Registry> writer = MustOpen(dir.File("h.db"));
    std::unique_ptr<Registry> reader = MustOpen(dir.File("h.db"));
    HKEY w = nullptr, rd = nullptr;
    ASSERT_EQ(kErrorSuccess, writer->CreateKeyEx(kRootLocalMachine, "S", kKeyAllAccess, &w));
    // This handle is opened before the value exists and stays open through both writes, so each
    // read has to show the newest commit and not the state at the time of the open.
    ASSERT_EQ(kErrorSuccess, reader->OpenKeyEx(kRootLocalMachine, "s", kKeyRead, &rd));
    // Error 2 is about the value here: the key was opened, but nothing has been stored in it yet.
    EXPECT_EQ("<error 2>", GetText(*reader, rd, "v"));
    ASSERT_EQ(kErrorSuccess, SetText(*writer, w, "v", "first"));
    EXPECT_EQ("first", GetText(*reader, rd, "v"));
    ASSERT_EQ(kErrorSuccess, SetText(*writer, w, "v", "second"));
    EXPECT_EQ("second", GetText(*reader, rd, "v"));
    writer->CloseKey(w);
    reader->CloseKey(rd);

    // And the contents survive closing and reopening.
    writer.reset();
    // Both connections are closed before the file is opened again, so the text read next can only
    // come from the file.
    reader.reset();
    std::unique_ptr<Registry> again = MustOpen(dir.File("h.db"), true);
    ASSERT_EQ(kErrorSuccess, again->OpenKeyEx(kRootLocalMachine, "S", kKeyRead, &rd));
    EXPECT_EQ("second", GetText(*again, rd, "v"));
    again->CloseKey(rd);
}

// What a read-only hive answers; the number of answers that were wrong.
int ReadOnlyMistakes(Registry& r)
{
    // Counts mistakes instead of asserting, because one caller runs this in a process that gave up
    // root and gets only a number back. Each comparison adds 0 or 1.
    int wrong = 0;
    HKEY k = nullptr;
    wrong += !r.IsReadOnly();
    // Present exists, and the same call with kKeyRead succeeds further down, so it is the rights
    // asked for that are refused here.
    wrong += r.CreateKeyEx(kRootLocalMachine, "Present", 0x2001F, &k) != kErrorAccessDenied;
    // Reading alone would be allowed, but the key is missing and would have to be created.
    wrong += r.CreateKeyEx(kRootLocalMachine, "Missing", kKeyRead, &k) != kErrorAccessDenied;
    wrong += SetText(r, kRootLocalMachine, "v", "1") != kErrorAccessDenied;
    // Even a batch without changes is refused, so a caller learns that the hive is read-only
    // before it has anything to lose.
    wrong += r.ApplyChanges({}) != kErrorAccessDenied;
    // Without the handle the value cannot be checked, so the count ends here with one more
    // mistake.
    if (r.CreateKeyEx(kRootLocalMachine, "Present", kKeyRead, &k) != kErrorSuccess) return wrong + 1;
    wrong += GetText(r, k, "v") != "1";
    r.CloseKey(k);
    return wrong;
}

class ReadOnlyHive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The writer is local to SetUp and closed when it returns, so the tests open the file with
        // no other connection on it.
        std::unique_ptr<Registry> w = MustOpen(m_path);
        ASSERT_EQ(kErrorSuccess, PutText(*w, "Present", "v", "1"));
    }
    TempDir m_dir;
    // Built from m_dir, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string m_path = m_dir.File("h.db");
};

TEST_F(ReadOnlyHive, OpenedReadOnlyRefusesWriteAccess)
{
    std::unique_ptr<Registry> r = MustOpen(m_path, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(0, ReadOnlyMistakes(*r));
}

TEST_F(ReadOnlyHive, AFileTheProcessMayNotWriteRefusesWriteAccess)
{
    if (testing::SystemIsWindows()) GTEST_SKIP() << "file modes and giving up root are POSIX's; a Windows file's rights are its ACL";
    using std::filesystem::perms;
    const perms readable = perms::owner_read | perms::group_read | perms::others_read;
    // Everybody may list and enter the directory, so that a process without root still reaches the
    // file. Only its owner may write there.
    std::filesystem::permissions(m_dir.Path(), readable | perms::owner_write | perms::owner_exec | perms::group_exec |
                                                   perms::others_exec);
    std::filesystem::permissions(m_path, readable | perms::owner_write);
    // For an ordinary user it is enough to take away the file's write permission. The hive is then
    // opened with readOnly false and must find out by itself that it cannot write.
    if (!testing::IsPrivileged()) {
        std::filesystem::permissions(m_path, readable);
        std::unique_ptr<Registry> r = MustOpen(m_path, false);
        ASSERT_TRUE(r);
        EXPECT_EQ(0, ReadOnlyMistakes(*r));
        return;
    }
    // Root may write every file: look from a process that gave up root.
    const int mistakes = testing::RunWithoutRoot([this] {
        std::unique_ptr<Registry> r = OpenHiveFile(m_path, false, nullptr);
        // 101 marks a failed open. ReadOnlyMistakes returns at most 6, so the two cannot be
        // confused in the single number that comes back.
        return r ? ReadOnlyMistakes(*r) : 101;
    });
    EXPECT_EQ(0, mistakes);
}

TEST(HiveFile, SomethingElseIsNotOpenedAsAHive)
{
    TempDir dir;
    std::string error;
    // A read-only open of a missing file has to fail; it may not create an empty hive.
    EXPECT_FALSE(OpenHiveFile(dir.File("missing.db"), true, &error));
    EXPECT_NE(std::string::npos, error.find("does not exist")) << error;

    std::FILE* f = std::fopen(dir.File("junk.db").c_str(), "wb");
    std::fputs("this is not a database file, it is text that is long enough to have a header", f);
    std::fclose(f);
    EXPECT_FALSE(OpenHiveFile(dir.File("junk.db"), false, &error));
    EXPECT_NE(std::string::npos, error.find("not a registry hive")) << error;

    // Another program's database is left alone.
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir.File("other.db").c_str(), &db));
    // One table makes this a real SQLite database with one entry in its schema, unlike the junk
    // file above, which is no database at all.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr));
    sqlite3_close(db);
    // Opened with writing allowed, so a hive that set up its own tables in any database it met
    // would do so here.
    EXPECT_FALSE(OpenHiveFile(dir.File("other.db"), false, &error));
    EXPECT_NE(std::string::npos, error.find("not a registry hive")) << error;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir.File("other.db").c_str(), &db));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
    // The schema is counted by SQLite itself: still the one table, so the refused open added
    // nothing.
    EXPECT_EQ(1, sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Processes: each writer is this test program started anew (testing::ChildProcess), running only
// HiveChild.DISABLED_WriteValues.

// Commits values v1, v2, ... (count of them, or without end for 0) to `key` of the hive at `path`, printing
// "committed N" after commit N up to `reportUntil`. 0 when done, else where it failed.
int WriteValues(const std::string& path, const std::string& key, int count, int reportUntil)
{
    // Each way to fail has its own number: 2 for the open, 3 for the key, 4 for a write. The child
    // process passes it on as its exit status.
    std::unique_ptr<Registry> r = OpenHiveFile(path, false, nullptr);
    if (!r) return 2;
    HKEY k = nullptr;
    if (r->CreateKeyEx(kRootLocalMachine, key, kKeyAllAccess, &k) != kErrorSuccess) return 3;
    for (int i = 1; count == 0 || i <= count; ++i) {
        if (SetText(*r, k, "v" + std::to_string(i), std::to_string(i)) != kErrorSuccess) return 4;
        // The report comes after the write has succeeded, never before, so every number printed
        // stands for a value that must be found later.
        if (i <= reportUntil) {
            std::printf("committed %d\n", i);
            // Output to a pipe is buffered in blocks. Without the flush a report could sit in this
            // process and be lost when it is killed.
            std::fflush(stdout);
        }
    }
    r->CloseKey(k);
    return 0;
}

// GoogleTest leaves out tests named DISABLED_ in a normal run, so this one does its work only when
// StartWriter asks for it by name.
TEST(HiveChild, DISABLED_WriteValues)
{
    const std::string path = testing::EnvOr("VANTREL_TEST_HIVE");
    // Without a path the test was started by hand together with the other disabled ones, and there
    // is no hive to write to.
    if (path.empty()) GTEST_SKIP();
    const int count = std::atoi(testing::EnvOr("VANTREL_TEST_COUNT").c_str());
    const int reportUntil = std::atoi(testing::EnvOr("VANTREL_TEST_REPORT", "0").c_str());
    // Ends the process at once with the result as its exit status, before GoogleTest can replace
    // it with its own. _Exit flushes no streams, which is one more reason for the flush after each
    // report.
    std::_Exit(WriteValues(path, testing::EnvOr("VANTREL_TEST_KEY"), count, reportUntil));
}

// The numbers travel as text in the environment and are read back with atoi in the child. A count
// of 0 gives a writer that goes on until it is killed.
std::unique_ptr<testing::ChildProcess> StartWriter(const std::string& path, const std::string& key, int count,
                                                   int reportUntil)
{
    return testing::ChildProcess::StartTest("HiveChild.DISABLED_WriteValues",
                                            {{"VANTREL_TEST_HIVE", path},
                                             {"VANTREL_TEST_KEY", key},
                                             {"VANTREL_TEST_COUNT", std::to_string(count)},
                                             {"VANTREL_TEST_REPORT", std::to_string(reportUntil)}},
                                            true);
}

// The highest commit the writer reported so far.
int LastReport(const testing::ChildProcess& writer)
{
    // The number begins 10 characters after the start of "committed ", and atoi stops at the line
    // end: "committed 7\ncommitted 12\n" gives 12. A last line cut short by a kill does no harm,
    // since the first digits of a number never make a larger one.
    int last = 0;
    const std::string& out = writer.Out();
    for (std::size_t at = out.find("committed "); at != std::string::npos; at = out.find("committed ", at + 1))
        last = std::max(last, std::atoi(out.c_str() + at + 10));
    return last;
}

TEST(HiveFile, ProcessesShareOneHive)
{
    TempDir dir;
    std::string path = dir.File("shared.db");
    // The hive returned here is a temporary and closed again at the end of the statement, so
    // neither process has to race the other to create the file.
    MustOpen(path);  // created before both start
    std::unique_ptr<testing::ChildProcess> child = StartWriter(path, "Child", 100, 0);
    ASSERT_TRUE(child->Started());
    // This process writes its own 100 values while the child writes 100 to another key, so the two
    // compete for the file but not for the same values.
    EXPECT_EQ(0, WriteValues(path, "Parent", 100, 0));
    EXPECT_EQ(0, child->Wait());

    std::unique_ptr<Registry> r = MustOpen(path, true);
    for (const char* key : {"Child", "Parent"}) {
        HKEY k = nullptr;
        ASSERT_EQ(kErrorSuccess, r->OpenKeyEx(kRootLocalMachine, key, kKeyRead, &k));
        std::vector<RegistryValue> values;
        ASSERT_EQ(kErrorSuccess, r->EnumValues(k, &values));
        // Both writers reported success, so a smaller number would mean that one had overwritten
        // the other's commits.
        EXPECT_EQ(100u, values.size()) << key;
        r->CloseKey(k);
    }
}

// Real time: another process commits back to back for as long as this one opens, reads and writes the
// same hive; each of those must get through (a writer waits its turn, at most the busy time-out).
TEST(HiveFile, AnotherProcessCommittingBackToBackNeverStopsOpeningReadingOrWriting)
{
    TempDir dir;
    std::string path = dir.File("busy.db");
    MustOpen(path);
    // It reports its first 20 commits and then commits silently, so it never waits for this process.
    std::unique_ptr<testing::ChildProcess> child = StartWriter(path, "Busy", 0, 20);
    ASSERT_TRUE(child->Started());
    std::size_t from = 0;
    // Waits until the writer is well under way. From then on the key Busy and its first value
    // exist, which the reads below rely on.
    ASSERT_TRUE(child->WaitForOutput("committed 20\n", from));
    for (int round = 0; round < 5; ++round) {
        std::string error;
        // The hive is opened anew in each round, because opening it under constant commits is one
        // of the things tested.
        std::unique_ptr<Registry> r = OpenHiveFile(path, false, &error);
        ASSERT_TRUE(r) << error;
        HKEY busy = nullptr;
        ASSERT_EQ(kErrorSuccess, r->OpenKeyEx(kRootLocalMachine, "Busy", kKeyRead, &busy));
        EXPECT_EQ("1", GetText(*r, busy, "v1"));
        r->CloseKey(busy);
        HKEY mine = nullptr;
        ASSERT_EQ(kErrorSuccess, r->CreateKeyEx(kRootLocalMachine, "Mine", kKeyAllAccess, &mine));
        for (int i = 0; i < 5; ++i) EXPECT_EQ(kErrorSuccess, SetText(*r, mine, "v" + std::to_string(i), "x"));
        r->CloseKey(mine);
    }
    child->Kill();
    // -1 is the answer for a killed process. A writer that had stopped on an error would give 2, 3
    // or 4, so this also shows that it was still committing up to the kill.
    EXPECT_EQ(-1, child->Wait());
}

TEST_P(HiveTest, KeysNestAtMost512Levels)
{
    std::string path;
    // 511 times "k\\", and one more "k" at the create call makes 512 levels.
    for (int i = 0; i < 511; ++i) path += "k\\";
    HKEY deep = nullptr;
    ASSERT_EQ(kErrorSuccess, m_hive->CreateKeyEx(kRootCurrentUser, path + "k", kKeyAllAccess, &deep));  // 512
    HKEY k = nullptr;
    // Depth counts from the root and not from the handle: `deep` is at level 512, so its first
    // subkey would be at 513.
    EXPECT_EQ(kErrorInvalidParameter, m_hive->CreateKeyEx(deep, "x", kKeyAllAccess, &k));
    EXPECT_EQ(kErrorInvalidParameter, m_hive->CreateKeyEx(kRootCurrentUser, path + "k\\x", kKeyAllAccess, &k));
    RegistryChange c;
    c.kind = RegistryChange::kCreateKey;
    // The same level 513, this time in a batch, which must keep the same limit as the direct
    // calls.
    c.path = "HKEY_CURRENT_USER\\" + path + "k\\x";
    EXPECT_EQ(kErrorInvalidParameter, m_hive->ApplyChanges({c}));
    EXPECT_EQ(kErrorSuccess, m_hive->CreateKeyEx(deep, "", kKeyAllAccess, &k));  // the key itself
    m_hive->CloseKey(k);
    m_hive->CloseKey(deep);
}

TEST(HiveFile, AKillDuringWritesLosesNothingCommitted)
{
    TempDir dir;
    std::string path = dir.File("killed.db");
    MustOpen(path);
    // With INT_MAX as its limit the writer reports each commit, so its output is the full list of
    // what must survive.
    std::unique_ptr<testing::ChildProcess> child = StartWriter(path, "K", 0, INT_MAX);
    ASSERT_TRUE(child->Started());
    std::size_t from = 0;
    ASSERT_TRUE(child->WaitForOutput("committed 40\n", from));
    child->Kill();
    EXPECT_EQ(-1, child->Wait());  // reads every report the writer made before the kill
    // The writer may have committed one value more than it could report. The test therefore asks
    // only for the reported ones and does not complain about a further one.
    const int acknowledged = LastReport(*child);
    ASSERT_GE(acknowledged, 40);

    std::unique_ptr<Registry> r = MustOpen(path);  // a writer rolls back a torn transaction
    HKEY k = nullptr;
    ASSERT_EQ(kErrorSuccess, r->OpenKeyEx(kRootLocalMachine, "K", kKeyRead, &k));
    for (int i = 1; i <= acknowledged; ++i) EXPECT_EQ(std::to_string(i), GetText(*r, k, "v" + std::to_string(i)));
    r->CloseKey(k);
    sqlite3* db = nullptr;
    // Values that can be read prove only the pages they lie on. SQLite's own check goes through
    // the whole file and answers with a single row "ok" when it finds nothing wrong.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
    EXPECT_STREQ("ok", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(FaultRegistry, InjectsFailedOpensWritesAndChangedValues)
{
    std::unique_ptr<Registry> hive = CreateMemoryHive();
    FaultRegistry r(*hive);
    HKEY k = nullptr;
    // One counter serves creating and opening alike: the first failure hits CreateKeyEx, the
    // second OpenKeyEx, and the third call goes through to the hive.
    r.FailNextOpens(2, kErrorAccessDenied);
    EXPECT_EQ(kErrorAccessDenied, r.CreateKeyEx(kRootLocalMachine, "F", kKeyAllAccess, &k));
    EXPECT_EQ(kErrorAccessDenied, r.OpenKeyEx(kRootLocalMachine, "F", kKeyRead, &k));
    ASSERT_EQ(kErrorSuccess, r.CreateKeyEx(kRootLocalMachine, "F", kKeyAllAccess, &k));
    // The two injected failures count as calls as well as the one that succeeded.
    EXPECT_EQ(3, r.OpenCalls());

    r.FailNextWrites(1, kErrorIoFailed);
    EXPECT_EQ(kErrorIoFailed, SetText(r, k, "v", "abcd"));
    ASSERT_EQ(kErrorSuccess, SetText(r, k, "v", "abcd"));

    // The stored value is "abcd" with its zero, 5 bytes. With +2 the second read finds 7 bytes,
    // too many for the buffer, and reports that size; with -2 it finds 3 and succeeds; the last
    // case keeps the size and changes the type.
    struct Case {
        int delta;
        DWORD type;
        LSTATUS result;
        DWORD size;
        DWORD seenType;
    } cases[] = {
        {+2, FaultRegistry::kKeepType, kErrorMoreData, 7, kRegSz},
        {-2, FaultRegistry::kKeepType, kErrorSuccess, 3, kRegSz},
        {0, kRegExpandSz, kErrorSuccess, 5, kRegExpandSz},
    };
    for (const Case& c : cases) {
        // Named "V" here and read as "v" below: the fault finds its value without regard to case.
        r.ChangeBetweenReads("V", c.delta, c.type);
        DWORD type = 0, size = 0;
        ASSERT_EQ(kErrorSuccess, r.QueryValueEx(k, "v", &type, nullptr, &size));
        EXPECT_EQ(5u, size);  // the size query sees the value as it is
        // As large as the first query said and no larger, like the buffer of any caller that reads
        // in two calls.
        BYTE buffer[5];
        EXPECT_EQ(c.result, r.QueryValueEx(k, "v", &type, buffer, &size));
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(c.seenType, type);
    }
    r.ClearFaults();
    // The faults changed only what the reads reported; the stored value is still the one written.
    EXPECT_EQ("abcd", GetText(r, k, "v"));
    r.CloseKey(k);
}

TEST(RegistryInstall, TheDefaultStoreIsAnInMemoryHive)
{
    HKEY k = nullptr;
    ASSERT_EQ(kErrorSuccess, GetEnv().GetRegistry().CreateKeyEx(kRootCurrentUser, "InstallTest", kKeyAllAccess, &k));
    ASSERT_EQ(kErrorSuccess, SetText(GetEnv().GetRegistry(), k, "v", "default"));
    GetEnv().GetRegistry().CloseKey(k);
    {
        std::unique_ptr<Registry> mine = CreateMemoryHive();
        // `mine` is declared before the overlay that points to it, so the overlay is taken down
        // first when the block ends.
        ScopedOverlay installed{SystemEnvSettings().WithRegistry(*mine)};
        EXPECT_EQ(mine.get(), &GetEnv().GetRegistry());
        EXPECT_EQ(kErrorFileNotFound, GetEnv().GetRegistry().OpenKeyEx(kRootCurrentUser, "InstallTest", kKeyRead, &k));
    }
    // With the overlay gone the default store answers again, and it still has the key written
    // before the block.
    ASSERT_EQ(kErrorSuccess, GetEnv().GetRegistry().OpenKeyEx(kRootCurrentUser, "InstallTest", kKeyRead, &k));
    EXPECT_EQ("default", GetText(GetEnv().GetRegistry(), k, "v"));
    // The default store outlives this test, so the key is removed for the tests after it. It is
    // still open at this point, and closing the handle of a deleted key is allowed.
    GetEnv().GetRegistry().DeleteKeyTree(kRootCurrentUser, "InstallTest");
    GetEnv().GetRegistry().CloseKey(k);
}

TEST(RegistryPaths, RootNamesAndPaths)
{
    HKEY root = nullptr;
    std::string sub;
    ASSERT_TRUE(SplitRegistryPath("HKEY_LOCAL_MACHINE\\Software\\X", &root, &sub));
    EXPECT_EQ(kRootLocalMachine, root);
    EXPECT_EQ("Software\\X", sub);
    // The short name works in any case, and a root without a subkey gives an empty rest.
    ASSERT_TRUE(SplitRegistryPath("hkcu", &root, &sub));
    EXPECT_EQ(kRootCurrentUser, root);
    EXPECT_EQ("", sub);
    // A root name must match as a whole: one letter more makes it an unknown root, although it
    // begins with a known one.
    EXPECT_FALSE(SplitRegistryPath("HKEY_LOCAL_MACHINES\\X", &root, &sub));
    EXPECT_EQ("HKEY_USERS", RootKeyName(RootKeyFromName("HKU")));
    EXPECT_EQ("", RootKeyName(nullptr));
}

}  // namespace
}  // namespace platform
}  // namespace VTL
