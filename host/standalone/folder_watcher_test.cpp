// FolderWatcher: a file written as soon as Start has returned is reported, however late the watcher's
// thread runs (vantrel run missed a configuration saved just after it started watching). Real time:
// the watch is the system's; the test waits on the event with a generous deadline, never on a period.
#include "host/standalone/folder_watcher.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "common/testing/scratch.h"

namespace VTL {
namespace standalone {
namespace {

TEST(FolderWatcher, AWriteJustAfterStartIsReported)
{
    const std::string dir = VTL::testing::MakeScratchDir("vantrel-watcher");
    ASSERT_FALSE(dir.empty());
    // Many rounds: the write races the watcher's thread, which has not run yet in most of them.
    for (int round = 0; round < 50; ++round) {
        const std::string name = "f" + std::to_string(round) + ".xml";
        std::mutex mutex;
        std::condition_variable cv;
        bool written = false;
        FolderWatcher watcher;
        watcher.Start(dir, "watch-test", [&](const std::vector<platform::FolderEvent>& events) {
            for (const platform::FolderEvent& e : events)
                if (e.name == name && e.kind == platform::FolderEvent::kWritten) {
                    std::lock_guard<std::mutex> g(mutex);
                    written = true;
                    cv.notify_all();
                }
        });
        std::ofstream(dir + "/" + name) << "<vantrel/>";
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return written; })) << "round " << round;
        lock.unlock();
        watcher.Stop();
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A file saved in place is empty or half written until its writer closes it: only what ends a change
// calls for a look (the setup host read an empty properties.ini and failed items for a moment).
TEST(FolderWatcher, OnlyWhatEndsAChangeCallsForALook)
{
    using E = platform::FolderEvent;
    const struct {
        std::vector<E> events;
        bool ends;
    } rows[] = {
        {{}, true},  // a look without notifications
        {{{E::kModified, "properties.ini"}}, false},
        {{{E::kCreated, "properties.ini"}, {E::kModified, "properties.ini"}}, false},
        {{{E::kModified, "properties.ini"}, {E::kWritten, "properties.ini"}}, true},
        {{{E::kMovedIn, "properties.ini"}}, true},
        {{{E::kMovedOut, "properties.ini"}}, true},
        {{{E::kDeleted, "properties.ini"}}, true},
        {{{E::kAttributes, "properties.ini"}}, true},
        {{{E::kOverflow, ""}}, true},
    };
    for (const auto& row : rows) {
        std::string kinds;
        for (const E& e : row.events) kinds += std::to_string(e.kind) + " ";
        EXPECT_EQ(row.ends, EndsAChange(row.events)) << kinds;
    }
}

}  // namespace
}  // namespace standalone
}  // namespace VTL
