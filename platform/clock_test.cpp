#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/path.h"
#include "platform/thread.h"

namespace VTL {
namespace platform {
namespace {

TEST(SimulatedClock, TickCounterWraps)
{
    SimulatedClock clock(0xFFFFFF00u);
    clock.Advance(0x200);
    EXPECT_EQ(0x100u, clock.TickCount());
}

TEST(Event, TimedWaitEndsWhenTheSimulatedClockPassesTheTimeout)
{
    SimulatedClock clock;
    ScopedClock scoped(clock);
    Event e;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = e.Wait(1000) ? 1 : 0; });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(999);
    EXPECT_EQ(-1, result.load());  // not yet due (it may not have looked yet, but it must not have returned)
    clock.Advance(1);
    waiter.join();
    EXPECT_EQ(0, result.load());
}

TEST(Event, SetReleasesAWaiterAtOnceAndAutoResets)
{
    SimulatedClock clock;
    ScopedClock scoped(clock);
    Event e;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = e.Wait(1000000) ? 1 : 0; });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    e.Set();
    waiter.join();
    EXPECT_EQ(1, result.load());
    // Taken by the waiter: a second wait times out.
    std::thread second([&] { result = e.Wait(10) ? 1 : 0; });
    ASSERT_TRUE(clock.AwaitWaiters(1));
    clock.Advance(10);
    second.join();
    EXPECT_EQ(0, result.load());
}

TEST(Event, SetBeforeTheWaitIsKeptButAPulseWithNoWaiterIsLost)
{
    Event e;
    e.Pulse();
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
}

TEST(Thread, BoundedWaitReportsAThreadStillRunning)
{
    Event release;
    Thread t;
    t.Start([&] { release.Wait(); });
    EXPECT_FALSE(t.WaitForEnd(20));
    release.Set();
    EXPECT_TRUE(t.WaitForEnd(10000));
    EXPECT_TRUE(t.WaitForEnd(0));  // ended and joined
}

TEST(Path, SplitsBothKindsOfPath)
{
    struct Case {
        const char* path;
        const char* drive;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"C:\\Config\\diag.xml", "C:", "\\Config\\", "diag", ".xml"},
        {"/etc/vantrel/diag.xml", "", "/etc/vantrel/", "diag", ".xml"},
        {"diag.xml", "", "", "diag", ".xml"},
        {"D:noext", "D:", "", "noext", ""},
    };
    for (const Case& c : cases) {
        PathParts p = SplitPath(c.path);
        EXPECT_EQ(c.drive, p.drive) << c.path;
        EXPECT_EQ(c.dir, p.directory) << c.path;
        EXPECT_EQ(c.name, p.name) << c.path;
        EXPECT_EQ(c.ext, p.extension) << c.path;
    }
}

TEST(Path, DriveMapResolvesOriginalPlatformPaths)
{
    SetDriveMap({{'c', "/srv/c/"}});
    EXPECT_EQ("/srv/c/Program Files/Log/alarm.txt", ResolvePath("C:/Program Files/Log/alarm.txt"));
    EXPECT_EQ("/srv/c/Data/x.cal", ResolvePath("c:\\Data\\x.cal"));
    EXPECT_EQ("D:/x/y", ResolvePath("D:\\x\\y"));  // unmapped drive keeps its letter
    EXPECT_EQ("/a/b.x", ResolvePath("/a/b.x"));
    SetDriveMap({});
}

}  // namespace
}  // namespace platform
}  // namespace VTL
