// The manager's registration, translations, observers and singleton.
#include "vantrel/diagnostics_manager.h"

#include <set>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/standalone/standalone_host.h"
#include "manager/testing/engine_testing.h"
#include "manager/testing/manager_peer.h"
#include "model/tests.h"

namespace VTL {
namespace {

using ::testing::ElementsAre;
using testing::ItemTraits;
using testing::MakeItem;

// Checks what a manager answers without ever being started: the tests call its public methods
// directly and read the results straight after each call. The fixture gives every test a fresh
// manager and an installed host that knows one translation id in two languages. The last test
// leaves the fixture and uses the process-wide instance.
class ManagerTest : public ::testing::Test {
protected:
    ManagerTest()
    {
        host.Install();
        host.SetText("English", "tA", {"A message", "A advice", "A console"});
        host.SetText("Deutsch", "tA", {"A Meldung", "A Rat", "A Konsole"});
    }
    standalone::StandaloneHost host;
    // Declared after the host, so it is destroyed first and the host outlives it.
    DiagnosticsManager manager;
};

TEST_F(ManagerTest, ConfigurableTestsAreReplacedByNameAndNamesAreExact)
{
    manager.AddConfigurableTest("limit", boost::shared_ptr<VTL::Test>(new ExistanceTest()));
    manager.AddConfigurableTest("limit", boost::shared_ptr<VTL::Test>(new StringTest("Idle", TEST_EQ)));
    // The expected text comes from an equal test, so this check does not depend on the wording of
    // descriptions.
    const std::string second = StringTest("Idle", TEST_EQ).Describe();
    EXPECT_EQ(second, manager.DescribeConfigurableTest("limit"));
    try {
        // Differs from the registered name in case only, which must already count as unknown.
        manager.DescribeConfigurableTest("LIMIT");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Cannot find given configurable test.", e.what());
    }
}

TEST_F(ManagerTest, ItemTextsComeFromTheCurrentLanguage)
{
    auto item = MakeItem(&manager, [] {
        ItemTraits s;
        s.translationId = "tA";
        return s;
    }(), true);
    // Switched after the item was made: its texts must be looked up at each call, not fixed at
    // creation.
    host.SetLanguage("Deutsch");
    EXPECT_EQ("A Meldung", manager.GetItemMessage(item));
    EXPECT_EQ("A Rat", manager.GetItemAdvice(item));
    EXPECT_EQ("A Konsole", manager.GetItemConsoleText(item));
    EXPECT_EQ("A message", manager.GetEnglishTranslator()->Message("tA"));
}

TEST_F(ManagerTest, LogItemMarksErrorsAndWarningsAsProblems)
{
    testing::Recorder recorder;
    recorder.Connect(manager);
    // The last argument is true for "Error" alone. "Warning" is still marked 1 with a false flag,
    // so the mark follows the type's exact spelling; "error" gets 0. For "" the index reads the
    // terminating null.
    for (const char* d : {"Error", "Warning", "error", "Trevolt", ""}) manager.LogItem(d, "text", d[0] == 'E');
    EXPECT_THAT(recorder.Lines(), ElementsAre("log 1|Error|text|1", "log 1|Warning|text|0", "log 0|error|text|0",
                                              "log 0|Trevolt|text|0", "log 0||text|0"));
}

TEST_F(ManagerTest, ObserversAreCalledInTheOrderTheyWereAdded)
{
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        // Registration interleaves the three kinds, yet the calls arrive grouped by notification:
        // 0 to 2, then 10 to 12, then 20 to 22.
        manager.AddTelvoAlarmObserver([&order, i](std::string) { order.push_back(i); });
        manager.AddMakeFluidicsSafeObserver([&order, i] { order.push_back(10 + i); });
        manager.AddMsHealthCheckFailureObserver([&order, i](bool f) { order.push_back(f ? 20 + i : -1); });
    }
    manager.NotifyTelvoAlarm("x");
    manager.NotifyMakeFluidicsSafe();
    manager.NotifyMsHealthCheckFailureStatus(true);
    EXPECT_THAT(order, ElementsAre(0, 1, 2, 10, 11, 12, 20, 21, 22));
}

TEST_F(ManagerTest, ResultsWithoutAHealthTableAreIgnoredAndQueriesAnswerNeutrally)
{
    manager.UpdateItem(1, false);
    EXPECT_FALSE(manager.IsHealthy());
    EXPECT_EQ("", manager.GetCurrentTranslationId());
    EXPECT_EQ("", manager.GetCurrentTvStartErrorActionId());
    // Non-empty start values show that a refused query leaves its outputs untouched.
    std::string readiness = "r", repair = "p", autoRepair = "a";
    EXPECT_FALSE(manager.GetCurrentHealth(readiness, repair, autoRepair));  // no configuration
    EXPECT_EQ("r p a", readiness + " " + repair + " " + autoRepair);
    // Passes by returning without an exception.
    manager.AutoRepair();
}

TEST(Singleton, FirstConstructionIsSafeFromSeveralThreads)
{
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::set<DiagnosticsManager*> seen;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // Fetched before taking the lock, so the threads can race on the first construction;
            // the mutex guards only the set.
            DiagnosticsManager* m = &DiagnosticsManager::Instance();
            std::lock_guard<std::mutex> g(mutex);
            seen.insert(m);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(1u, seen.size());
    EXPECT_FALSE(DiagnosticsManager::Instance().IsStarted());
}

}  // namespace
}  // namespace VTL
