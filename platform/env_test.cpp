// The seam's contract, written once and run against every Env: this machine's (in a scratch folder) and the
// in-memory one. Then the fault-injecting decorator on top of the in-memory one.
#include "common/testing/scratch.h"
#include "platform/testing/child_process.h"
#include "platform/testing/file_times.h"
#include "platform/testing/system.h"
#include "platform/env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/fault/fault_env.h"
#include "platform/memory/memory_env.h"
#include "platform/overlay_env.h"
#include "registry_store/hive.h"

namespace VTL {
namespace platform {
namespace {

// One implementation under test: the Env, a folder of its own in it, and how to remove a folder whole.
struct Subject {
    // Makes a fresh Env whose local zone is the given TZ text. The fixture passes an empty text,
    // as its tests do not depend on the zone.
    std::function<std::unique_ptr<Env>(const std::string& timeZone)> make;
    std::function<std::string(Env&)> makeRoot;
    std::function<void(Env&, const std::string&)> removeFolder;
    // Drive letters and network paths are the system's own (Windows), not places only a drive map gives.
    bool systemDrives = false;
    // Wine's system Env: a folder removed while watched stays until the watch lets it go, unreported.
    bool removedFolderUnseen = false;
    // Sets a file's modification time; the finest step of time its status keeps, in nanoseconds.
    std::function<bool(Env&, const std::string&, std::int64_t, long)> setModified;
    // With 100, a time of 123456789 ns is kept as 123456700.
    long timeStepNs = 1;
    // Lets the Env's tick counter move (the in-memory clock moves only when told to).
    std::function<void(Env&)> passTime;
    // Its named mutexes are the machine's, shared with other processes (the in-memory ones are not).
    bool machineWideMutexes = false;
};

struct Named {
    const char* name;
    Subject subject;
};

std::ostream& operator<<(std::ostream& os, const Named& n) { return os << n.name; }

// The lock directory of the system Envs under test, and of the child processes that share their mutexes.
std::string SystemLockDirectory()
{
    // The name is fixed, since a parent and its child process must meet in one folder to share a
    // mutex. Random mutex names keep separate runs apart.
    return (std::filesystem::temp_directory_path() / "vantrel-env-test-locks").string();
}

// The values are given by position, in the order in which Subject declares its fields. A field
// added in the middle of Subject shifts the values after it, so both entries have to change with
// it.
const Named kSubjects[] = {
    {"System",
     {[](const std::string& tz) {
          SystemEnvSettings s;
          s.timeZone = tz;
          s.lockDirectory = SystemLockDirectory();
          return NewSystemEnv(s);
      },
      [](Env&) {
          // The random number gives each test its own folder, so runs side by side do not see each
          // other's files or watch events.
          const auto dir = std::filesystem::temp_directory_path() /
                           ("vantrel-env-test-" + std::to_string(std::random_device()()));
          std::filesystem::create_directories(dir);
          return dir.string();
      },
      [](Env&, const std::string& dir) { std::filesystem::remove_all(dir); },
      VTL::testing::SystemIsWindows(), VTL::testing::RunningUnderWine(),
      [](Env&, const std::string& path, std::int64_t s, long ns) { return VTL::testing::SetFileTimes(path, s, ns); },
      VTL::testing::SystemIsWindows() ? 100L : 1L,  // Windows keeps times in 100 ns steps
      [](Env&) {}, true}},
    {"Memory",
     {[](const std::string& tz) {
          MemoryEnv::Settings s;
          s.timeZone = tz;
          return std::unique_ptr<Env>(new MemoryEnv(s));
      },
      [](Env& env) {
          // The casts in this entry hold because the tests hand its functions an Env made by this
          // entry's own `make`.
          static_cast<MemoryEnv&>(env).MakeDirectories("/scratch/env");
          return std::string("/scratch/env");
      },
      [](Env& env, const std::string& dir) { static_cast<MemoryEnv&>(env).RemoveDirectory(dir); }, false, false,
      [](Env& env, const std::string& path, std::int64_t s, long ns) {
          return static_cast<MemoryEnv&>(env).SetModified(path, s, ns);
      },
      1, [](Env& env) { static_cast<MemoryEnv&>(env).SimClock().Advance(1); }, false}},
};

// Gives each test a new Env and a folder of its own. The system's named mutexes live outside that
// folder, so tests that use them must pick names that no other run has.
class EnvContract : public ::testing::TestWithParam<Named> {
protected:
    void SetUp() override
    {
        env = GetParam().subject.make("");
        root = GetParam().subject.makeRoot(*env);
    }
    // The folder goes while `env` still exists, because the memory subject removes it through the
    // Env. Watches are locals of the test body and have been let go by now.
    void TearDown() override { GetParam().subject.removeFolder(*env, root); }

