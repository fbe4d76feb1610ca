// Stress for ThreadSanitizer: the host's notification thread starts scans while the worker runs passes
// every few milliseconds, host threads query and run direct checks, observers call back into the engine,
// a writer flips the values the checks read, and the configuration is reloaded by the host and by saves
// the watcher sees. Then the engine stops with nothing left running.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "manager/testing/engine_fixture.h"

namespace VTL {
namespace {

using testing::Eventually;
using Peer = DiagnosticsManagerTestPeer;

class EngineStressTest : public testing::EngineFixture {};

TEST_F(EngineStressTest, ScansPassesQueriesAndReloadsDoNotRace)
{
    host.SetTraceLevels(0, 0);  // the lines themselves are not under test, and would pile up
    std::string items;
    for (int i = 0; i < 4; ++i) {
        const std::string n = std::to_string(i);
        items += Item("tP" + n, "P" + n, "period=\"0.00" + std::to_string(i + 1) + "\" log_description=\"Error\"");
        items += Item("tE" + n, "E" + n);
    }
    auto callbacks = std::make_shared<std::atomic<int>>(0);
    DiagnosticsManager* engine = manager.get();
    manager->AddObserver([engine, callbacks](int) {
        engine->IsHealthy();
        engine->GetCurrentTranslationId();
        engine->GetCurrentTvStartErrorActionId();
        std::string r, f, a;
        engine->GetCurrentHealth(r, f, a);
        ++*callbacks;
    });
    ASSERT_TRUE(StartWith(items));

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {  // values flip, so results and the current failure keep changing
        for (int round = 0; !done.load(); ++round)
            for (int i = 0; i < 4; ++i) {
                SetValue("P" + std::to_string(i), (round + i) % 3 ? "1" : "0");
                SetValue("E" + std::to_string(i), (round + i) % 2 ? "1" : "0");
            }
    });
    for (int q = 0; q < 2; ++q)
        threads.emplace_back([&] {  // the host queries
            while (!done.load()) {
                std::string r, f, a;
                manager->GetCurrentHealth(r, f, a);
                manager->IsHealthy();
                manager->GetCurrentTranslationId();
                manager->GetCurrentTvStartErrorActionId();
                manager->AutoRepair();
            }
        });

    for (int i = 0; i < 1500; ++i) {
        host.StartScan();  // delivered on the host's notification thread
        if (i == 500) manager->ReloadConfiguration();
        if (i == 1000) WriteConfig(items);  // the watcher reloads
        if (i % 100 == 0) host.FlushAcquisition();
    }
    host.FlushAcquisition();
    EXPECT_TRUE(Eventually([&] { return callbacks->load() > 10; }));
    done.store(true);
    for (std::thread& t : threads) t.join();

    manager->Stop();
    EXPECT_FALSE(manager->IsStarted());
    EXPECT_FALSE(Peer::WorkerThreadStarted(*manager));
    EXPECT_FALSE(Peer::WatcherThreadStarted(*manager));
    EXPECT_EQ(0u, Records());
}

}  // namespace
}  // namespace VTL
