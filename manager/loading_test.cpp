// Start, Stop, loading with its retries and the invalid-configuration state, and reloads.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "manager/testing/engine_fixture.h"
#include "platform/fault/fault_env.h"
#include "vantrel/health_codes.h"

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
    EXPECT_EQ(1, Status(kStatusHealthy));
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
    EXPECT_EQ(kInvalidConfigurationTranslationId, manager->GetCurrentTranslationId());
    EXPECT_EQ(0, Status(kStatusHealthy));
    std::string text;
    host.StatusString(kStatusMessage, text);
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

// An observer of the first state, on the loading thread, reloads (which starts a worker) and then,
// in one case, throws: Start fails after the worker started, and stops it. Otherwise the outer load,
// superseded by the reload, starts no second worker.
TEST_F(LoadingTest, ReloadFromAnObserverDuringStartLeavesOneWorkerOrNoneWhenStartFails)
{
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "the observer throws" : "the observer returns");
        auto calls = std::make_shared<std::atomic<int>>(0);  // outlives the body: the engine may call later
        auto workerDuringStart = std::make_shared<std::atomic<bool>>(false);
        DiagnosticsManager* m = manager.get();
        const std::thread::id loader = std::this_thread::get_id();
        manager->AddObserver([=](int) {
            if (std::this_thread::get_id() != loader || calls->fetch_add(1) != 0) return;
            m->ReloadConfiguration();
            workerDuringStart->store(Peer::WorkerThreadStarted(*m));
            if (fail) throw std::runtime_error("observer refused");
        });
        EXPECT_EQ(!fail, StartWith(Item("tA", "A", "period=\"3600\"")));
        EXPECT_TRUE(workerDuringStart->load());
        EXPECT_EQ(2u, Loads());
        if (fail) {
            EXPECT_FALSE(manager->IsStarted());
            EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
            EXPECT_FALSE(Peer::WatcherThreadStarted(*manager));
            EXPECT_EQ(0u, Records());
            EXPECT_TRUE(HasTrace("VTL: Self diagnostic software could not start: observer refused"));
        } else {
            EXPECT_TRUE(manager->IsStarted());
            EXPECT_TRUE(Peer::WorkerRunning(*manager));
            EXPECT_EQ(1u, Records());
        }
        manager->Stop();
        EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
        manager.reset(new DiagnosticsManager);
        recorder.Connect(*manager);
        host.ClearTraceLines();
    }
}

// Start or Stop called back from inside Start on the same thread returns at once: Start with false.
TEST_F(LoadingTest, NestedStartAndStopReturnAtOnce)
{
    auto answers = std::make_shared<std::vector<std::string>>();
    DiagnosticsManager* m = manager.get();
    const std::thread::id loader = std::this_thread::get_id();
    manager->AddObserver([=](int) {
        if (std::this_thread::get_id() != loader || !answers->empty()) return;
        answers->push_back(m->Start() ? "start true" : "start false");
        m->Stop();
        answers->push_back(m->IsStarted() ? "started" : "not started");
    });
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"3600\"")));
    EXPECT_THAT(*answers, ElementsAre("start false", "not started"));
    EXPECT_TRUE(manager->IsStarted());
    EXPECT_TRUE(Peer::WorkerRunning(*manager));
    EXPECT_EQ(1u, Loads());
}

// The state a load announces reaches the observers before the worker exists, so the first pass's
// state always comes after it.
TEST_F(LoadingTest, TheLoadsStateIsAnnouncedBeforeTheWorkerStarts)
{
    auto seen = std::make_shared<std::vector<bool>>();
    DiagnosticsManager* m = manager.get();
    const std::thread::id loader = std::this_thread::get_id();
    manager->AddObserver([=](int) {
        if (std::this_thread::get_id() == loader) seen->push_back(Peer::WorkerThreadStarted(*m));
    });
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"1\"")));
    manager->ReloadConfiguration();
    EXPECT_THAT(*seen, ElementsAre(false, false));
    EXPECT_TRUE(Peer::WorkerRunning(*manager));
}