    std::string At(const std::string& name) const { return root + "/" + name; }
    std::string Read(const std::string& path)
    {
        // A failed read becomes a marker text, so a comparison with the expected contents fails
        // and shows why.
        std::string text;
        return env->ReadFile(path, text) ? text : "<unreadable>";
    }
    // Waits (real time, bounded) until an event of `kind` for `name` arrives; the events taken on the way.
    std::vector<FolderEvent> AwaitEvent(FolderWatch& watch, FolderEvent::Kind kind, const std::string& name)
    {
        std::vector<FolderEvent> seen;
        // Takes at most 100 batches, waiting up to 10 s for each. A timeout, a break or an
        // interrupt ends the loop and fails the test. Events behind the match in its batch are not
        // returned, so a caller can judge only what came before it.
        for (int i = 0; i < 100; ++i) {
            if (watch.Wait(10000) != FolderWatch::kEvents) break;
            for (const FolderEvent& e : watch.TakeEvents()) {
                seen.push_back(e);
                if (e.kind == kind && e.name == name) return seen;
            }
        }
        // Marks the test failed and goes on; an ASSERT would not compile in a function that
        // returns a value.
        ADD_FAILURE() << "no event " << kind << " for " << name;
        return seen;
    }

    std::unique_ptr<Env> env;
    std::string root;
};

TEST_P(EnvContract, FilesAreWrittenAppendedRenamedAndRemoved)
{
    const std::string a = At("a.txt"), b = At("b.txt");
    ASSERT_TRUE(env->WriteFile(a, "one"));
    ASSERT_TRUE(env->AppendFile(a, "+two"));
    EXPECT_EQ("one+two", Read(a));
    ASSERT_TRUE(env->WriteFile(a, "three"));  // replaces
    EXPECT_EQ("three", Read(a));
    EXPECT_TRUE(env->AppendFile(At("new.log"), "x")) << "an append creates the file";

    FileStatus before;
    ASSERT_TRUE(env->Stat(a, before));
    EXPECT_FALSE(before.isDirectory);
    EXPECT_EQ(5, before.size);
    ASSERT_TRUE(env->WriteFile(b, "old b"));
    ASSERT_TRUE(env->RenameFile(a, b));  // replaces b at once
    FileStatus after;
    ASSERT_TRUE(env->Stat(b, after));
    // b.txt was a file of its own until the rename. Its name now leads to the inode that a.txt
    // had, which is how a save by rename can be told from one in place.
    EXPECT_EQ(before.inode, after.inode) << "a rename keeps the file's identity";
    EXPECT_EQ(before.device, after.device);
    EXPECT_EQ("three", Read(b));
    EXPECT_FALSE(env->Stat(a, before));

    EXPECT_TRUE(env->RemoveFile(b));
    EXPECT_FALSE(env->RemoveFile(b));
    EXPECT_FALSE(env->RenameFile(a, b));
    EXPECT_FALSE(env->WriteFile(At("no/such/dir/x"), "x")) << "a file needs its folder";
}

TEST_P(EnvContract, ReadFailuresSayWhy)
{
    std::string text = "kept";
    // Cleared before the call, so that the code checked next comes from this failure and not from
    // an earlier one.
    errno = 0;
    EXPECT_FALSE(env->ReadFile(At("missing"), text));
    EXPECT_EQ(ENOENT, errno);
    errno = 0;
    EXPECT_FALSE(env->ReadFile(root, text));
    EXPECT_EQ(EISDIR, errno);
    EXPECT_EQ("kept", text);
    // The empty path has to fail, but its errno is left unchecked.
    EXPECT_FALSE(env->ReadFile("", text));
}

// The same bytes as ReadFile, in pieces of any size, and the same refusals with the same reasons.
TEST_P(EnvContract, FilesAreReadInPiecesAsWhole)
{
    std::string bytes;
    // The term i / 251 breaks the cycle of i * 7, which repeats every 256 bytes and could hide a
    // piece served from a wrong offset. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in
    // eight bits.
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7 + i / 251);
    const std::string f = At("f.bin");
    ASSERT_TRUE(env->WriteFile(f, bytes));
    // Covers a part, the whole and a request past the end of the 100000 bytes. ReadRest then has
    // 99000 bytes left to fetch in the first case and none in the other two.
    for (std::size_t piece : {std::size_t(1000), bytes.size(), bytes.size() + 1}) {
        std::unique_ptr<SequentialFile> file = env->OpenSequentialFile(f);
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(bytes.size(), file->Size());
        std::string got(piece, '\0');
        std::size_t n = 0;
        ASSERT_TRUE(file->Read(&got[0], piece, n));
        EXPECT_EQ(std::min(piece, bytes.size()), n) << "filled unless the file ends";
        // ReadRest appends behind what the string holds. Without the cut, the piece of 100001
        // would leave one zero byte after the contents.
        got.resize(n);
        ASSERT_TRUE(ReadRest(*file, got));
        EXPECT_EQ(bytes, got) << "pieces of " << piece;
        // The end is a successful read of 0 bytes; ReadRest relies on that to tell it from a
        // failure.
        ASSERT_TRUE(file->Read(&got[0], 1, n));
        EXPECT_EQ(0u, n) << "at the end";
    }
    errno = 0;
    EXPECT_EQ(nullptr, env->OpenSequentialFile(At("missing")));
    EXPECT_EQ(ENOENT, errno);
    errno = 0;
    EXPECT_EQ(nullptr, env->OpenSequentialFile(root));
    EXPECT_EQ(EISDIR, errno);
}

TEST_P(EnvContract, DirectoriesWritabilityAndFreeSpace)
{
    const std::string d = At("d");
    EXPECT_TRUE(env->MakeDirectory(d));
    EXPECT_FALSE(env->MakeDirectory(d)) << "it exists";
    EXPECT_FALSE(env->MakeDirectory(At("x/y"))) << "one level only";
    FileStatus st;
    ASSERT_TRUE(env->Stat(d, st));
    EXPECT_TRUE(st.isDirectory);
    EXPECT_TRUE(env->IsWritable(d));
    EXPECT_FALSE(env->IsWritable(At("missing")));
    std::uint64_t bytes = 0;
    EXPECT_TRUE(env->FreeBytes(At("missing/deeper"), bytes)) << "from the nearest existing ancestor";
    EXPECT_GT(bytes, 0u);
    EXPECT_FALSE(env->FreeBytes("", bytes));
}

TEST_P(EnvContract, PathsOfTheOriginalPlatformHaveNoPlaceWithoutADriveMap)
{
    std::string native;
    EXPECT_TRUE(env->NativePath("/a/b.xml", native));
    EXPECT_EQ("/a/b.xml", native);
    // On Windows every drive is the system's: the path keeps its letter, with the engine's slashes.
    const bool own = GetParam().subject.systemDrives;
    // The answer concerns the form of the path: the test makes no drive Q, and a system with
    // drives of its own still answers true. The text is compared only in that case, since the form
    // given with a false answer names nothing.
    EXPECT_EQ(own, env->NativePath("Q:\\a\\b.xml", native));
    if (own) {
        EXPECT_EQ("Q:/a/b.xml", native);
    }
    EXPECT_EQ(own, env->NativePath("\\\\server\\share", native));
    EXPECT_EQ("", env->NativePathOf(""));
}

TEST_P(EnvContract, AWatchReportsWritesRenamesAndDeletionsOfItsFolderOnly)
{
    ASSERT_TRUE(env->MakeDirectory(At("sub")));
    std::shared_ptr<FolderWatch> watch = env->WatchFolder(root);
    ASSERT_NE(nullptr, watch);
    EXPECT_EQ(FolderWatch::kTimeout, watch->Wait(0));

    // Written before cfg.tmp, so that an event wrongly reported for it would be likely to stand in
    // `seen`. An event for the folder sub itself is allowed.
    ASSERT_TRUE(env->WriteFile(At("sub/inner.txt"), "not this folder's"));
    ASSERT_TRUE(env->WriteFile(At("cfg.tmp"), "v1"));
    std::vector<FolderEvent> seen = AwaitEvent(*watch, FolderEvent::kWritten, "cfg.tmp");
    for (const FolderEvent& e : seen) EXPECT_NE("inner.txt", e.name);
    ASSERT_TRUE(env->RenameFile(At("cfg.tmp"), At("cfg.xml")));
    // The rename shows as an arrival under the new name; whatever is reported for cfg.tmp on the
    // way is passed over.
    AwaitEvent(*watch, FolderEvent::kMovedIn, "cfg.xml");
    ASSERT_TRUE(env->RemoveFile(At("cfg.xml")));
    AwaitEvent(*watch, FolderEvent::kDeleted, "cfg.xml");

    EXPECT_EQ(nullptr, env->WatchFolder(At("missing")));
    EXPECT_EQ(nullptr, env->WatchFolder(""));
}

// Every way an editor or a program saves a file is seen, and each leaves a status that tells it apart.
TEST_P(EnvContract, AWatchSeesEveryKindOfSave)
{
    // The temporary file lies in the watched folder too, so its events arrive as well. AwaitEvent
    // compares the whole name and does not take them for those of cfg.xml.
    const std::string file = At("cfg.xml"), temp = At("cfg.xml.new");
    ASSERT_TRUE(env->WriteFile(file, "v1"));
    std::shared_ptr<FolderWatch> watch = env->WatchFolder(root);
    ASSERT_NE(nullptr, watch);
    FileStatus before, after;
    // An ASSERT in a lambda leaves the lambda alone: after a failed Stat the test is marked failed
    // but goes on with the old status.
    auto status = [&](FileStatus& st) { ASSERT_TRUE(env->Stat(file, st)); };

    status(before);
    ASSERT_TRUE(env->WriteFile(file, "v2 in place"));
    AwaitEvent(*watch, FolderEvent::kWritten, "cfg.xml");
    status(after);
    EXPECT_EQ(before.inode, after.inode) << "in place: the same file";
    EXPECT_EQ(11, after.size);

    // Two saves within one second: the second is reported after the first was taken.
    ASSERT_TRUE(env->WriteFile(file, "v3"));
    // The event of v3 is taken before v4 is written; left waiting, it could satisfy the next
    // AwaitEvent in place of v4's own.
    AwaitEvent(*watch, FolderEvent::kWritten, "cfg.xml");
    ASSERT_TRUE(env->WriteFile(file, "v4 again"));
    AwaitEvent(*watch, FolderEvent::kWritten, "cfg.xml");
    EXPECT_EQ("v4 again", Read(file));

    status(before);
    ASSERT_TRUE(env->WriteFile(temp, "v5 by rename"));
    ASSERT_TRUE(env->RenameFile(temp, file));
    AwaitEvent(*watch, FolderEvent::kMovedIn, "cfg.xml");
    status(after);
    // Both files exist until the rename, so their inodes must differ. After the removal and
    // re-creation below, the inode is not compared, because a file system may hand out a freed one
    // again.
    EXPECT_NE(before.inode, after.inode) << "by rename: another file in its place";
    EXPECT_EQ("v5 by rename", Read(file));

    ASSERT_TRUE(env->RemoveFile(file));
    AwaitEvent(*watch, FolderEvent::kDeleted, "cfg.xml");
    ASSERT_TRUE(env->WriteFile(file, "v6 re-created"));
    AwaitEvent(*watch, FolderEvent::kWritten, "cfg.xml");
    EXPECT_EQ("v6 re-created", Read(file));
}

TEST_P(EnvContract, AWatchBreaksWhenItsFolderGoesAndAnInterruptIsStickyFromAnyThread)
{
    if (GetParam().subject.removedFolderUnseen) {
        // Wine keeps a folder removed while a watch holds it open until the watch lets go, and tells the
        // watch nothing (Windows ends its request); a folder renamed away is seen.
        GTEST_SKIP() << "not under Wine: a removed folder stays while watched, unreported";
    }
    // A folder below the root is taken away, since the root is still needed for the second watch
    // and for TearDown.
    ASSERT_TRUE(env->MakeDirectory(At("gone")));
    std::shared_ptr<FolderWatch> watch = env->WatchFolder(At("gone"));
    ASSERT_NE(nullptr, watch);
    GetParam().subject.removeFolder(*env, At("gone"));
    FolderWatch::WaitResult r;
    // The removal may report events first, which are dropped. The loop ends at the first other
    // answer, which has to be kBroken; a timeout after 10 s ends it too and fails the check.
    do {
        r = watch->Wait(10000);
        watch->TakeEvents();
    } while (r == FolderWatch::kEvents);
    EXPECT_EQ(FolderWatch::kBroken, r);
    EXPECT_TRUE(watch->Broken());

    std::shared_ptr<FolderWatch> other = env->WatchFolder(root);
    ASSERT_NE(nullptr, other);
    // The interrupt may come before the wait or during it. Both must end a wait that has no
    // timeout, so an early interrupt that was lost would hang the test here.
    std::thread interrupter([&] { other->Interrupt(); });
    EXPECT_EQ(FolderWatch::kInterrupted, other->Wait(FolderWatch::kInfinite));
    interrupter.join();
    // Nobody interrupts again: the first interrupt still counts.
    EXPECT_EQ(FolderWatch::kInterrupted, other->Wait(FolderWatch::kInfinite));
}

TEST_P(EnvContract, NamedMutexesOfOneNameExcludeEachOtherAndPassOnWhenReleased)
{
    // The system's mutexes are shared by the whole machine and their folder is fixed, so the
    // random number keeps this run's name its own.
    const std::string name = "VANTRELENVTEST" + std::to_string(std::random_device()());
    std::unique_ptr<NamedMutex> first = env->OpenNamedMutex(name);
    std::unique_ptr<NamedMutex> second = env->OpenNamedMutex(name);
    std::unique_ptr<NamedMutex> other = env->OpenNamedMutex(name + "X");
    ASSERT_TRUE(first->HasHandle());
    ASSERT_TRUE(first->Lock(0));
    EXPECT_TRUE(first->IsLocked());
    // Ownership belongs to the object, not to the thread or process: a second object on the same
    // thread is refused.
    EXPECT_FALSE(second->Lock(0));
    EXPECT_TRUE(other->Lock(0)) << "another name is another mutex";
    EXPECT_TRUE(first->Unlock());
    EXPECT_FALSE(first->Unlock());
    EXPECT_TRUE(second->Lock(0));
    second.reset();  // destroyed while held: released
    EXPECT_TRUE(first->Lock(0));
    // A refused name still gives an object, so callers need no null check; they learn of the
    // refusal from HasHandle or from Lock.
    for (const char* refused : {"", "a/b"}) {
        std::unique_ptr<NamedMutex> m = env->OpenNamedMutex(refused);
        EXPECT_FALSE(m->HasHandle()) << refused;
        EXPECT_FALSE(m->Lock(0)) << refused;
    }
}

// Child of the cross-process cases: takes the mutex VANTREL_TEST_MUTEX through a system Env of the
// contract's lock directory, tells the parent, and holds it until killed.
TEST(EnvContractChild, DISABLED_HoldNamedMutex)
{
    const std::string name = VTL::testing::EnvOr("VANTREL_TEST_MUTEX");
    // A run that includes disabled tests would otherwise reach the endless loop below with no
    // parent to kill it.
    if (name.empty()) GTEST_SKIP();
    std::unique_ptr<Env> env = NewSystemEnv(SystemEnvSettings().WithLockDirectory(SystemLockDirectory()));
    std::unique_ptr<NamedMutex> mutex = env->OpenNamedMutex(name);
    if (!mutex->Lock(5000)) std::_Exit(3);
    // The signal follows the lock, because the parent takes it to mean that its own Lock(0) must
    // fail.
    VTL::testing::SignalReady();
    // The loop never returns, so the destructor of `mutex` cannot release it. The kill alone ends
    // the ownership, which is the case under test.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST_P(EnvContract, ANamedMutexIsTheMachinesAndPassesOnFromAKilledOwner)
{
    if (!GetParam().subject.machineWideMutexes) GTEST_SKIP() << "this Env's mutexes are its process's own";
    const std::string name = "VANTRELENVTEST" + std::to_string(std::random_device()());
    auto owner = VTL::testing::ChildProcess::StartTest("EnvContractChild.DISABLED_HoldNamedMutex",
                                                       {{"VANTREL_TEST_MUTEX", name}});
    ASSERT_TRUE(owner->Started());
    ASSERT_TRUE(owner->AwaitReady());
    std::unique_ptr<NamedMutex> mutex = env->OpenNamedMutex(name);
    EXPECT_FALSE(mutex->Lock(0)) << "held by the other process";
    owner->Kill();  // ends holding it: the system passes it on (Windows: WAIT_ABANDONED; POSIX: the lock file)
    // A killed child gives -1. Its end is awaited before the lock is tried, as the mutex passes on
    // when the process is gone.
    EXPECT_EQ(-1, owner->Wait());
    EXPECT_TRUE(mutex->Lock(5000));
    EXPECT_TRUE(mutex->IsLocked());
}

TEST_P(EnvContract, LocalTimeHasTheExactOffsetOfItsZoneAcrossSummerTimeAndInHalfHourZones)
{
    struct Case {
        // A TZ text counts its offset west of Greenwich, so the sign is the reverse of `offset`:
        // IST-5:30 is 5 * 3600 + 30 * 60 = +19800, and EST5 is -18000.
        const char* zone;
        std::time_t t;
        long offset;        // seconds east of UTC
        int hour, minute;   // the local time
    } cases[] = {
        {"IST-5:30", 1330784100, 19800, 19, 45},                           // Kolkata, 2012-03-03 14:15 UTC
        {"EST5", 1330784100, -18000, 9, 15},
        // Adelaide: +10:30 in the southern summer, +09:30 in winter; summer time ends on the first Sunday
        // of April at 03:00 and starts on the first Sunday of October at 02:00.
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", 1326585600, 37800, 10, 30},     // 2012-01-15 00:00 UTC
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", 1342310400, 34200, 9, 30},      // 2012-07-15 00:00 UTC
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", 1333211399, 37800, 2, 59},      // 2012-04-01 02:59:59 ACDT
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", 1333211400, 34200, 2, 0},       // and a second later 02:00 ACST
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", 1349540999, 34200, 1, 59},      // 2012-10-07 01:59:59 ACST
        {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", 1349541000, 37800, 3, 0},       // then 03:00 ACDT
        // Berlin: summer time from the last Sunday of March 02:00 to the last Sunday of October 03:00.
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1332637199, 3600, 1, 59},           // 2012-03-25 01:59:59 CET
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1332637200, 7200, 3, 0},            // then 03:00 CEST
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1351385999, 7200, 2, 59},           // 2012-10-28 02:59:59 CEST
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1351386000, 3600, 2, 0},            // then 02:00 CET again
    };
    // Rows in pairs lie one second apart across a change. From 1333211399 to 1333211400 the offset
    // drops from 37800 to 34200, so local time falls from 02:59:59 to 02:00:00; in October it
    // jumps from 01:59:59 to 03:00:00.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(c.t));
        // The zone is fixed when an Env is made, so each row gets its own.
        std::unique_ptr<Env> zoned = GetParam().subject.make(c.zone);
        EXPECT_EQ(c.offset, zoned->UtcOffsetSeconds(c.t));
        std::tm local{};
        ASSERT_TRUE(zoned->LocalTime(c.t, local));
        EXPECT_EQ(c.hour, local.tm_hour);
        EXPECT_EQ(c.minute, local.tm_min);
        std::tm copy = local;  // with its summer-time flag, which tells the twice-lived hour apart
        // Back to the same instant. Adelaide has 02:00 twice on 2012-04-01, at 1333207800 with
        // summer time and at 1333211400 without, and the flag alone tells them apart. A copy is
        // passed because MakeLocalTime may normalise its argument.
        EXPECT_EQ(c.t, zoned->MakeLocalTime(copy));
    }
    std::tm utc{};
    const std::time_t t = 1330784100;
    ASSERT_TRUE(env->UtcTime(t, utc));
    EXPECT_EQ(14, utc.tm_hour);
}

