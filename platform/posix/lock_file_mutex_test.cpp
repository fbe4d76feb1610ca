// The lock-file mutexes of POSIX.
#include "platform/posix/posix.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/memory/simulated_clock.h"

namespace VTL {
namespace platform {
namespace {

const char kName[] = "STROVATELVOALARMLOG";

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char templ[] = "/tmp/vantrel-mutex-test-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        m_dir = templ;
        // The two start out equal. A test may point m_lockDir elsewhere, while TearDown still
        // removes the whole tree under m_dir.
        m_lockDir = m_dir;
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)!std::system(cmd.c_str());
    }

    // Runs Lock(timeoutMs) of `mutex` on another thread against a simulated clock, lets the full wait pass
    // on that clock, and answers what Lock answered.
    static bool LockWithSimulatedWait(NamedMutex& mutex, SimulatedClock& clock, std::uint32_t timeoutMs)
    {
        bool result = true;
        std::thread t([&] { result = mutex.Lock(timeoutMs); });
        // Lock must have read its start tick before the clock moves. Advanced too early, the clock
        // would count as the starting point, and Lock would wait for time that nobody lets pass.
        // Afterwards the elapsed time equals timeoutMs, which is enough to give up.
        clock.AwaitWaiters(1);
        clock.Advance(timeoutMs);
        t.join();
        return result;
    }

    std::unique_ptr<NamedMutex> Open(const std::string& name, Clock* clock = nullptr)
    {
        return os::OpenLockFileMutex(m_lockDir, name, clock);
    }
    bool LockFileExists(const std::string& dir, const std::string& name)
    {
        struct stat st;
        return ::stat((dir + "/" + name + ".lock").c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::string m_dir;
    std::string m_lockDir;  // the directory Open uses
};

TEST_F(NamedMutexTest, SecondHolderWaitsOutItsTimeOutAndGetsTheMutexOnceReleased)
{
    SimulatedClock clock;
    // Only the second mutex gets the simulated clock, because only it has to wait. The first locks
    // a free file and succeeds at its first attempt.
    auto first = Open(kName);
    auto second = Open(kName, &clock);
    ASSERT_TRUE(first->HasHandle());
    EXPECT_TRUE(LockFileExists(m_dir, kName));

    ASSERT_TRUE(first->Lock(5000));
    // A time-out of 0 still makes one attempt, then gives up without pausing, so no other thread
    // has to move the clock.
    EXPECT_FALSE(second->Lock(0));
    EXPECT_FALSE(LockWithSimulatedWait(*second, clock, 5000));
    EXPECT_FALSE(second->IsLocked());

    EXPECT_TRUE(first->Unlock());
    EXPECT_FALSE(first->Unlock()) << "a second Unlock releases nothing";
    EXPECT_TRUE(second->Lock(0));

    // Destroying the object releases a mutex still held.
    second.reset();
    // The reset closed the second object's descriptor, which drops its flock. The first object can
    // lock again after its own Unlock.
    EXPECT_TRUE(first->Lock(0));
}

TEST_F(NamedMutexTest, ReleaseDuringTheWaitIsNoticed)
{
    SimulatedClock clock;
    auto first = Open(kName);
    auto second = Open(kName, &clock);
    ASSERT_TRUE(first->Lock(0));
    bool result = false;
    std::thread t([&] { result = second->Lock(5000); });
    // Makes sure the first attempt has failed and Lock is pausing before the mutex is released;
    // otherwise it could succeed at once and the test would show nothing about waiting.
    clock.AwaitWaiters(1);
    first->Unlock();
    // The pauses grow from 1 ms to at most 16 ms, so 100 ms ends the current one, while the 5000
    // ms limit is still far away.
    clock.Advance(100);  // the next attempt, well within the wait
    t.join();
    EXPECT_TRUE(result);
}

TEST_F(NamedMutexTest, DifferentNamesAreIndependent)
{
    auto a = Open(kName);
    auto b = Open("OTHERLOG");
    ASSERT_TRUE(a->Lock(0));
    EXPECT_TRUE(b->Lock(0));
}

TEST_F(NamedMutexTest, ThreadsOfOneProcessExcludeEachOther)
{
    // `inside` counts the threads between Lock and Unlock, `overlaps` the entries that found
    // another thread there, and `taken` the successful locks. They are atomic so that counting
    // stays correct even if the mutex fails to exclude.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            for (int n = 0; n < 50; ++n) {
                // Each round opens its own object. On a shared one, Lock would answer true to
                // every thread once m_locked is set, and nothing would be excluded.
                auto mutex = Open(kName);
                // A time-out is not reported here; it shows up below as a count under 200.
                if (!mutex->Lock(5000)) continue;
                ++taken;
                // fetch_add returns the value before the addition, so anything but 0 means another
                // thread was already inside.
                if (inside.fetch_add(1) != 0) ++overlaps;
                std::this_thread::yield();
                inside.fetch_sub(1);
                mutex->Unlock();
            }
        });
    }
    for (auto& t : threads) t.join();
    // 4 threads with 50 rounds each: every one of the 200 locks must have succeeded.
    EXPECT_EQ(taken.load(), 200);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST_F(NamedMutexTest, AutoLockHoldsForItsScopeAndThrowsWhenItCannotLock)
{
    auto holder = Open(kName);
    auto other = Open(kName);
    {
        AutoLock lock(*holder, 5000);
        EXPECT_TRUE(holder->IsLocked());
        try {
            // `other` has its own file description, so it is refused although the same thread
            // holds the lock through `holder`.
            AutoLock failed(*other, 0);
            ADD_FAILURE() << "AutoLock took a held mutex";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "AutoLock could not lock object in given time");
        }
    }
    // Leaving the block released the mutex, and the failed attempt left nothing locked, so `other`
    // can take it now.
    EXPECT_FALSE(holder->IsLocked());
    EXPECT_TRUE(other->Lock(0));

    auto refused = Open("bad/name");
    EXPECT_FALSE(refused->HasHandle());
    // Without a handle Lock returns false before it looks at the clock, so the 5000 ms are not
    // waited out.
    EXPECT_THROW(AutoLock(*refused, 5000), std::runtime_error);
}

