// The periodic worker, its timing arithmetic, passes, direct checks and the start-of-scan pass. The worker
// is driven on the simulated clock; items carry checks whose results the tests set.
#include <future>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/standalone/standalone_host.h"
#include "manager/testing/engine_testing.h"
#include "manager/testing/manager_peer.h"
#include "platform/env.h"
#include "platform/overlay_env.h"
#include "platform/memory/simulated_clock.h"

namespace VTL {
namespace {

using ::testing::ElementsAre;
using testing::Eventually;
using testing::FlagCheck;
using testing::ItemTraits;
using testing::MakeItem;
using Peer = DiagnosticsManagerTestPeer;

struct TimeoutCase {
    std::uint32_t now, lastRun, period, expected;
};

TEST(TimeoutValue, RemainingTimeOfOneItem)
{
    DiagnosticsManager m;
    const TimeoutCase cases[] = {
        {1000, 500, 200, 0},                      // overdue
        {1000, 900, 200, 100},                    // 100 ms to go
        {5, 4294967290u, 1000, 0},                // the counter wrapped since the last run
        {1000, 1000, 0, 0},                       // period 0: always due
        {1000, 1000, 1, 1},
        {4294967295u, 4294967000u, 1000, 705},    // just before the wrap
        {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},         // the longest period
        {100, 0, 1000, 900},                      // never run, period not yet reached since tick 0
    };
    for (const TimeoutCase& c : cases)
        EXPECT_EQ(c.expected, Peer::GetTimeoutValue(m, c.now, c.lastRun, c.period))
            << c.now << " " << c.lastRun << " " << c.period;
}

class SchedulingTest : public ::testing::Test {
protected:
    SchedulingTest()
    {
        host.Install();
        host.SetTraceLevels(3, 3);
        recorder.Connect(*manager);
        Peer::InstallHealth(*manager);
    }
    ~SchedulingTest() override
    {
        for (auto& c : checks) c->SetHook(nullptr);
        manager.reset();
    }

    boost::shared_ptr<FlagCheck> Add(const std::string& id, double seconds, bool result = true)
    {
        return AddItem(id, seconds, result, false);
    }
    boost::shared_ptr<FlagCheck> AddEvent(const std::string& id, bool result = true)
    {
        return AddItem(id, 0, result, true);
    }
    boost::shared_ptr<FlagCheck> AddItem(const std::string& id, double seconds, bool result, bool event)
    {
        boost::shared_ptr<FlagCheck> check(new FlagCheck(result));
        ItemTraits traits;
        traits.translationId = id;
        traits.repairFunction = "FIX_" + id;
        traits.autoRepair = true;
        auto item = MakeItem(manager.get(), traits, checks.empty(), check);
        if (event)
            manager->AddEventItem(item);
        else
            manager->AddPeriodicItem(item, seconds);
        checks.push_back(check);
        return check;
    }

    // Advances the clock once the worker waits; returns when the worker has woken (the step is due).
    void DueStep(std::uint32_t ms)
    {
        ASSERT_TRUE(clock.AwaitWaiters(1));
        const std::uint64_t before = clock.Wakeups();
        clock.Advance(ms);
        ASSERT_TRUE(Eventually([&] { return clock.Wakeups() > before; }));
        ASSERT_TRUE(clock.AwaitWaiters(1));  // the pass is over and the worker waits again
    }
    void QuietStep(std::uint32_t ms)
    {
        ASSERT_TRUE(clock.AwaitWaiters(1));
        clock.Advance(ms);
    }