TEST_P(EnvContract, StatusTimesKeepTheirSubSecondPartToTheSystemsStep)
{
    const Subject& subject = GetParam().subject;
    const std::string file = At("times.xml");
    ASSERT_TRUE(env->WriteFile(file, "x"));
    const long step = subject.timeStepNs;
    // Two saves 100 ns apart within one second: the finest difference every Env must tell apart.
    for (long ns : {123456789L, 123456889L, 999999999L}) {
        ASSERT_TRUE(subject.setModified(*env, file, 1700000000, ns));
        FileStatus st;
        ASSERT_TRUE(env->Stat(file, st));
        EXPECT_EQ(1700000000, st.mtimeSeconds) << ns;
        // The time is cut down to the step, not rounded. With a step of 100, the first two become
        // 123456700 and 123456800 and stay distinct, and 999999999 becomes 999999900 instead of
        // carrying into the next second.
        EXPECT_EQ(ns / step * step, st.mtimeNanoseconds) << ns;
    }
}

TEST_P(EnvContract, TheTickCounterIsThirtyTwoBitsAndMovesOnModuloItsWrap)
{
    static_assert(std::is_same<decltype(std::declval<Clock&>().TickCount()), std::uint32_t>::value,
                  "the tick counter is 32 bits wide and wraps as GetTickCount does");
    Clock& clock = env->GetClock();
    const std::uint32_t start = clock.TickCount();
    std::uint32_t now = start;
    // The deadline runs on the real clock, so a counter that stands still fails the check below
    // after 10 s instead of looping for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (now == start && std::chrono::steady_clock::now() < deadline) {
        // Does nothing for the system Env, whose counter moves by itself; it moves the in-memory
        // clock by 1 ms.
        GetParam().subject.passTime(*env);
        now = clock.TickCount();
    }
    // Elapsed time is the unsigned difference, which stays right across the wrap.
    const std::uint32_t elapsed = now - start;
    EXPECT_GE(elapsed, 1u);
    // With start 0xFFFFFFFF and now 1 the difference is 2. The upper bound also catches a counter
    // that runs backwards, as a step of -1 would give 4294967295.
    EXPECT_LT(elapsed, 10000u);
}