// Stop called by a state observer, on whichever thread emits the state: nothing keeps running, and
// the engine starts again.
class StopFromObserverTest : public testing::EngineFixture {
protected:
    explicit StopFromObserverTest(bool simulatedClock = false) : EngineFixture(simulatedClock) {}
    // Arms one Stop, from the first state signal on a thread for which `where` holds.
    void StopOnce(std::function<bool()> where)
    {
        auto armed = std::make_shared<std::atomic<bool>>(true);
        DiagnosticsManager* m = manager.get();
        manager->AddObserver([=](int) {
            if (where() && armed->exchange(false)) m->Stop();
        });
        m_armed = armed;
    }
    void ExpectStoppedAndStartsAgain()
    {
        ASSERT_TRUE(testing::Eventually([&] { return !m_armed->load() && !manager->IsStarted(); }));
        // The thread that called Stop ends on its own once its call returns.
        ASSERT_TRUE(Peer::AwaitWatcherEnd(*manager));
        ASSERT_TRUE(Peer::AwaitWorkerEnd(*manager));
        ASSERT_FALSE(Peer::WorkerThreadStarted(*manager));  // a worker left waiting would hang Start below
        EXPECT_EQ(0u, Records());
        std::string readiness = "r", repair = "p", autoRepair = "a";
        EXPECT_FALSE(manager->GetCurrentHealth(readiness, repair, autoRepair));
        ASSERT_TRUE(manager->Start());
        EXPECT_TRUE(Peer::WorkerRunning(*manager));
        manager->Stop();
        EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
        EXPECT_FALSE(Peer::WatcherThreadStarted(*manager));
    }
    std::shared_ptr<std::atomic<bool>> m_armed;
};

TEST_F(StopFromObserverTest, DuringAReloadOnTheHostsThread)
{
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"3600\"")));
    const std::thread::id host = std::this_thread::get_id();
    StopOnce([host] { return std::this_thread::get_id() == host; });
    manager->ReloadConfiguration();
    ExpectStoppedAndStartsAgain();
}

TEST_F(StopFromObserverTest, DuringAReloadOnTheWatchersThread)
{
    ASSERT_TRUE(StartWith(Item("tA", "A")));  // no worker: the watcher's reload emits the next state
    ASSERT_TRUE(testing::Eventually([&] { return Peer::Watching(*manager); }));
    const std::thread::id host = std::this_thread::get_id();
    StopOnce([host] { return std::this_thread::get_id() != host; });
    WriteConfig(Item("tA", "A", "period=\"3600\""));
    ExpectStoppedAndStartsAgain();
}

TEST_F(StopFromObserverTest, AfterAPassOnTheWorkersThread)
{
    SetValue("A", "0");  // the first pass finds the item failing and emits the new state
    const std::thread::id host = std::this_thread::get_id();
    StopOnce([host] { return std::this_thread::get_id() != host; });
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"1\"")));
    ExpectStoppedAndStartsAgain();
}

class StopFromObserverOnTheSimulatedClockTest : public StopFromObserverTest {
protected:
    StopFromObserverOnTheSimulatedClockTest() : StopFromObserverTest(true) {}