TEST_F(NamedMutexTest, LinksAndOtherFileKindsAreRefused)
{
    const std::string target = m_dir + "/target";
    // The link dangles on purpose: an open that followed it with O_CREAT would create the target,
    // which the lstat below would find.
    ASSERT_EQ(::symlink(target.c_str(), (m_dir + "/LINKED.lock").c_str()), 0);
    auto linked = Open("LINKED");
    EXPECT_FALSE(linked->HasHandle());
    struct stat st;
    EXPECT_NE(::lstat(target.c_str(), &st), 0) << "the link's target was created";

    // The FIFO is refused by its file type after the open, and its descriptor is closed again.
    ASSERT_EQ(::mkfifo((m_dir + "/FIFO.lock").c_str(), 0600), 0);
    auto fifo = Open("FIFO");  // must neither block nor be used
    EXPECT_FALSE(fifo->HasHandle());

    // These names are turned down before any path is touched. An empty one would otherwise give a
    // file called just ".lock".
    for (const char* name : {"", ".", ".."}) EXPECT_FALSE(Open(name)->HasHandle()) << name;
}

TEST_F(NamedMutexTest, MissingDirectoryIsCreatedOneLevel)
{
    // The slash at the end is part of the test: it is stripped before the directory is made and
    // the file name appended.
    m_lockDir = m_dir + "/locks/";
    auto mutex = Open(kName);
    EXPECT_TRUE(mutex->Lock(0));
    EXPECT_TRUE(LockFileExists(m_dir + "/locks", kName));

    // mkdir makes only the last component, and its parent "missing" does not exist, so the mutex
    // stays without a handle.
    m_lockDir = m_dir + "/missing/locks";
    EXPECT_FALSE(Open(kName)->HasHandle());
}

TEST(NamedMutexDefault, DefaultDirectoryIsUsable)
{
    const std::string dir = os::DefaultLockDirectory();
    EXPECT_FALSE(dir.empty());
    std::unique_ptr<NamedMutex> mutex = Env::Default().OpenNamedMutex("VANTRELDEFAULTDIRTEST");
    ASSERT_TRUE(mutex->HasHandle()) << dir;
    struct stat st;
    // Shows that the default Env puts its lock files in the directory that DefaultLockDirectory
    // names.
    EXPECT_EQ(::stat((dir + "/VANTRELDEFAULTDIRTEST.lock").c_str(), &st), 0);
    EXPECT_TRUE(mutex->Lock(5000));
}

}  // namespace
}  // namespace platform
}  // namespace VTL