    platform::SimulatedClock clock{100000};
    platform::ScopedOverlay scopedClock{platform::SystemEnvSettings().WithClock(clock)};
    standalone::StandaloneHost host;
    testing::Recorder recorder;
    std::vector<boost::shared_ptr<FlagCheck>> checks;
    std::unique_ptr<DiagnosticsManager> manager{new DiagnosticsManager};
};

TEST_F(SchedulingTest, PeriodsAreConvertedExactly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double seconds[] = {0.0004, 2.9999, -1.0, 1.5, 4294967.296, 1e16, -1e16, inf, -inf, nan};
    for (double s : seconds) Add("t", s);
    EXPECT_THAT(Peer::Periods(*manager),
                ElementsAre(0u, 2999u, 4294966296u, 1500u,
                            0u,             // 2^32 ms: in range, its low 32 bits are 0
                            0xFFFFFFFFu,    // beyond the 64-bit range: the longest period
                            0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(10u, Peer::Health(*manager)->Records().size());
}

TEST_F(SchedulingTest, SmallestTimeoutFollowsThePasses)
{
    auto a = Add("tA", 1.0);
    auto b = Add("tB", 2.5);
    clock.SetTicks(10000);
    Peer::UpdatePeriodicItems(*manager);
    EXPECT_THAT(Peer::LastRuns(*manager), ElementsAre(10000u, 10000u));
    EXPECT_EQ(1000u, Peer::FindSmallestTimeout(*manager, 10000));

    clock.SetTicks(11000);
    Peer::UpdatePeriodicItems(*manager);
    EXPECT_EQ(2, a->Applied());
    EXPECT_EQ(1, b->Applied());
    EXPECT_EQ(1000u, Peer::FindSmallestTimeout(*manager, 11000));

    clock.SetTicks(12000);
    Peer::UpdatePeriodicItems(*manager);
    EXPECT_EQ(3, a->Applied());
    EXPECT_EQ(1, b->Applied());
    EXPECT_EQ(500u, Peer::FindSmallestTimeout(*manager, 12000));
}

// A pass keeps the smallest timeout it leaves; what it keeps must never hide an item that is due.
TEST_F(SchedulingTest, KeptTimeoutGivesWayToNewItemsChangedRunsAndTheTickWrap)
{
    auto a = Add("tA", 1.0);
    clock.SetTicks(10000);
    Peer::UpdatePeriodicItems(*manager);
    clock.SetTicks(10400);
    Peer::UpdatePeriodicItems(*manager);  // nothing due
    EXPECT_EQ(1, a->Applied());
    EXPECT_EQ(600u, Peer::FindSmallestTimeout(*manager, 10400));

    auto b = Add("tB", 5.0);  // never run: due at once
    EXPECT_EQ(0u, Peer::FindSmallestTimeout(*manager, 10400));
    Peer::UpdatePeriodicItems(*manager);
    EXPECT_EQ(1, a->Applied());
    EXPECT_EQ(1, b->Applied());
    EXPECT_EQ(600u, Peer::FindSmallestTimeout(*manager, 10400));

    Peer::SetLastRun(*manager, 0, 9000);  // tA overdue
    EXPECT_EQ(0u, Peer::FindSmallestTimeout(*manager, 10400));
    Peer::UpdatePeriodicItems(*manager);
    EXPECT_EQ(2, a->Applied());

    clock.SetTicks(5);  // the tick counter wrapped: every item is due
    EXPECT_EQ(0u, Peer::FindSmallestTimeout(*manager, 5));
    Peer::UpdatePeriodicItems(*manager);
    EXPECT_EQ(3, a->Applied());
    EXPECT_EQ(2, b->Applied());
}

TEST_F(SchedulingTest, WorkerRunsEachItemAtItsPeriodAcrossTheTickWrap)
{
    clock.SetTicks(4294965796u);  // 1500 ms before the wrap
    auto a = Add("tA", 1.0);
    auto b = Add("tB", 5.0);
    Peer::StartWorker(*manager);
    ASSERT_TRUE(Eventually([&] { return a->Applied() == 1 && b->Applied() == 1; }));  // due on loading

    QuietStep(999);
    DueStep(1);  // at 4294966796
    EXPECT_EQ(2, a->Applied());
    EXPECT_EQ(1, b->Applied());

    DueStep(1000);  // the counter wraps to 500: b's last run lies before the wrap, so it is due at once
    EXPECT_EQ(3, a->Applied());
    EXPECT_EQ(2, b->Applied());
    EXPECT_THAT(Peer::LastRuns(*manager), ElementsAre(500u, 500u));

    DueStep(1000);
    EXPECT_EQ(4, a->Applied());
    EXPECT_EQ(2, b->Applied());
    for (int i = 0; i < 3; ++i) DueStep(1000);
    EXPECT_EQ(7, a->Applied());
    EXPECT_EQ(2, b->Applied());
    DueStep(1000);  // 5500: both
    EXPECT_EQ(8, a->Applied());
    EXPECT_EQ(3, b->Applied());
    Peer::StopWorker(*manager);
}

TEST_F(SchedulingTest, StateObserversHearEveryChangeAndOnlyChanges)
{
    auto a = Add("tA", 1.0);
    Peer::StartWorker(*manager);
    ASSERT_TRUE(Eventually([&] { return a->Applied() == 1; }));
    DueStep(1000);  // no change
    a->Set(false);
    DueStep(1000);
    DueStep(1000);  // still failing: no signal
    a->Set(true);
    DueStep(1000);
    EXPECT_THAT(recorder.Only("state"), ElementsAre("state 0", "state 2", "state 0"));
    EXPECT_EQ(5u, static_cast<std::size_t>(a->Applied()));
    Peer::StopWorker(*manager);
}

TEST_F(SchedulingTest, StopReachesTheWorkerWhereverItIs)
{
    Add("tA", 3600.0);
    for (int i = 0; i < 20; ++i) {
        Peer::StartWorker(*manager);
        if (i % 2 == 0) {
            ASSERT_TRUE(clock.AwaitWaiters(1));  // waiting; otherwise perhaps not yet
        }
        // The clock never moves: only the stop request can end the worker's wait.
        Peer::StopWorker(*manager);
        EXPECT_FALSE(Peer::WorkerRunning(*manager));
        EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
    }
    for (const std::string& line : host.TraceLines()) EXPECT_EQ(std::string::npos, line.find("still running"));
}

TEST_F(SchedulingTest, StopWaitsForAPassThatOutlastsTheStopWaitAndOnlyThenEmptiesTheLists)
{
    auto a = Add("tA", 0.0);
    AddEvent("tEvent");
    std::promise<void> entered;
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();
    auto once = std::make_shared<std::atomic<bool>>(false);
    a->SetHook([&entered, opened, once] {
        if (!once->exchange(true)) {
            entered.set_value();
            opened.wait();
        }
    });
    Peer::StartWorker(*manager);
    entered.get_future().wait();
    std::future<void> stop = std::async(std::launch::async, [&] { Peer::StopPeriodic(*manager); });
    ASSERT_TRUE(Eventually([&] {
        for (const std::string& l : host.TraceLines())
            if (l == "VTL: periodic checks still running after 1000 ms, waiting for them to end.") return true;
        return false;
    }));
    EXPECT_EQ(std::future_status::timeout, stop.wait_for(std::chrono::milliseconds(0)));
    EXPECT_EQ(1u, Peer::EventItemCount(*manager));  // nothing emptied while the pass runs
    gate->set_value();
    stop.get();
    EXPECT_EQ(0u, Peer::EventItemCount(*manager));
    EXPECT_TRUE(Peer::Periods(*manager).empty());
    EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
}

TEST_F(SchedulingTest, ExceptionsOfChecksAndObserversAreContained)
{
    auto a = Add("tA", 1.0);
    auto b = Add("tB", 1.0, false);
    a->SetThrow(true);
    auto once = std::make_shared<std::atomic<bool>>(false);
    manager->AddObserver([once](int) {
        if (!once->exchange(true)) throw std::runtime_error("observer failed");
    });
    Peer::StartWorker(*manager);
    ASSERT_TRUE(Eventually([&] { return b->Applied() == 1; }));
    DueStep(1000);  // the worker goes on
    EXPECT_EQ(2, a->Applied());
    EXPECT_EQ(2, b->Applied());
    std::vector<std::string> trace = host.TraceLines();
    EXPECT_EQ(2, std::count(trace.begin(), trace.end(), "VTL: check of item tA failed: Failed to open registry key"));
    EXPECT_EQ(1, std::count(trace.begin(), trace.end(), "VTL: periodic checks failed: observer failed"));
    EXPECT_FALSE(manager->IsHealthy());
    // A direct check that throws is a failed one, traced the same way.
    std::string readiness, repair, autoRepair;
    EXPECT_TRUE(manager->GetCurrentHealth(readiness, repair, autoRepair));
    EXPECT_EQ("NOT_READY", readiness);
    trace = host.TraceLines();
    EXPECT_EQ(1, std::count(trace.begin(), trace.end(), "VTL: direct check of item tA failed: Failed to open registry key"));
    Peer::StopWorker(*manager);
}

TEST_F(SchedulingTest, DirectChecksAnswerReadinessAndTheFirstFailuresRepair)
{
    auto a = Add("tA", 1.0);
    auto b = Add("tB", 1.0);
    AddEvent("tEvent", false);
    host.SetText("English", "tB", {"", "", "B console"});
    std::string readiness = "r", repair = "keep", autoRepair = "a";

    // Periodic items but no worker: no answer, nothing changed.
    EXPECT_FALSE(manager->GetCurrentHealth(readiness, repair, autoRepair));
    EXPECT_EQ("r keep a", readiness + " " + repair + " " + autoRepair);

    Peer::StartWorker(*manager);
    ASSERT_TRUE(clock.AwaitWaiters(1));
    EXPECT_TRUE(manager->GetCurrentHealth(readiness, repair, autoRepair));
    EXPECT_EQ("READY keep FALSE", readiness + " " + repair + " " + autoRepair);

    b->Set(false);
    bool ok = true;
    _bstr_t console;
    std::string fn;
    EXPECT_TRUE(Peer::DoPeriodicChecksNow(*manager, ok, console, fn));
    EXPECT_FALSE(ok);
    EXPECT_EQ("B console", console);
    EXPECT_EQ("FIX_tB", fn);

    // The automatic-repair answer comes from the table, here from the failed event item.
    Peer::CheckOnStateChange(*manager, ACQ_SCAN_START);
    EXPECT_TRUE(manager->GetCurrentHealth(readiness, repair, autoRepair));
    EXPECT_EQ("NOT_READY FIX_tB TRUE", readiness + " " + repair + " " + autoRepair);

    // A direct check that throws counts as not ready, with that item's repair function.
    b->Set(true);
    a->SetThrow(true);
    EXPECT_TRUE(manager->GetCurrentHealth(readiness, repair, autoRepair));
    EXPECT_EQ("NOT_READY FIX_tA TRUE", readiness + " " + repair + " " + autoRepair);
    Peer::StopWorker(*manager);
}

// A period below one tick keeps its value, and the worker still waits a tick between passes.
TEST_F(SchedulingTest, APeriodBelowOneTickRunsItsItemAtMostOncePerTick)
{
    auto zero = Add("tZero", 0.0);
    auto below = Add("tBelow", 0.0004);
    auto hour = Add("tHour", 3600.0);
    EXPECT_THAT(Peer::Periods(*manager), ElementsAre(0u, 0u, 3600000u));
    const std::vector<std::string> trace = host.TraceLines();
    for (const char* id : {"tZero", "tBelow", "tHour"}) {
        const std::string warning =
            std::string("VTL: item ") + id + " has a period below 1 ms; it runs at most once per millisecond.";
        EXPECT_EQ(id == std::string("tHour") ? 0 : 1, std::count(trace.begin(), trace.end(), warning)) << id;
    }
    Peer::StartWorker(*manager);
    ASSERT_TRUE(Eventually([&] { return zero->Applied() == 1 && below->Applied() == 1; }));  // due on loading
    ASSERT_TRUE(clock.AwaitWaiters(1));  // the worker waits for the next tick rather than spinning
    EXPECT_EQ(1, zero->Applied());
    for (int i = 2; i <= 4; ++i) {
        DueStep(1);
        EXPECT_EQ(i, zero->Applied());
        EXPECT_EQ(i, below->Applied());
    }
    EXPECT_EQ(0, hour->Applied());  // not due within the first hour of ticks
    Peer::StopWorker(*manager);
}

TEST_F(SchedulingTest, ScanPassAppliesEventItemsOnlyAtTheStartOfAScan)
{
    std::vector<std::string> order;
    auto a = AddEvent("tA");
    auto b = AddEvent("tB", false);
    auto c = AddEvent("tC");
    a->SetHook([&] { order.push_back("tA"); });
    b->SetThrow(true);
    c->SetHook([&] { order.push_back("tC"); });
    host.ClearTraceLines();
    for (AcquisitionState s : {ACQ_IDLE, ACQ_SCANNING, ACQ_STOPPED}) Peer::CheckOnStateChange(*manager, s);
    EXPECT_TRUE(order.empty());
    EXPECT_TRUE(host.TraceLines().empty());

    Peer::CheckOnStateChange(*manager, ACQ_SCAN_START);
    EXPECT_THAT(order, ElementsAre("tA", "tC"));  // tB threw; the pass went on
    std::vector<std::string> trace = host.TraceLines();
    EXPECT_EQ("VTL: Applying checks at start of scan.", trace.front());
    EXPECT_NE(trace.end(), std::find(trace.begin(), trace.end(),
                                     "VTL: check of item tB failed: Failed to open registry key"));
    // Neither evaluated nor signalled.
    EXPECT_TRUE(Peer::Health(*manager)->HasChanged());
    EXPECT_TRUE(recorder.Only("state").empty());
}

// Real time: an idle worker sleeps until its item is due and does not wake in between.
TEST(IdleWorker, DoesNotPoll)
{
    standalone::StandaloneHost host;
    host.Install();
    host.SetTraceLevels(3, 3);
    auto manager = std::make_unique<DiagnosticsManager>();
    Peer::InstallHealth(*manager);
    boost::shared_ptr<FlagCheck> check(new FlagCheck(true));
    manager->AddPeriodicItem(MakeItem(manager.get(), ItemTraits(), true, check), 3600.0);
    Peer::SetLastRun(*manager, 0, platform::GetEnv().GetClock().TickCount() - 3600000u);  // due now, then in an hour
    Peer::StartWorker(*manager);
    ASSERT_TRUE(Eventually([&] { return check->Applied() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(1, check->Applied());
    std::vector<std::string> trace = host.TraceLines();
    EXPECT_EQ(1, std::count(trace.begin(), trace.end(), "VTL: Applying periodic checks."));
    Peer::StopWorker(*manager);
}

}  // namespace
}  // namespace VTL