    // Ends the test program when `f` is not ready in time: two engine threads that wait for each other
    // let no teardown end, and a test must fail rather than hang.
    template <typename T>
    static void AwaitOrEnd(std::future<T>& f, const char* what)
    {
        if (f.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
        ADD_FAILURE() << what << " never returned";
        std::fflush(stdout);
        std::_Exit(1);
    }
    // Arms one observer of the worker's thread; `body` runs in it once.
    void OnceOnTheWorkersThread(std::function<void(DiagnosticsManager&)> body)
    {
        auto armed = std::make_shared<std::atomic<bool>>(true);
        m_armed = armed;
        DiagnosticsManager* m = manager.get();
        manager->AddObserver([=](int) {
            if (Peer::OnWorkerThread(*m) && armed->exchange(false)) body(*m);
        });
    }
};

// The worker's observer saves the configuration, lets the watcher's reload begin (it then waits for this
// worker to end, holding the load lock), and stops the engine: neither thread may wait for the other.
// On the simulated clock the worker makes one pass only.
TEST_F(StopFromObserverOnTheSimulatedClockTest, AfterAPassOnTheWorkersThreadDuringTheWatchersReload)
{
    SetValue("A", "0");  // the first pass finds the item failing and emits the new state
    auto reloading = std::make_shared<std::promise<void>>();
    auto reloadBegun = std::make_shared<std::shared_future<void>>(reloading->get_future().share());
    manager->AddConfigurationObserver([reloading](const ConfigurationEvent& e) {
        if (e.kind == ConfigurationEvent::kReload) {
            try {
                reloading->set_value();
            } catch (const std::future_error&) {  // a later reload
            }
        }
    });
    auto stopped = std::make_shared<std::promise<bool>>();
    std::future<bool> stopReturned = stopped->get_future();
    const std::string document = Document(Item("tA", "A", "period=\"3600\""));
    OnceOnTheWorkersThread([=](DiagnosticsManager& m) {
        WriteFile(configPath, document);
        // Bounded, so that a watcher that never reloads fails the test below rather than hanging it.
        reloadBegun->wait_for(std::chrono::seconds(10));
        m.Stop();
        stopped->set_value(m.IsStarted());
    });
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"0.05\"")));

    AwaitOrEnd(stopReturned, "Stop on the worker's thread during the watcher's reload");
    EXPECT_EQ(std::future_status::ready, reloadBegun->wait_for(std::chrono::seconds(0)));
    EXPECT_FALSE(stopReturned.get());  // IsStarted, as Stop left it
    EXPECT_FALSE(manager->IsStarted());
    ExpectStoppedAndStartsAgain();
}

// An observer of the watcher's reload announcement stops the engine on the watcher's thread while the
// worker's observer holds the worker in a pass. That Stop waits for the worker, which never waits for the
// watcher: the worker's own Stop, meanwhile, returns at once, and the worker has ended and is collected
// when the watcher's Stop returns.
TEST_F(StopFromObserverOnTheSimulatedClockTest, OnTheWatchersThreadWhileTheWorkerIsInAPass)
{
    SetValue("A", "0");  // the first pass finds the item failing and emits the new state
    auto watcherStopping = std::make_shared<std::atomic<bool>>(false);
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> inPass = entered->get_future();
    auto workerStopped = std::make_shared<std::promise<bool>>();
    std::future<bool> workerStopReturned = workerStopped->get_future();
    OnceOnTheWorkersThread([=](DiagnosticsManager& m) {
        entered->set_value();
        // The watcher's Stop has begun (its reload comes after Start returned).
        testing::Eventually([&] { return watcherStopping->load() && !m.IsStarted(); });
        m.Stop();
        workerStopped->set_value(m.IsStarted());
    });
    struct AfterStop {
        bool started;
        bool workerLeft;
    };
    auto watcherStopped = std::make_shared<std::promise<AfterStop>>();
    std::future<AfterStop> watcherStopReturned = watcherStopped->get_future();
    DiagnosticsManager* m = manager.get();
    manager->AddConfigurationObserver([=](const ConfigurationEvent& e) {
        if (e.kind != ConfigurationEvent::kReload || watcherStopping->exchange(true)) return;
        m->Stop();
        watcherStopped->set_value(AfterStop{m->IsStarted(), Peer::WorkerThreadStarted(*m)});
    });
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"0.05\"")));
    AwaitOrEnd(inPass, "the first pass");
    WriteConfig(Item("tA", "A", "period=\"3600.0\""));

    AwaitOrEnd(watcherStopReturned, "Stop on the watcher's thread while the worker is in a pass");
    AwaitOrEnd(workerStopReturned, "Stop on the worker's thread during the watcher's Stop");
    const AfterStop after = watcherStopReturned.get();
    EXPECT_FALSE(after.started);
    EXPECT_FALSE(after.workerLeft);
    EXPECT_FALSE(workerStopReturned.get());
    EXPECT_EQ(1u, Loads());  // the reload gave up without loading
    ExpectStoppedAndStartsAgain();
}