// Runs every TEST_P once for each subject. googletest requires the names to be unique and made of
// letters, digits and underscores, which binds a new entry's name too.
INSTANTIATE_TEST_SUITE_P(Envs, EnvContract, ::testing::ValuesIn(kSubjects),
                         [](const ::testing::TestParamInfo<Named>& info) { return std::string(info.param.name); });

// --- the in-memory Env's own promises

TEST(MemoryEnv, TwoWritesWithinOneSecondGiveTwoModificationTimes)
{
    MemoryEnv env;
    ASSERT_TRUE(env.PutFile("/c/vtl.xml", "a"));
    FileStatus first, second;
    ASSERT_TRUE(env.Stat("/c/vtl.xml", first));
    // The clock has not moved since PutFile, so its time alone would be the same for both. The Env
    // has to make the nanoseconds differ, or a watcher comparing times would miss the second save.
    ASSERT_TRUE(env.WriteFile("/c/vtl.xml", "b"));
    ASSERT_TRUE(env.Stat("/c/vtl.xml", second));
    EXPECT_EQ(first.mtimeSeconds, second.mtimeSeconds);
    EXPECT_NE(first.mtimeNanoseconds, second.mtimeNanoseconds);
    env.SimClock().Advance(5000);
    ASSERT_TRUE(env.WriteFile("/c/vtl.xml", "c"));
    ASSERT_TRUE(env.Stat("/c/vtl.xml", second));
    EXPECT_EQ(first.mtimeSeconds + 5, second.mtimeSeconds) << "times come from the simulated clock";
}

