// Start, Stop, loading with its retries and the invalid-configuration state, and reloads.
#include <future>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/testing/engine_fixture.h"
#include "platform/fault/fault_env.h"

namespace VTL {
namespace {

using ::testing::ElementsAre;
using Peer = DiagnosticsManagerTestPeer;

class LoadingTest : public testing::EngineFixture {};

TEST_F(LoadingTest, PeriodicConfigurationStartsTheWorkerAndPublishesTheFirstState)
{
    SetValue("A", "1");
    // A period the tick count already exceeds, so the first pass applies the item at once.
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"1\"") + Item("tB", "B")));
    EXPECT_TRUE(manager->IsStarted());
    EXPECT_TRUE(Peer::WorkerRunning(*manager));
    EXPECT_EQ(2u, Records());
    EXPECT_EQ(1u, Peer::EventItemCount(*manager));
    EXPECT_TRUE(HasTrace("VTL: Self diagnostic software started."));
    EXPECT_TRUE(HasTrace("VTL: Loading file " + configPath + "."));
    EXPECT_TRUE(recorder.Await("state", 1));
    EXPECT_EQ("state 0", recorder.Only("state").front());
    EXPECT_TRUE(recorder.Await("failure", 2));
    EXPECT_TRUE(testing::Eventually([&] { return manager->IsHealthy(); }));

    manager->Stop();
    EXPECT_FALSE(manager->IsStarted());
    EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
    EXPECT_FALSE(Peer::WatcherThreadStarted(*manager));
    EXPECT_EQ(0u, Records());
    EXPECT_EQ(0u, Peer::EventItemCount(*manager));
    EXPECT_TRUE(HasTrace("DiagnosticsManager::~DiagnosticsManager() VTL: Self diagnostic software stopped."));
}

TEST_F(LoadingTest, EventItemsOnlyPublishTheIdleStateOnceWithoutAWorker)
{
    ASSERT_TRUE(StartWith(Item("tA", "A") + Item("tB", "B")));
    EXPECT_FALSE(Peer::WorkerRunning(*manager));
    EXPECT_THAT(recorder.Only("state"), ElementsAre("state 0"));
    EXPECT_EQ(1, Status(94));
    EXPECT_TRUE(manager->IsHealthy());

    // Scan starts apply the items, whose failures only reach the records: no state signal follows.
    host.StartScan();
    host.FlushAcquisition();
    EXPECT_FALSE(Peer::Health(*manager)->Records()[0].result);
    EXPECT_THAT(recorder.Only("state"), ElementsAre("state 0"));

    manager->ReloadConfiguration();  // the idle state again
    EXPECT_THAT(recorder.Only("state"), ElementsAre("state 0", "state 0"));
    EXPECT_EQ(2u, Records());
}

TEST_F(LoadingTest, MissingLocationPublishesTheInvalidState)
{
    EXPECT_TRUE(manager->Start());
    EXPECT_TRUE(HasTrace("VTL could not find configuration file location"));
    EXPECT_EQ(0u, Loads());
    EXPECT_EQ("tInvalidConfigurationFile", manager->GetCurrentTranslationId());
    EXPECT_EQ(0, Status(94));
    std::string text;
    host.StatusString(95, text);
    EXPECT_EQ("Invalid configuration file", text);
    EXPECT_TRUE(recorder.Only("state").empty());
    EXPECT_FALSE(Peer::WorkerRunning(*manager));
}

TEST_F(LoadingTest, RegistryKeyThatCannotBeOpenedFailsStartAndLeavesNothingRunning)
{
    faults.FailNextOpens(5);
    EXPECT_FALSE(manager->Start());
    EXPECT_FALSE(manager->IsStarted());
    EXPECT_FALSE(Peer::WatcherThreadStarted(*manager));
    EXPECT_TRUE(HasTrace("VTL: Self diagnostic software could not start: Failed to open registry key"));
    // Start can be tried again.
    SetConfigLocation(configPath);
    WriteConfig(Item("tA", "A"));
    EXPECT_TRUE(manager->Start());
}

TEST_F(LoadingTest, ClosedTranslatorFailsStartBeforeAnythingIsCreated)
{
    for (int which = 0; which < 2; ++which) {
        host.SetTranslatorsOpen(which != 0, which == 0);
        host.ClearTraceLines();
        host.ClearStatus();
        EXPECT_FALSE(manager->Start()) << which;
        EXPECT_FALSE(manager->IsStarted());
        EXPECT_THAT(host.TraceLines(), ElementsAre("VTL: Self diagnostic software started."));
        EXPECT_TRUE(host.StatusWrites().empty());
        EXPECT_EQ(nullptr, Peer::Health(*manager));
    }
}