// The worker's observer stops the engine, and calls Stop again while the host's next Start is under way
// (its load waits between attempts). That Stop must not wait for the Start, which may be about to collect
// this very thread, nor for the host's Stop after it, which waits for this worker to end: it returns at
// once, and the Start stops the engine before it returns.
TEST_F(StopFromObserverOnTheSimulatedClockTest, OnTheWorkersThreadDuringTheNextStartAndTheHostsStop)
{
    SetValue("A", "0");  // the first pass finds the item failing and emits the new state
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> firstStop = stopped->get_future();
    auto stoppedAgain = std::make_shared<std::promise<void>>();
    std::future<void> secondStop = stoppedAgain->get_future();
    platform::SimulatedClock* simulated = clock.get();
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto starting = std::make_shared<std::atomic<bool>>(false);
    OnceOnTheWorkersThread([=](DiagnosticsManager& m) {
        testing::Eventually([&] { return started->load(); });  // the first pass may come during Start
        m.Stop();
        stopped->set_value();
        // The next Start's load waits between its attempts: the only thread then waiting on the clock.
        testing::Eventually([&] { return starting->load(); });
        simulated->AwaitWaiters(1);
        m.Stop();
        stoppedAgain->set_value();
    });
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"0.05\"")));
    started->store(true);
    AwaitOrEnd(firstStop, "Stop on the worker's thread");
    EXPECT_FALSE(manager->IsStarted());
    ASSERT_TRUE(Peer::AwaitWatcherEnd(*manager));  // no thread but the next Start's load waits on the clock

    WriteFile(configPath, "<broken");  // the next Start's first attempt fails and waits to try again
    DiagnosticsManager* m = manager.get();
    starting->store(true);
    std::future<std::pair<bool, bool>> run = std::async(std::launch::async, [m] {
        const bool ok = m->Start();
        const bool startedWhenItReturned = m->IsStarted();
        m->Stop();
        return std::make_pair(ok, startedWhenItReturned);
    });
    AwaitOrEnd(run, "the next Start and the host's Stop after it");
    AwaitOrEnd(secondStop, "Stop on the worker's thread during the next Start");
    const std::pair<bool, bool> start = run.get();
    EXPECT_TRUE(start.first);
    EXPECT_FALSE(start.second);  // stopped before it returned
    WriteConfig(Item("tA", "A", "period=\"0.05\""));
    ExpectStoppedAndStartsAgain();
}

// The worker's observer calls Stop while the host's Stop waits for the worker to end.
TEST_F(StopFromObserverOnTheSimulatedClockTest, AfterAPassOnTheWorkersThreadDuringTheHostsStop)
{
    SetValue("A", "0");
    auto entered = std::make_shared<std::promise<void>>();
    std::future<void> inObserver = entered->get_future();
    auto stopped = std::make_shared<std::promise<bool>>();
    std::future<bool> stopReturned = stopped->get_future();
    OnceOnTheWorkersThread([=](DiagnosticsManager& m) {
        entered->set_value();
        testing::Eventually([&] { return !m.IsStarted(); });  // the host's Stop has begun
        m.Stop();
        stopped->set_value(m.IsStarted());
    });
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"0.05\"")));
    AwaitOrEnd(inObserver, "the first pass");
    DiagnosticsManager* m = manager.get();
    std::future<void> hostStop = std::async(std::launch::async, [m] { m->Stop(); });

    AwaitOrEnd(hostStop, "Stop on the host's thread");
    AwaitOrEnd(stopReturned, "Stop on the worker's thread during the host's Stop");
    EXPECT_FALSE(stopReturned.get());
    ExpectStoppedAndStartsAgain();
}

