// The engine threads' Worker: a stop reaches a body however far it got, a stop on an engine thread leaves
// the thread to the next start, and a body that ends late touches nothing of the start after it.
#include "manager/worker.h"

#include <atomic>
#include <memory>

#include <gtest/gtest.h>

#include "manager/testing/engine_testing.h"
#include "platform/event.h"

namespace VTL {
namespace {

void NoTrace(std::uint32_t) {}

// A body that waits on the worker's event until its stop, counting its wake-ups.
struct Waiter {
    Worker worker{&NoTrace};
    std::atomic<int> wakeups{0};
    std::atomic<bool> ended{false};

    static unsigned int Entry(void* self)
    {
        auto* w = static_cast<Waiter*>(self);
        const std::shared_ptr<const Worker::ControlBlock> control = w->worker.Control();
        while (!control->stop.load()) {
            w->worker.Wakeup().Wait();
            ++w->wakeups;
        }
        w->ended.store(true);
        return 0;
    }
};

TEST(WorkerTest, AStopBeforeTheFirstWaitEndsTheBodyAndTheBlockGoes)
{
    Waiter w;
    w.worker.Start(&Waiter::Entry, &w);
    w.worker.Stop(true);  // may come before the body has even taken its block
    EXPECT_TRUE(w.ended.load());
    EXPECT_FALSE(w.worker.Running());
    EXPECT_FALSE(w.worker.Started());
    w.worker.Stop(true);  // nothing left to stop
}

TEST(WorkerTest, AStopThatDoesNotWaitLeavesTheThreadToTheNextStart)
{
    Waiter w;
    w.worker.Start(&Waiter::Entry, &w);
    EXPECT_TRUE(w.worker.Running());
    w.worker.Stop(false);
    EXPECT_FALSE(w.worker.Running());  // asked to stop: no longer counted as running
    ASSERT_TRUE(w.worker.AwaitEnd(10000));
    EXPECT_TRUE(w.ended.load());
    w.wakeups.store(0);

    // The next start makes a new block: the old stop flag does not end the new body.
    w.ended.store(false);
    w.worker.Start(&Waiter::Entry, &w);
    w.worker.Wakeup().Set();
    ASSERT_TRUE(testing::Eventually([&] { return w.wakeups.load() > 0; }));
    EXPECT_FALSE(w.ended.load());  // woken, and waiting again
    EXPECT_TRUE(w.worker.Running());
    w.worker.Stop(true);
    EXPECT_TRUE(w.ended.load());
}

// A body that waits on an event of its own, which it registers as its interrupt; it keeps its block so
// that the test can register once more as a late body would.
struct OwnWaiter {
    Worker worker{&NoTrace};
    platform::Event own;
    platform::Event registered;
    std::shared_ptr<const Worker::ControlBlock> first;

    static unsigned int Entry(void* self)
    {
        auto* w = static_cast<OwnWaiter*>(self);
        const std::shared_ptr<const Worker::ControlBlock> control = w->worker.Control();
        if (!w->first) w->first = control;
        w->worker.SetInterrupt(control, [w] { w->own.Set(); });
        w->registered.Set();
        while (!control->stop.load()) w->own.Wait();
        w->worker.SetInterrupt(control, nullptr);
        return 0;
    }
};

TEST(WorkerTest, AStopInterruptsTheBodysOwnWaitAndALateBodyTouchesNothing)
{
    OwnWaiter w;
    w.worker.Start(&OwnWaiter::Entry, &w);
    w.worker.Stop(true);  // the body waits on its own event only: the interrupt ends that wait
    EXPECT_FALSE(w.worker.Interruptible());

    w.registered.Reset();
    w.worker.Start(&OwnWaiter::Entry, &w);
    ASSERT_TRUE(w.registered.Wait(10000));
    // The body of the first start registering now (it ended late) changes nothing of the second.
    std::atomic<bool> lateCalled{false};
    w.worker.SetInterrupt(w.first, [&] {
        lateCalled.store(true);
        w.own.Set();
    });
    w.worker.Stop(true);
    EXPECT_FALSE(lateCalled.load());
    EXPECT_FALSE(w.worker.Started());
}

}  // namespace
}  // namespace VTL