TEST(MemoryEnv, ReadOnlyEntriesRefuseChangesAndTheDriveMapPlacesPaths)
{
    MemoryEnv::Settings settings;
    settings.drives = {{'C', "/c"}};
    MemoryEnv env(settings);
    ASSERT_TRUE(env.PutFile("/c/Log/alarm.txt", "x"));
    // Set on the folder, the refusal also holds for the file in it.
    env.SetWritable("/c/Log", false);
    EXPECT_FALSE(env.IsWritable("/c/Log/alarm.txt"));
    EXPECT_FALSE(env.AppendFile("/c/Log/alarm.txt", "y"));
    EXPECT_FALSE(env.RemoveFile("/c/Log/alarm.txt"));
    EXPECT_EQ(0, env.Reads("/c/Log/alarm.txt"));
    std::string native;
    // The drive letter is matched without regard to case: c: finds the directory given for C.
    EXPECT_TRUE(env.NativePath("c:\\Log\\alarm.txt", native));
    EXPECT_EQ("/c/Log/alarm.txt", native);
    env.DebugOutput("one");
    EXPECT_EQ(std::vector<std::string>{"one"}, env.DebugLines());
}

// --- settings laid over another Env

TEST(OverlayEnv, EachSettingReplacesItsPartAndTheRestIsTheTargets)
{
    MemoryEnv target;
    ASSERT_TRUE(target.PutFile("/c/x.cal", "calibration"));
    std::unique_ptr<Registry> hive = CreateMemoryHive();
    SimulatedClock clock(5);
    std::vector<std::string> debug;
    // The overlay refers to the hive, the clock and the list without owning them, so they are
    // declared before it and outlive it.
    OverlayEnv overlay(SystemEnvSettings()
                           .WithDrives({{'C', "/c"}})
                           .WithRegistry(*hive)
                           .WithClock(clock)
                           .WithTimeZone("IST-5:30")
                           .WithDebugSink([&](const std::string& t) { debug.push_back(t); }),
                       target);
    std::string native;
    EXPECT_TRUE(overlay.NativePath("c:\\x.cal", native));
    EXPECT_EQ("/c/x.cal", native);
    EXPECT_FALSE(overlay.NativePath("D:\\x.cal", native)) << "a drive the overlay does not map is the target's";
    std::string text;
    // The settings have no part for files, so the read reaches the target under the mapped path
    // /c/x.cal.
    EXPECT_TRUE(overlay.ReadFile(overlay.NativePathOf("C:/x.cal"), text));
    EXPECT_EQ("calibration", text);
    EXPECT_EQ(hive.get(), &overlay.GetRegistry());
    EXPECT_EQ(&clock, &overlay.GetClock());
    EXPECT_EQ(19800, overlay.UtcOffsetSeconds(1330784100));
    EXPECT_EQ(0, target.UtcOffsetSeconds(1330784100));
    overlay.DebugOutput("to the sink");
    EXPECT_EQ(std::vector<std::string>{"to the sink"}, debug);
    EXPECT_TRUE(target.DebugLines().empty());

    OverlayEnv bare(SystemEnvSettings(), target);
    EXPECT_EQ(&target.GetRegistry(), &bare.GetRegistry());
    EXPECT_EQ(&target.GetClock(), &bare.GetClock());
    bare.DebugOutput("to the target");
    EXPECT_EQ(std::vector<std::string>{"to the target"}, target.DebugLines());
}