// The worker's observer calls Stop while Start is still under way, and that Start then fails: undoing
// it waits for the worker, so the worker's Stop must not wait for the Start's end. Start's own observer
// (on the host's thread, during the first load) reloads, which starts the worker, waits until the
// worker's Stop has asked the Start to give up, and fails the Start.
TEST_F(StopFromObserverOnTheSimulatedClockTest, AfterAPassOnTheWorkersThreadDuringAStartThatFails)
{
    SetValue("A", "0");
    auto stopped = std::make_shared<std::promise<bool>>();
    std::future<bool> stopReturned = stopped->get_future();
    OnceOnTheWorkersThread([=](DiagnosticsManager& m) {
        m.Stop();
        stopped->set_value(m.IsStarted());
    });
    DiagnosticsManager* m = manager.get();
    auto hostArmed = std::make_shared<std::atomic<bool>>(true);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    manager->AddObserver([=](int) {
        if (Peer::OnWorkerThread(*m) || !hostArmed->exchange(false)) return;
        m->ReloadConfiguration();
        cancelled->store(testing::Eventually([m] { return Peer::StartCancelled(*m); }));
        throw std::runtime_error("observer refused");
    });
    SetConfigLocation(configPath);
    WriteConfig(Item("tA", "A", "period=\"0.05\""));
    std::future<bool> start = std::async(std::launch::async, [m] { return m->Start(); });

    AwaitOrEnd(start, "Start undoing itself");
    AwaitOrEnd(stopReturned, "Stop on the worker's thread during the Start");
    EXPECT_TRUE(cancelled->load());
    EXPECT_FALSE(start.get());
    EXPECT_FALSE(stopReturned.get());
    ExpectStoppedAndStartsAgain();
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
    EXPECT_EQ(kInvalidConfigurationTranslationId, manager->GetCurrentTranslationId());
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
    EXPECT_EQ(kInvalidConfigurationTranslationId, manager->GetCurrentTranslationId());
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

// A direct check answers only for a loaded configuration: otherwise false, and the outputs stay.
TEST_F(LoadingRetryTest, DirectChecksAnswerOnlyForALoadedConfiguration)
{
    std::string readiness = "r", repair = "p", autoRepair = "a";
    const auto answer = [&] {
        const bool ok = manager->GetCurrentHealth(readiness, repair, autoRepair);
        return std::string(ok ? "true " : "false ") + readiness + " " + repair + " " + autoRepair;
    };
    Peer::InstallHealth(*manager);
    EXPECT_EQ("false r p a", answer()) << "not started";

    SetConfigLocation(dir + "/missing.xml");
    std::future<bool> started = std::async(std::launch::async, [&] { return manager->Start(); });
    ASSERT_TRUE(clock->AwaitWaiters(1));
    EXPECT_EQ("false r p a", answer()) << "between the first load's attempts";
    for (int i = 0; i < 10; ++i) AdvanceWhenWaiting(500);
    ASSERT_TRUE(started.get());
    EXPECT_EQ("false r p a", answer()) << "invalid configuration";
    manager->Stop();

    // Event items only: a loaded configuration without periodic items is ready.
    ASSERT_TRUE(StartWith(Item("tA", "A")));
    EXPECT_EQ("true READY p FALSE", answer()) << "loaded";
    // A file the watcher does not watch, so that only this reload loads.
    const std::string other = dir + "/other.xml";
    SetConfigLocation(other);
    std::future<void> reload = std::async(std::launch::async, [&] { manager->ReloadConfiguration(); });
    ASSERT_TRUE(clock->AwaitWaiters(1));
    readiness = "r";
    autoRepair = "a";
    EXPECT_EQ("false r p a", answer()) << "between a reload's attempts";
    WriteFile(other, Document(Item("tA", "A")));
    clock->Advance(500);
    reload.get();
    EXPECT_EQ("true READY p FALSE", answer()) << "reloaded";
    manager->Stop();
    readiness = "r";
    autoRepair = "a";
    EXPECT_EQ("false r p a", answer()) << "stopped";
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

TEST_F(LoadingRetryTest, StopWhileStartRetriesEndsTheStartAtOnce)
{
    // The simulated clock never advances: only the Stop can end the first retry wait.
    SetConfigLocation(dir + "/missing.xml");
    std::future<bool> started = std::async(std::launch::async, [&] { return manager->Start(); });
    ASSERT_TRUE(clock->AwaitWaiters(1));
    manager->Stop();
    started.get();
    EXPECT_EQ(1u, Loads());
    EXPECT_FALSE(HasTrace("VTL could not load/parse configuration file"));
    EXPECT_FALSE(manager->IsStarted());
    EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
    EXPECT_EQ(0u, Records());
    // The cancelled Start leaves nothing behind that stops the next one.
    WriteConfig(Item("tA", "A"));
    SetConfigLocation(configPath);
    EXPECT_TRUE(manager->Start());
    EXPECT_EQ(2u, Loads());
    EXPECT_EQ("", manager->GetCurrentTranslationId());
    manager->Stop();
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
