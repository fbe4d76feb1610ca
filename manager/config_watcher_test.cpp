// The configuration watcher in the running engine: reloads after saves of every kind, none for other
// files, the invalid state after deletion, a folder that appears later, contained reload failures, and
// stops that end the watcher at once wherever it is.
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <future>
#include <memory>

#include <gtest/gtest.h>

#include "manager/testing/engine_fixture.h"
#include "platform/fault/fault_env.h"
#include "vantrel/health_codes.h"

namespace VTL {
namespace {

using testing::Eventually;
using Peer = DiagnosticsManagerTestPeer;

class WatcherTest : public testing::EngineFixture {
protected:
    std::size_t Changes() { return CountTrace("VTL: config file changed"); }
    // The first record's item; empty while a reload has emptied the table.
    std::string FirstRecord()
    {
        std::vector<HealthRecord> r = Peer::Health(*manager)->Records();
        return r.empty() ? std::string() : r[0].translationId;
    }
};

TEST_F(WatcherTest, EverySaveReloadsOnceAndOtherFilesDoNot)
{
    ASSERT_TRUE(StartWith(Item("tA", "A")));
    ASSERT_TRUE(Eventually([&] { return Peer::Watching(*manager); }));

    WriteFile(dir + "/notes.txt", "not the configuration");
    WriteConfig(Item("tA", "A") + Item("tB", "B"));  // in place
    ASSERT_TRUE(Eventually([&] { return Loads() == 2 && Records() == 2; }));
    EXPECT_EQ(1u, Changes());  // the other file, written first, caused none

    WriteFile(configPath + ".new", Document(Item("tA", "A") + Item("tB", "B") + Item("tC", "C")));
    std::filesystem::rename(configPath + ".new", configPath);  // by rename
    ASSERT_TRUE(Eventually([&] { return Loads() == 3 && Records() == 3; }));

    // Two saves in quick succession, each seen.
    WriteConfig(Item("tX", "A"));
    ASSERT_TRUE(Eventually([&] { return Loads() == 4 && Records() == 1; }));
    WriteConfig(Item("tY", "A"));
    ASSERT_TRUE(Eventually([&] { return Loads() == 5; }));
    EXPECT_TRUE(Eventually([&] { return FirstRecord() == "tY"; }));
    EXPECT_EQ(4u, Changes());
}

TEST_F(WatcherTest, ASaveBetweenTheLoadAndTheWatchersStartIsReloaded)
{
    // The first state is published on the loading thread after the load and before the watcher starts:
    // a save made then sends no notification to a watch that does not exist yet.
    SetConfigLocation(configPath);
    WriteConfig(Item("tA", "A"));
    auto saved = std::make_shared<std::atomic<bool>>(false);
    const std::string path = configPath;
    const std::string doc = Document(Item("tA", "A") + Item("tB", "B"));
    manager->AddObserver([saved, path, doc](int) {
        if (saved->exchange(true)) return;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << doc;
    });
    ASSERT_TRUE(manager->Start());
    EXPECT_TRUE(Eventually([&] { return Loads() == 2 && Records() == 2; }));
    EXPECT_EQ(1u, Changes());
}

TEST_F(WatcherTest, ReloadFailureOnTheWatcherThreadIsContainedAndPublishesTheInvalidState)
{
    ASSERT_TRUE(StartWith(Item("tA", "A")));
    ASSERT_TRUE(Eventually([&] { return Peer::Watching(*manager); }));
    faults.FailNextOpens(5);  // the registry key of the reload
    WriteConfig(Item("tA", "A") + Item("tB", "B"));
    ASSERT_TRUE(Eventually([&] { return HasTrace("VTL: reload of the configuration failed: Failed to open registry key"); }));
    EXPECT_TRUE(Eventually([&] { return manager->GetCurrentTranslationId() == kInvalidConfigurationTranslationId; }));
    EXPECT_EQ(0u, Records());
    EXPECT_TRUE(Peer::WatcherRunning(*manager));

    WriteConfig(Item("tA", "A"));  // the next save loads again
    EXPECT_TRUE(Eventually([&] { return Records() == 1 && manager->GetCurrentTranslationId().empty(); }));
}

TEST_F(WatcherTest, StopEndsTheWatcherAtOnceAndTheWatcherKeepsTheFileItStartedWith)
{
    ASSERT_TRUE(StartWith(Item("tA", "A")));
    ASSERT_TRUE(Eventually([&] { return Peer::Watching(*manager); }));
    // A new location has no effect on the watcher until the next Stop and Start.
    const std::string other = dir + "/other.xml";
    WriteFile(other, Document(Item("tO", "O")));
    SetConfigLocation(other);
    WriteFile(other, Document(Item("tO", "O") + Item("tP", "P")));
    WriteConfig(Item("tA", "A"));  // the watched file: the reload reads the new location
    ASSERT_TRUE(Eventually([&] { return Changes() == 1 && Records() == 2; }));
    EXPECT_EQ("tO", FirstRecord());
    EXPECT_EQ(1u, Changes());  // the writes of the other file reloaded nothing

    manager->Stop();
    EXPECT_FALSE(Peer::WatcherThreadStarted(*manager));
    EXPECT_FALSE(HasTrace("VTL: configuration watcher still reloading after 1000 ms, waiting for it to end."));
}

class WatcherClockTest : public testing::EngineFixture {
protected:
    WatcherClockTest() : EngineFixture(true) {}
    // Lets the ten load attempts of a load that keeps failing run out.
    void RunOutTheAttempts()
    {
        for (int i = 0; i < 10; ++i) AdvanceWhenWaiting(500);
    }
};

TEST_F(WatcherClockTest, DeletionReloadsIntoTheInvalidStateAndTheFilesReturnReloadsAgain)
{
    ASSERT_TRUE(StartWith(Item("tA", "A")));  // event items only: no worker waits on the clock
    ASSERT_TRUE(Eventually([&] { return Peer::Watching(*manager); }));
    ASSERT_TRUE(std::filesystem::remove(configPath));
    RunOutTheAttempts();
    ASSERT_TRUE(Eventually([&] { return HasTrace("VTL could not load/parse configuration file"); }));
    EXPECT_EQ(kInvalidConfigurationTranslationId, manager->GetCurrentTranslationId());
    EXPECT_EQ(11u, Loads());

    WriteConfig(Item("tA", "A"));
    EXPECT_TRUE(Eventually([&] { return Loads() == 12 && manager->GetCurrentTranslationId().empty(); }));
    EXPECT_EQ(1u, Records());
}

TEST_F(WatcherClockTest, ABrokenWatchIsMadeAgainAndTheNextSaveReloads)
{
    platform::FaultEnv faults;
    platform::ScopedEnv installed(faults);
    ASSERT_TRUE(StartWith(Item("tA", "A")));  // event items only: no worker waits on the clock
    ASSERT_TRUE(Eventually([&] { return Peer::Watching(*manager); }));
    faults.BreakWatches();
    ASSERT_TRUE(Eventually([&] { return !Peer::Watching(*manager); }));
    EXPECT_EQ(1u, Loads()) << "an unchanged file is not reloaded when its watch breaks";
    AdvanceWhenWaiting(2000);  // the watcher's next try
    ASSERT_TRUE(Eventually([&] { return Peer::Watching(*manager); }));
    WriteConfig(Item("tA", "A") + Item("tB", "B"));
    EXPECT_TRUE(Eventually([&] { return Loads() == 2 && Records() == 2; }));
    manager->Stop();  // before the Env goes
}

TEST_F(WatcherClockTest, AFolderThatCannotBeWatchedIsLookedAtAtEveryTry)
{
    platform::FaultEnv faults;
    platform::ScopedEnv installed(faults);
    faults.FailCall(platform::FaultEnv::kWatch, 1, 1000000);
    ASSERT_TRUE(StartWith(Item("tA", "A")));  // event items only: the watcher alone waits on the clock
    EXPECT_FALSE(Peer::Watching(*manager));
    // Saved once the watcher has looked at the file and waits: a save it saw half-written would rightly
    // be loaded twice.
    ASSERT_TRUE(clock->AwaitWaiters(1));
    WriteConfig(Item("tA", "A") + Item("tB", "B"));
    AdvanceWhenWaiting(2000);
    EXPECT_TRUE(Eventually([&] { return Loads() == 2 && Records() == 2; })) << Loads() << " loads";
    EXPECT_FALSE(Peer::Watching(*manager));
    manager->Stop();
}

TEST_F(WatcherClockTest, FolderCreatedLaterIsWatchedAndLoaded)
{
    const std::string later = dir + "/later/";
    configPath = later + "vtl.xml";
    SetConfigLocation(configPath);
    std::future<bool> started = std::async(std::launch::async, [&] { return manager->Start(); });
    RunOutTheAttempts();
    ASSERT_TRUE(started.get());
    EXPECT_EQ(kInvalidConfigurationTranslationId, manager->GetCurrentTranslationId());
    EXPECT_FALSE(Peer::Watching(*manager));

    // The watcher waits on the clock and does not spin: it wakes only when the clock moves.
    ASSERT_TRUE(clock->AwaitWaiters(1));
    const std::uint64_t wakeups = clock->Wakeups();
    ASSERT_TRUE(std::filesystem::create_directory(later));
    WriteConfig(Item("tA", "A"));
    EXPECT_EQ(wakeups, clock->Wakeups());
    AdvanceWhenWaiting(2000);
    EXPECT_TRUE(Eventually([&] { return Records() == 1 && manager->GetCurrentTranslationId().empty(); }));
    EXPECT_TRUE(Peer::Watching(*manager));

    WriteConfig(Item("tA", "A") + Item("tB", "B"));  // now watched
    EXPECT_TRUE(Eventually([&] { return Records() == 2; }));
}

TEST_F(WatcherClockTest, StopWhileTheWatcherWaitsForAFolderReturnsAtOnce)
{
    SetConfigLocation("vtl.xml");  // no folder part: nothing can be watched
    std::future<bool> started = std::async(std::launch::async, [&] { return manager->Start(); });
    RunOutTheAttempts();
    ASSERT_TRUE(started.get());
    ASSERT_TRUE(clock->AwaitWaiters(1));  // the watcher's wait; the clock never reaches its end
    manager->Stop();
    EXPECT_FALSE(Peer::WatcherThreadStarted(*manager));
}

TEST_F(WatcherClockTest, StopDuringAReloadOnTheWatcherThreadLeavesNothingRunning)
{
    ASSERT_TRUE(StartWith(Item("tA", "A")));
    ASSERT_TRUE(Eventually([&] { return Peer::Watching(*manager); }));
    WriteConfig("<broken");
    ASSERT_TRUE(Eventually([&] { return Loads() == 2; }));
    ASSERT_TRUE(clock->AwaitWaiters(1));  // the reload waits between attempts
    WriteConfig(Item("tA", "A", "period=\"1\""));  // the next attempt would start a worker
    manager->Stop();
    EXPECT_FALSE(Peer::WatcherThreadStarted(*manager));
    EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
    EXPECT_EQ(0u, Records());
    EXPECT_FALSE(manager->IsStarted());
}

}  // namespace
}  // namespace VTL
