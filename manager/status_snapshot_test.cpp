// The status snapshot: the whole picture after passes on the simulated clock, the configuration's
// events and state through a failed and a good reload, and a snapshot taken while a pass is stuck.
#include <future>

#include <gtest/gtest.h>

#include "manager/testing/engine_fixture.h"

namespace VTL {
namespace {

using Peer = DiagnosticsManagerTestPeer;

class StatusSnapshotTest : public testing::EngineFixture {
protected:
    StatusSnapshotTest() : EngineFixture(true)
    {
        manager->AddConfigurationObserver([this](const ConfigurationEvent& e) {
            static const char* const kinds[] = {"reload", "loaded", "invalid"};
            recorder.Add(std::string("configuration ") + kinds[e.kind] + " " + std::to_string(e.attempts));
        });
    }
    const ItemStatus& Find(const StatusSnapshot& s, const std::string& id)
    {
        for (const ItemStatus& i : s.items)
            if (i.translationId == id) return i;
        ADD_FAILURE() << "no item " << id;
        static const ItemStatus none;
        return none;
    }
};

TEST_F(StatusSnapshotTest, ShowsTheFailureItsTextsAndEveryItemsLastReport)
{
    host.SetText("English", "tB", {"B broke", "Fix B", ""});
    host.SetText("German", "tB", {"B kaputt", "B reparieren", ""});
    host.SetLanguage("German");
    SetValue("A", "1");
    SetValue("B", "0");
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"1\"") +
                          Item("tB", "B", "period=\"2\" led_indicator=\"LED_SYSTEM_FAIL\"") + Item("tScan", "A")));
    ASSERT_TRUE(recorder.Await("state 8", 1));

    StatusSnapshot s = manager->GetStatusSnapshot();
    EXPECT_TRUE(s.started);
    EXPECT_FALSE(s.ready);
    EXPECT_EQ("NOT_READY", s.readiness);
    EXPECT_EQ(8, s.state);
    EXPECT_EQ("tB", s.translationId);
    EXPECT_EQ("B kaputt", s.message);
    EXPECT_EQ("B reparieren", s.advice);
    EXPECT_EQ("B broke", s.englishMessage);
    EXPECT_EQ("Fix B", s.englishAdvice);
    EXPECT_EQ(ConfigurationState::kLoaded, s.configuration);
    EXPECT_EQ(configPath, s.configurationPath);
    EXPECT_EQ(1u, s.loadAttempts);
    EXPECT_EQ(1u, s.logLines);
    ASSERT_EQ(3u, s.items.size());

    const ItemStatus& a = Find(s, "tA");
    EXPECT_EQ(1u, a.number);
    EXPECT_TRUE(a.periodic);
    EXPECT_DOUBLE_EQ(1.0, a.periodSeconds);
    EXPECT_TRUE(a.applied);
    EXPECT_TRUE(a.healthy);
    EXPECT_EQ(clock->Now(), a.lastApplied);
    ASSERT_EQ(1u, a.checks.size());
    EXPECT_EQ("registry value HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\Test\\A", a.checks[0].subject);
    EXPECT_FALSE(a.checks[0].test.empty());
    EXPECT_TRUE(a.checks[0].applied);
    EXPECT_TRUE(a.checks[0].hasValue);
    EXPECT_EQ("1", a.checks[0].value);
    EXPECT_TRUE(a.checks[0].result);

    const ItemStatus& b = Find(s, "tB");
    EXPECT_FALSE(b.healthy);
    EXPECT_EQ("0", b.checks[0].value);
    EXPECT_FALSE(b.checks[0].result);

    const ItemStatus& scan = Find(s, "tScan");
    EXPECT_FALSE(scan.periodic);
    EXPECT_FALSE(scan.applied);
    EXPECT_FALSE(scan.checks[0].applied);

    // One second later only tA (period 1 s) ran again: tB's age is measured on the engine's clock.
    AdvanceWhenWaiting(1000);
    ASSERT_TRUE(clock->AwaitWaiters(1));
    s = manager->GetStatusSnapshot();
    EXPECT_DOUBLE_EQ(0.0, Find(s, "tA").secondsSinceApplied);
    EXPECT_DOUBLE_EQ(1.0, Find(s, "tB").secondsSinceApplied);
    std::uint64_t counted = 0;
    for (std::uint64_t c : s.passes.counts) counted += c;
    EXPECT_EQ(2u, s.passes.passes);
    EXPECT_EQ(s.passes.passes, counted);
    EXPECT_EQ(s.passes.bounds.size() + 1, s.passes.counts.size());

    // Recovery: the failure and its texts are gone. The load announced state 0 before the first pass,
    // so the recovery's state 0 is the first one heard after this point.
    recorder.Clear();
    SetValue("B", "1");
    AdvanceWhenWaiting(1000);
    ASSERT_TRUE(recorder.Await("state 0", 1));
    s = manager->GetStatusSnapshot();
    EXPECT_TRUE(s.ready);
    EXPECT_EQ("READY", s.readiness);
    EXPECT_EQ(0, s.state);
    EXPECT_EQ("", s.translationId);
    EXPECT_EQ("", s.message);
    EXPECT_TRUE(Find(s, "tB").healthy);

    // Stopped: nothing is loaded, so nothing is ready.
    manager->Stop();
    s = manager->GetStatusSnapshot();
    EXPECT_FALSE(s.ready);
    EXPECT_EQ("NOT_READY", s.readiness);
    EXPECT_EQ(ConfigurationState::kNotLoaded, s.configuration);
}