TEST_F(LoadingTest, SecondStartStartsNothingAndAnswersTrue)
{
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"3600\"")));
    const std::size_t loads = Loads();
    const std::shared_ptr<CMSHealth> health = Peer::Health(*manager);
    EXPECT_TRUE(manager->Start());
    EXPECT_EQ(loads, Loads());
    EXPECT_EQ(health, Peer::Health(*manager));
    EXPECT_EQ(1u, CountTrace("VTL: Self diagnostic software started."));
}

TEST_F(LoadingTest, StopBeforeStartAndTwiceDoesNothing)
{
    manager->Stop();
    EXPECT_TRUE(host.TraceLines().empty());
    ASSERT_TRUE(StartWith(Item("tA", "A")));
    manager->Stop();
    host.ClearTraceLines();
    manager->Stop();
    EXPECT_TRUE(host.TraceLines().empty());
}

TEST_F(LoadingTest, StartThatFailsAfterTheWorkerStartedStopsIt)
{
    auto thrown = std::make_shared<std::atomic<bool>>(false);  // outlives the test body: the engine may call later
    manager->AddObserver([thrown](int) {
        if (!thrown->exchange(true)) throw std::runtime_error("observer refused");
    });
    EXPECT_FALSE(StartWith(Item("tA", "A", "period=\"3600\"")));
    EXPECT_FALSE(manager->IsStarted());
    EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
    EXPECT_FALSE(Peer::WatcherThreadStarted(*manager));
    EXPECT_EQ(0u, Records());
    EXPECT_TRUE(HasTrace("VTL: Self diagnostic software could not start: observer refused"));
    EXPECT_TRUE(manager->Start());
}

TEST_F(LoadingTest, StopEmptiesTheConfigurableTests)
{
    ASSERT_TRUE(StartWith("<item translation_id=\"tA\" repairfn=\"X\"><rule><registry_check "
                          "parentkey=\"HKEY_LOCAL_MACHINE\" key=\"SOFTWARE\\Brevant\\Test\" name=\"A\">"
                          "<test configurable=\"yes\" title=\"Threshold\" logic=\"ge\">5</test>"
                          "</registry_check></rule></item>"));
    EXPECT_NO_THROW(manager->DescribeConfigurableTest("Threshold"));
    manager->Stop();
    EXPECT_THROW(manager->DescribeConfigurableTest("Threshold"), std::runtime_error);
}

TEST_F(LoadingTest, ReloadWhoseRegistryFailsPublishesTheInvalidState)
{
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"3600\"")));
    faults.FailNextOpens(5);
    manager->ReloadConfiguration();
    EXPECT_TRUE(HasTrace("VTL: reload of the configuration failed: Failed to open registry key"));
    EXPECT_EQ("tInvalidConfigurationFile", manager->GetCurrentTranslationId());
    EXPECT_FALSE(Peer::WorkerRunning(*manager));
    EXPECT_EQ(0u, Records());
    EXPECT_TRUE(manager->IsStarted());

    manager->ReloadConfiguration();  // the registry works again
    EXPECT_TRUE(Peer::WorkerRunning(*manager));
    EXPECT_EQ(1u, Records());
}

TEST_F(LoadingTest, ObserverFailingDuringAReloadsPublicationDoesNotUndoTheLoad)
{
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"3600\"")));
    // Only the reload's own publication, on this thread, is refused: the worker's first pass may emit
    // the state signal at any time and must not use up the one failure.
    auto fail = std::make_shared<std::atomic<bool>>(true);
    const std::thread::id loader = std::this_thread::get_id();
    manager->AddObserver([fail, loader](int) {
        if (std::this_thread::get_id() == loader && fail->exchange(false))
            throw std::runtime_error("observer refused");
    });
    manager->ReloadConfiguration();
    EXPECT_TRUE(HasTrace("VTL: an observer failed while the configuration state was published: observer refused"));
    EXPECT_TRUE(Peer::WorkerRunning(*manager));
    EXPECT_EQ(1u, Records());
    EXPECT_NE("tInvalidConfigurationFile", manager->GetCurrentTranslationId());
}