TEST(ScopedEnv, InstallsForItsLifeAndRestoresWhatWasInstalled)
{
    Env& before = GetEnv();
    MemoryEnv outer, inner;
    {
        ScopedEnv a(outer);
        EXPECT_EQ(&outer, &GetEnv());
        {
            // The inner scope has to put back `outer`, not the default. Each scope restores what
            // it found, so scopes must end in the reverse order of their start.
            ScopedEnv b(inner);
            EXPECT_EQ(&inner, &GetEnv());
        }
        EXPECT_EQ(&outer, &GetEnv());
    }
    EXPECT_EQ(&before, &GetEnv());
}

// --- the fault-injecting Env

// A decorator that changes ReadFile changes reads in pieces too; one that leaves reads alone forwards them.
TEST(FaultEnv, ReadsInPiecesFailAsWholeReads)
{
    MemoryEnv memory;
    ASSERT_TRUE(memory.PutFile("/f/a", "text"));
    FaultEnv env(memory);
    env.FailCall(FaultEnv::kRead, 1, 1, EACCES);
    errno = 0;
    // The failure was planned for a read, and opening in pieces meets it because the open goes
    // through ReadFile. It is used up here, so the next open works.
    EXPECT_EQ(nullptr, env.OpenSequentialFile("/f/a"));
    EXPECT_EQ(EACCES, errno);
    std::unique_ptr<SequentialFile> file = env.OpenSequentialFile("/f/a");
    ASSERT_NE(nullptr, file);
    std::string text;
    ASSERT_TRUE(ReadRest(*file, text));
    EXPECT_EQ("text", text);
    // The two opens are the two reads; ReadRest takes its bytes from the contents already held and
    // adds none.
    EXPECT_EQ(2, env.Calls(FaultEnv::kRead));
}

