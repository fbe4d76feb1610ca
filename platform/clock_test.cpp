/*
 * Runs event waits on helper threads with a simulated clock installed by a scoped overlay, and
 * checks a few rules without one. Each such test lets the clock gain its waiter before it advances
 * the time or sets the event. It then joins the thread and reads the result left there: 0 for a
 * timeout, 1 for a set event.
 */
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/event.h"
#include "platform/overlay_env.h"
#include "platform/thread.h"
#include "platform/memory/simulated_clock.h"

namespace VTL {
namespace platform {
namespace {

TEST(SimulatedClock, TickCounterWraps)
{
    SimulatedClock clock(0xFFFFFF00u);
    // 0xFFFFFF00 + 0x200 is 0x100000100, whose low 32 bits are 0x100.
    clock.Advance(0x200);
    EXPECT_EQ(0x100u, clock.TickCount());
}

TEST(Event, TimedWaitEndsWhenTheSimulatedClockPassesTheTimeout)
{
    SimulatedClock clock;
    ScopedOverlay scoped{SystemEnvSettings().WithClock(clock)};
    Event e;
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = e.Wait(1000) ? 1 : 0; });
    // An advance made before the wait began would not count towards its 1000 ms, and the waiter
    // would never come due.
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
    ScopedOverlay scoped{SystemEnvSettings().WithClock(clock)};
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
    // The thread cannot end before Set.
    EXPECT_FALSE(t.WaitForEnd(20));
    release.Set();
    EXPECT_TRUE(t.WaitForEnd(10000));
    EXPECT_TRUE(t.WaitForEnd(0));  // ended and joined
}

}  // namespace
}  // namespace platform
}  // namespace VTL