TEST_F(StatusSnapshotTest, ReloadsAndInvalidConfigurationsAreToldAndCounted)
{
    // The watcher reloads when the file goes, and again when it is back.
    ASSERT_TRUE(StartWith(Item("tA", "A", "period=\"3600\"")));
    std::remove(configPath.c_str());
    ASSERT_TRUE(testing::Eventually([&] { return Loads() == 2; }));  // the worker is stopped by then
    for (int i = 0; i < 10; ++i) AdvanceWhenWaiting(500);
    ASSERT_TRUE(recorder.Await("configuration invalid", 1));
    StatusSnapshot s = manager->GetStatusSnapshot();
    EXPECT_EQ(ConfigurationState::kInvalid, s.configuration);
    EXPECT_STREQ("invalid", ConfigurationStateName(s.configuration));
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(11u, s.loadAttempts);
    EXPECT_EQ(1u, s.reloads);
    EXPECT_EQ(1u, s.invalidConfigurations);
    EXPECT_EQ("tInvalidConfigurationFile", s.translationId);
    EXPECT_EQ("Invalid configuration file", s.englishMessage);

    WriteConfig(Item("tA", "A", "period=\"3600\""));
    ASSERT_TRUE(recorder.Await("configuration loaded", 2));
    s = manager->GetStatusSnapshot();
    EXPECT_EQ(ConfigurationState::kLoaded, s.configuration);
    EXPECT_EQ(1u, s.items.size());
    EXPECT_EQ(2u, s.reloads);
    EXPECT_EQ((std::vector<std::string>{"configuration loaded 1", "configuration reload 0",
                                        "configuration invalid 10", "configuration reload 0",
                                        "configuration loaded 1"}),
              recorder.Only("configuration"));
}

TEST_F(StatusSnapshotTest, ASnapshotDoesNotWaitForAPassThatIsStuckInACheck)
{
    // The pass holds the periodic-list lock while a check waits; the snapshot still answers.
    SetValue("A", "1");
    boost::shared_ptr<testing::FlagCheck> check(new testing::FlagCheck(true));
    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto once = std::make_shared<std::atomic<bool>>(false);
    check->SetHook([&entered, opened, once] {
        if (!once->exchange(true)) {
            entered.set_value();
            opened.wait();
        }
    });
    testing::ItemTraits traits;
    traits.translationId = "tStuck";
    traits.repairFunction = "NONE";
    Peer::InstallHealth(*manager);
    manager->AddPeriodicItem(testing::MakeItem(manager.get(), traits, true, check), 1.0);
    Peer::StartWorker(*manager);
    entered.get_future().wait();
    std::future<StatusSnapshot> snapshot =
        std::async(std::launch::async, [&] { return manager->GetStatusSnapshot(); });
    const bool answered = snapshot.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    gate.set_value();
    ASSERT_TRUE(answered);
    const StatusSnapshot s = snapshot.get();
    ASSERT_EQ(1u, s.items.size());
    EXPECT_FALSE(s.items[0].applied);  // its first application has not ended yet
    Peer::StopWorker(*manager);
}

}  // namespace
}  // namespace VTL