// A file that grows past the size it had when opened is read to its end; a failed read keeps what came.
TEST(ReadRest, ReadsPastTheSizeAndKeepsWhatCameBeforeAFailure)
{
    class Growing : public SequentialFile {
    public:
        std::uint64_t Size() const override { return 10; }
        bool Read(char* buffer, std::size_t size, std::size_t& read) override
        {
            // Tested before any bytes are served, so a read that starts below m_failAt is served
            // in full and may pass it.
            if (m_at >= m_failAt) {
                errno = EIO;
                return false;
            }
            read = std::min<std::size_t>(size, m_length - m_at);
            for (std::size_t i = 0; i < read; ++i) buffer[i] = static_cast<char>('a' + (m_at + i) % 26);
            m_at += read;
            return true;
        }
        std::size_t m_length = 200000;
        std::size_t m_failAt = std::size_t(-1);
        std::size_t m_at = 0;
    };
    Growing grown;
    std::string text = "kept:";
    // The first room is 5 + 10 + 1 = 16 bytes, of which 11 are read. As that fills the string,
    // ReadRest adds 65536 bytes and later doubles the room, until a read gives 0 and the string is
    // cut to 200005.
    ASSERT_TRUE(ReadRest(grown, text));
    ASSERT_EQ(5u + 200000u, text.size());
    EXPECT_EQ("kept:abc", text.substr(0, 8));
    EXPECT_EQ(static_cast<char>('a' + 199999 % 26), text.back());

    Growing failing;
    failing.m_failAt = 100;
    text = "kept:";
    // Reads of 11 and 65536 bytes succeed, as they start at 0 and 11. The third starts at 65547,
    // past 100, and fails. The text is then 5 + 65547 bytes long, which is why the size is checked
    // against m_at and not m_failAt.
    EXPECT_FALSE(ReadRest(failing, text));
    EXPECT_EQ(EIO, errno);
    ASSERT_EQ(5u + failing.m_at, text.size());
    EXPECT_EQ("kept:abc", text.substr(0, 8));
}