TEST_F(LoadingTest, ReloadBeforeStartOrAfterStopLoadsNothing)
{
    SetConfigLocation(configPath);
    WriteConfig(Item("tA", "A", "period=\"3600\""));
    manager->ReloadConfiguration();
    EXPECT_EQ(0u, Loads());
    ASSERT_TRUE(manager->Start());
    manager->Stop();
    manager->ReloadConfiguration();
    EXPECT_EQ(1u, Loads());
    EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
}

// Retries run on the simulated clock: each 500 ms pause is an event wait the test advances.
class LoadingRetryTest : public testing::EngineFixture {
protected:
    LoadingRetryTest() : EngineFixture(true) {}
};

TEST_F(LoadingRetryTest, TenFailedAttemptsThenTheInvalidState)
{
    SetConfigLocation(dir + "/missing.xml");
    std::future<bool> started = std::async(std::launch::async, [&] { return manager->Start(); });
    for (int i = 0; i < 10; ++i) AdvanceWhenWaiting(500);
    EXPECT_TRUE(started.get());
    EXPECT_EQ(10u, Loads());
    EXPECT_EQ(10u, CountTrace("VTL: config file load failed, waiting 500ms before reloading."));
    EXPECT_TRUE(HasTrace("VTL could not load/parse configuration file"));
    EXPECT_EQ("tInvalidConfigurationFile", manager->GetCurrentTranslationId());
    EXPECT_FALSE(manager->IsHealthy());
    EXPECT_TRUE(recorder.Only("state").empty());
    EXPECT_FALSE(Peer::WorkerRunning(*manager));
}

TEST_F(LoadingRetryTest, EachAttemptStartsFromNothing)
{
    // The first attempt registers tA and then fails on the broken second item.
    SetConfigLocation(configPath);
    WriteConfig(Item("tA", "A", "period=\"3600\"") + Item("tB", "B") +
                "<item translation_id=\"tC\"><rule/></item>");  // no repairfn
    std::future<bool> started = std::async(std::launch::async, [&] { return manager->Start(); });
    ASSERT_TRUE(clock->AwaitWaiters(1));
    EXPECT_EQ(1u, Loads());
    WriteConfig(Item("tA", "A", "period=\"3600\"") + Item("tB", "B"));
    clock->Advance(500);
    EXPECT_TRUE(started.get());
    EXPECT_EQ(2u, Loads());
    EXPECT_EQ(2u, Records());
    EXPECT_EQ(1u, Peer::EventItemCount(*manager));
    EXPECT_EQ(1u, Peer::Periods(*manager).size());
    // Item numbers match their records: the scan pass's report of tB lands in record 2.
    host.StartScan();
    host.FlushAcquisition();
    std::vector<HealthRecord> records = Peer::Health(*manager)->Records();
    EXPECT_EQ("tB", records[1].translationId);
    EXPECT_FALSE(records[1].result);
}

TEST_F(LoadingRetryTest, AReadThatFailsIsRetriedAndTheNextAttemptLoads)
{
    platform::FaultEnv faults;
    platform::ScopedEnv installed(faults);
    SetConfigLocation(configPath);
    WriteConfig(Item("tA", "A"));
    faults.FailCall(platform::FaultEnv::kRead, 1, 1, EIO);
    std::future<bool> started = std::async(std::launch::async, [&] { return manager->Start(); });
    AdvanceWhenWaiting(500);
    EXPECT_TRUE(started.get());
    EXPECT_EQ(2u, Loads());
    EXPECT_EQ(1u, CountTrace("VTL: config file load failed, waiting 500ms before reloading."));
    EXPECT_EQ("", manager->GetCurrentTranslationId());
    EXPECT_EQ(1u, Records());
    manager->Stop();  // before the Env goes
}

TEST_F(LoadingRetryTest, StopDuringTheRetriesEndsThemAtOnce)
{
    // A reload that keeps failing is under way on another thread when Stop comes.
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"3600\"")));
    std::remove(configPath.c_str());
    std::future<void> reload = std::async(std::launch::async, [&] { manager->ReloadConfiguration(); });
    ASSERT_TRUE(testing::Eventually([&] { return Loads() == 2; }));  // the worker is stopped by then
    ASSERT_TRUE(clock->AwaitWaiters(1));
    manager->Stop();
    reload.get();
    EXPECT_EQ(2u, Loads());
    EXPECT_EQ(1u, CountTrace("VTL: config file load failed, waiting 500ms before reloading."));
    EXPECT_FALSE(HasTrace("VTL could not load/parse configuration file"));
    EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
    EXPECT_EQ(0u, Records());
}

}  // namespace
}  // namespace VTL
