/*
 * Checks that mutex objects opened on one name shut each other out between objects, threads and
 * processes, and that unusable names or lock files give no handle. The fixture points the lock
 * directory at a fresh scratch directory before a test opens its mutexes. Long waits are played on
 * a SimulatedClock: a second thread blocks in Lock while the test thread awaits its arrival and
 * then moves the clock. The last test runs this program again as a child and kills it while it
 * holds the mutex.
 */
#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/testing/scratch.h"
#include "platform/clock.h"
#include "platform/named_mutex_testing.h"

namespace VTL {
namespace platform {
namespace {

const char kName[] = "STROVATELVOALARMLOG";

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = VTL::testing::MakeScratchDir("vantrel-mutex-test");
        ASSERT_FALSE(m_dir.empty());
        SetLockDirectory(m_dir);
    }
    void TearDown() override
    {
        SetLockDirectory("");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Runs Lock(timeoutMs) of `mutex` on another thread against a simulated clock, lets the full wait pass
    // on that clock, and answers what Lock answered.
    static bool LockWithSimulatedWait(NamedMutex& mutex, SimulatedClock& clock, std::uint32_t timeoutMs)
    {
        // Starts true, so a caller expecting false is satisfied only by an answer from Lock.
        bool result = true;
        std::thread t([&] { result = mutex.Lock(timeoutMs); });
        // WaitFor counts from the clock's elapsed total at its entry, so time advanced before the
        // thread arrives would not count towards its wait, and join could block for good.
        clock.AwaitWaiters(1);
        clock.Advance(timeoutMs);
        t.join();
        return result;
    }

    std::string m_dir;
};

TEST_F(NamedMutexTest, SecondHolderWaitsOutItsTimeOutAndGetsTheMutexOnceReleased)
{
    SimulatedClock clock;
    NamedMutex first(kName);
    NamedMutex second(kName, &clock);
    ASSERT_TRUE(first.HasHandle());
#ifndef _WIN32
    EXPECT_EQ(first.Path(), m_dir + "/STROVATELVOALARMLOG.lock");
#endif

    ASSERT_TRUE(first.Lock(5000));
    // Nobody moves this object's clock here, so a zero time-out has to answer without sleeping on
    // it.
    EXPECT_FALSE(second.Lock(0));
    EXPECT_FALSE(LockWithSimulatedWait(second, clock, 5000));
    EXPECT_FALSE(second.IsLocked());

    EXPECT_TRUE(first.Unlock());
    EXPECT_FALSE(first.Unlock()) << "a second Unlock releases nothing";
    EXPECT_TRUE(second.Lock(0));

    // Close releases a mutex still held.
    second.Close();
    EXPECT_FALSE(second.HasHandle());
    EXPECT_FALSE(second.Lock(0));
    EXPECT_TRUE(first.Lock(0));
}

TEST_F(NamedMutexTest, ReleaseDuringTheWaitIsNoticed)
{
    SimulatedClock clock;
    NamedMutex first(kName);
    NamedMutex second(kName, &clock);
    ASSERT_TRUE(first.Lock(0));
    bool result = false;
    std::thread t([&] { result = second.Lock(5000); });
    clock.AwaitWaiters(1);
    // Released before the clock moves: the waiter wakes after 100 of its 5000 ms and must find the
    // mutex free, as nothing moves the clock again.
    first.Unlock();
    clock.Advance(100);  // the next attempt, well within the wait
    t.join();
    EXPECT_TRUE(result);
}

TEST_F(NamedMutexTest, DifferentNamesAreIndependent)
{
    NamedMutex a(kName);
    NamedMutex b("OTHERLOG");
    ASSERT_TRUE(a.Lock(0));
    EXPECT_TRUE(b.Lock(0));
}

TEST_F(NamedMutexTest, ThreadsOfOneProcessExcludeEachOther)
{
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 50; ++n) {
                NamedMutex mutex(kName);
                if (!mutex.Lock(5000)) continue;
                ++taken;
                // fetch_add returns the count before the addition, so anything but 0 means another
                // thread is between its own fetch_add and fetch_sub.
                if (inside.fetch_add(1) != 0) ++overlaps;
                std::this_thread::yield();
                // Counted out while the mutex is still held; after Unlock the next owner could
                // read 1 and report a false overlap.
                inside.fetch_sub(1);
                mutex.Unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads times 50 rounds; a Lock that times out skips its round and leaves the total short.
    EXPECT_EQ(taken.load(), 200);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(NamedMutexTest, AutoLockHoldsForItsScopeAndThrowsWhenItCannotLock)
{
    NamedMutex holder(kName);
    NamedMutex other(kName);
    {
        AutoLock lock(holder, 5000);
        EXPECT_TRUE(holder.IsLocked());
        try {
            AutoLock failed(other, 0);
            ADD_FAILURE() << "AutoLock took a held mutex";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "AutoLock could not lock object in given time");
        }
    }
    EXPECT_FALSE(holder.IsLocked());
    EXPECT_TRUE(other.Lock(0));

    NamedMutex refused("bad/name");
    EXPECT_FALSE(refused.HasHandle());
    // Lock answers false for want of a handle, and the guard throws the same exception as on a
    // time-out.
    EXPECT_THROW(AutoLock(refused, 5000), std::runtime_error);
}

#ifndef _WIN32
// The lock files of this platform; a Win32 mutex is a kernel object with no file.
TEST_F(NamedMutexTest, LinksAndOtherFileKindsAreRefused)
{
    const std::string target = m_dir + "/target";
    // The link dangles: an ordinary open for creation would follow it and create the target, which
    // the lstat below would then find.
    ASSERT_EQ(::symlink(target.c_str(), (m_dir + "/LINKED.lock").c_str()), 0);
    NamedMutex linked("LINKED");
    EXPECT_FALSE(linked.HasHandle());
    struct stat st;
    EXPECT_NE(::lstat(target.c_str(), &st), 0) << "the link's target was created";

    // Opening one end of a FIFO normally blocks until the other end is opened, and nobody opens it
    // here.
    ASSERT_EQ(::mkfifo((m_dir + "/FIFO.lock").c_str(), 0600), 0);
    NamedMutex fifo("FIFO");  // must neither block nor be used
    EXPECT_FALSE(fifo.HasHandle());

    for (const char* name : {"", ".", ".."}) EXPECT_FALSE(NamedMutex(name).HasHandle()) << name;
}

TEST_F(NamedMutexTest, MissingDirectoryIsCreatedOneLevel)
{
    SetLockDirectory(m_dir + "/locks/");
    NamedMutex mutex(kName);
    EXPECT_TRUE(mutex.Lock(0));
    EXPECT_EQ(mutex.Path(), m_dir + "/locks/STROVATELVOALARMLOG.lock");

    // Two levels are absent here and only the last may be created, so the mutex gets no handle.
    SetLockDirectory(m_dir + "/missing/locks");
    EXPECT_FALSE(NamedMutex(kName).HasHandle());
}

TEST(NamedMutexDefault, DefaultDirectoryIsUsable)
{
    SetLockDirectory("");
    const std::string dir = GetLockDirectory();
    EXPECT_FALSE(dir.empty());
    NamedMutex mutex("VANTRELDEFAULTDIRTEST");
    ASSERT_TRUE(mutex.HasHandle()) << dir;
    EXPECT_EQ(mutex.Path().rfind(dir + "/", 0), 0u);
    EXPECT_TRUE(mutex.Lock(5000));
}
#else
TEST_F(NamedMutexTest, AMissingLockFolderIsCreatedOneLevelAndNamesTheMutex)
{
    SetLockDirectory(m_dir + "/locks/");
    NamedMutex mutex(kName);
    EXPECT_TRUE(mutex.Lock(0));
    SetLockDirectory(m_dir + "/missing/locks");
    EXPECT_FALSE(NamedMutex(kName).HasHandle());
    // The default is the name as every writer of the alarm log uses it.
    SetLockDirectory("");
    EXPECT_EQ(NamedMutex(kName).Path(), kName);
    for (const char* name : {"", "a\\b"}) EXPECT_FALSE(NamedMutex(name).HasHandle()) << name;
}
#endif

// Child of the cross-process tests: takes the mutex, tells the parent, and holds it until killed.
TEST(NamedMutexChild, DISABLED_HoldUntilKilled)
{
    const std::string dir = VTL::testing::EnvOr("VANTREL_TEST_LOCK_DIR");
    if (dir.empty()) GTEST_SKIP();
    SetLockDirectory(dir);
    NamedMutex mutex(kName);
    // _Exit ends the child without the ready signal, so the parent does not take a failed Lock for
    // a held mutex.
    if (!mutex.Lock(5000)) std::_Exit(3);
    // Signalled only after Lock, so the parent's attempts meet a mutex that is already held.
    VTL::testing::SignalReady();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

TEST_F(NamedMutexTest, OwnerKilledWhileHoldingAbandonsTheMutexToTheNextCaller)
{
    auto child = VTL::testing::SpawnTestChild("NamedMutexChild.DISABLED_HoldUntilKilled",
                                              {{"VANTREL_TEST_LOCK_DIR", m_dir}});
    ASSERT_GT(child.pid, 0);
    ASSERT_TRUE(child.AwaitReady());

    SimulatedClock clock;
    NamedMutex waiter(kName, &clock);
    EXPECT_FALSE(LockWithSimulatedWait(waiter, clock, 5000)) << "held by the other process";

    child.Kill();
    // Waiting for the child's end makes sure the owner is gone before the next Lock; -1 stands for
    // an end other than a normal exit.
    EXPECT_EQ(child.Wait(), -1);
    NamedMutex next(kName);
    EXPECT_TRUE(next.Lock(5000));
}

}  // namespace
}  // namespace platform
}  // namespace VTL