TEST(FaultEnv, TheNthCallOfAKindFailsWithItsErrorAndTheRestPassThrough)
{
    MemoryEnv memory;
    ASSERT_TRUE(memory.PutFile("/f/a", "text"));
    FaultEnv env(memory);
    // Starting with the second read, two reads fail: calls 2 and 3.
    env.FailCall(FaultEnv::kRead, 2, 2, EACCES);
    std::string text;
    EXPECT_TRUE(env.ReadFile("/f/a", text));
    errno = 0;
    EXPECT_FALSE(env.ReadFile("/f/a", text));
    EXPECT_EQ(EACCES, errno);
    EXPECT_FALSE(env.ReadFile("/f/a", text));
    EXPECT_TRUE(env.ReadFile("/f/a", text));
    EXPECT_EQ(4, env.Calls(FaultEnv::kRead));
    // A call that is made to fail does not reach the target, though it counts in Calls.
    EXPECT_EQ(2, memory.Reads("/f/a"));

    struct Case {
        FaultEnv::Call call;
        std::function<bool()> run;
    } cases[] = {
        {FaultEnv::kAppend, [&] { return env.AppendFile("/f/a", "x"); }},
        {FaultEnv::kWrite, [&] { return env.WriteFile("/f/b", "x"); }},
        {FaultEnv::kRename, [&] { return env.RenameFile("/f/b", "/f/c"); }},
        {FaultEnv::kRemove, [&] { return env.RemoveFile("/f/c"); }},
        {FaultEnv::kStat, [&] { FileStatus st; return env.Stat("/f/a", st); }},
        {FaultEnv::kMakeDirectory, [&] { return env.MakeDirectory("/f/d"); }},
        {FaultEnv::kFreeBytes, [&] { std::uint64_t b; return env.FreeBytes("/f", b); }},
        {FaultEnv::kWatch, [&] { return env.WatchFolder("/f") != nullptr; }},
        {FaultEnv::kMutex, [&] { return env.OpenNamedMutex("M")->Lock(0); }},
    };
    // The rows depend on their order, because the second run of each does its work: /f/b is
    // written, renamed to /f/c and then removed. A rename placed before the write would have no
    // file to move.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        env.FailCall(c.call);
        EXPECT_FALSE(c.run());
        EXPECT_TRUE(c.run()) << "only the one call fails";
    }
}

TEST(FaultEnv, BrokenWatchesWakeTheirWaiterAndLaterWatchesWork)
{
    MemoryEnv memory;
    ASSERT_TRUE(memory.MakeDirectories("/w"));
    FaultEnv env(memory);
    std::shared_ptr<FolderWatch> watch = env.WatchFolder("/w");
    ASSERT_NE(nullptr, watch);
    // The break may come before the wait or during it; both must end a wait without a timeout.
    std::thread breaker([&] { env.BreakWatches(); });
    EXPECT_EQ(FolderWatch::kBroken, watch->Wait(FolderWatch::kInfinite));
    breaker.join();
    EXPECT_TRUE(watch->Broken());

    std::shared_ptr<FolderWatch> later = env.WatchFolder("/w");
    ASSERT_TRUE(env.WriteFile("/w/x", "1"));
    EXPECT_EQ(FolderWatch::kEvents, later->Wait(10000));
    // The event of /w/x has not been taken, and still the next Wait answers with the interrupt,
    // which goes before waiting events.
    later->Interrupt();
    EXPECT_EQ(FolderWatch::kInterrupted, later->Wait(0)) << "an interrupt stays an interrupt";
}

TEST(FaultEnv, MutexesTimeOutAndTheRegistryFailsOnCommand)
{
    MemoryEnv memory;
    FaultEnv env(memory);
    std::unique_ptr<NamedMutex> mutex = env.OpenNamedMutex("M");
    // The switch also reaches a mutex object that was opened before it.
    env.TimeOutMutexes();
    EXPECT_FALSE(mutex->Lock(60000)) << "at once, not after the time-out";
    env.TimeOutMutexes(false);
    EXPECT_TRUE(mutex->Lock(0));

    HKEY key = nullptr;
    env.Faults().FailNextOpens(1);
    EXPECT_EQ(kErrorAccessDenied, env.GetRegistry().CreateKeyEx(kRootLocalMachine, "S", kKeyAllAccess, &key));
    ASSERT_EQ(kErrorSuccess, env.GetRegistry().CreateKeyEx(kRootLocalMachine, "S", kKeyAllAccess, &key));
    env.Faults().FailNextWrites(1);
    // The text 1 with its closing zero, which the length of 2 includes.
    const BYTE one[] = {'1', 0};
    EXPECT_EQ(kErrorAccessDenied, env.GetRegistry().SetValueEx(key, "v", kRegSz, one, 2));
    EXPECT_EQ(kErrorSuccess, env.GetRegistry().SetValueEx(key, "v", kRegSz, one, 2));
    env.GetRegistry().CloseKey(key);
    EXPECT_EQ(kErrorSuccess, memory.GetRegistry().OpenKeyEx(kRootLocalMachine, "S", kKeyRead, &key))
        << "the registry behind the faults is the target's";
    memory.GetRegistry().CloseKey(key);
}

}  // namespace
}  // namespace platform
}  // namespace VTL
