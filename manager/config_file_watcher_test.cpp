// The configuration file watcher on real files in a scratch folder. After each operation under test a
// sentinel file is written and notifications are collected up to its finished write; inotify keeps order,
// so everything the operation caused has arrived by then, and no test waits for a period.
#include "manager/config_file_watcher.h"
#include "platform/env.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <fstream>

#include <gtest/gtest.h>

#include "common/testing/scratch.h"
#include "platform/testing/file_times.h"

namespace VTL {
namespace {

using platform::FolderEvent;
using platform::FolderWatch;

class ConfigFileWatcherTest : public ::testing::Test {
protected:
    ConfigFileWatcherTest()
    {
        dir = VTL::testing::MakeScratchDir("vantrel-watch");
        path = dir + "/vtl.xml";
        Write(path, "<vantrel/>");
    }
    ~ConfigFileWatcherTest() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static void Write(const std::string& p, const std::string& text)
    {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
    }

    // Every notification up to the sentinel's finished write.
    std::vector<FolderEvent> Collect(ConfigFileWatcher& w)
    {
        const std::string sentinel = "sentinel" + std::to_string(++m_sentinels);
        Write(dir + "/" + sentinel, "x");
        std::vector<FolderEvent> all;
        for (;;) {
            EXPECT_EQ(FolderWatch::kEvents, w.Watch()->Wait(10000));
            for (const FolderEvent& e : w.Watch()->TakeEvents()) {
                all.push_back(e);
                if (e.kind == FolderEvent::kWritten && e.name == sentinel) return all;
            }
            if (::testing::Test::HasFailure()) return all;
        }
    }

    // How often the watcher reports a change when it sees the notifications one by one, as a watcher
    // that wakes for each of them does.
    int ChangesOneByOne(ConfigFileWatcher& w)
    {
        int n = 0;
        for (const FolderEvent& e : Collect(w)) n += w.Changed({e}) ? 1 : 0;
        return n;
    }

    std::string dir;
    std::string path;

private:
    int m_sentinels = 0;
};

TEST_F(ConfigFileWatcherTest, InPlaceSaveIsOneChangeHoweverManyNotifications)
{
    ConfigFileWatcher w(path, ConfigFileStamp::Of(path));
    ASSERT_NE(nullptr, w.Watch());
    EXPECT_EQ(dir + "/", w.Folder());
    EXPECT_EQ("vtl.xml", w.Name());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < 50; ++i) {
            out << std::string(4096, 'a');
            out.flush();  // many writes, one close
        }
    }
    EXPECT_EQ(1, ChangesOneByOne(w));
    EXPECT_EQ(0, ChangesOneByOne(w));  // nothing new
}

TEST_F(ConfigFileWatcherTest, SaveByRenameIsAChange)
{
    ConfigFileWatcher w(path, ConfigFileStamp::Of(path));
    Write(dir + "/vtl.xml.tmp", "<vantrel></vantrel>");
    std::filesystem::rename(dir + "/vtl.xml.tmp", path);
    EXPECT_EQ(1, ChangesOneByOne(w));
}

TEST_F(ConfigFileWatcherTest, SaveByRecreationIsAChange)
{
    ConfigFileWatcher w(path, ConfigFileStamp::Of(path));
    ASSERT_TRUE(std::filesystem::remove(path));
    Write(path, "<vantrel/>");  // same contents and size, new file
    // The deletion is a change, and so is the new file.
    EXPECT_EQ(2, ChangesOneByOne(w));
}

TEST_F(ConfigFileWatcherTest, TwoSavesWithinOneSecondOfTheSameSizeAreTwoChanges)
{
    ConfigFileWatcher w(path, ConfigFileStamp::Of(path));
    Write(path, "<vantrel>1</vantrel>");
    EXPECT_EQ(1, ChangesOneByOne(w));
    Write(path, "<vantrel>2</vantrel>");  // the same size, most likely the same time stamp
    EXPECT_EQ(1, ChangesOneByOne(w));
}

TEST_F(ConfigFileWatcherTest, TouchIsAChangeAndACloseWithoutWritesIsNot)
{
    ConfigFileWatcher w(path, ConfigFileStamp::Of(path));
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);  // opened for writing, nothing written
    }
    EXPECT_EQ(0, ChangesOneByOne(w));
    ASSERT_TRUE(VTL::testing::SetFileTimes(path, 1000000000, 500));
    EXPECT_EQ(1, ChangesOneByOne(w));
}

TEST_F(ConfigFileWatcherTest, OtherFilesInTheFolderAreNoChange)
{
    ConfigFileWatcher w(path, ConfigFileStamp::Of(path));
    Write(dir + "/other.xml", "<vantrel/>");
    Write(dir + "/vtl.xml.bak", "<vantrel/>");
    std::filesystem::rename(dir + "/other.xml", dir + "/third.xml");
    EXPECT_EQ(0, ChangesOneByOne(w));
}

TEST_F(ConfigFileWatcherTest, DeletionAndReturnAreChanges)
{
    ConfigFileWatcher w(path, ConfigFileStamp::Of(path));
    ASSERT_TRUE(std::filesystem::remove(path));
    EXPECT_EQ(1, ChangesOneByOne(w));
    Write(dir + "/vtl.xml.tmp", "<vantrel/>");
    std::filesystem::rename(dir + "/vtl.xml.tmp", path);
    EXPECT_EQ(1, ChangesOneByOne(w));
}

TEST_F(ConfigFileWatcherTest, FolderThatCannotBeWatchedIsExaminedDirectlyAndWatchedOnceItExists)
{
    ConfigFileWatcher bare("vtl-no-such-file.xml", ConfigFileStamp::Of("vtl-no-such-file.xml"));  // no folder part
    EXPECT_EQ("", bare.Folder());
    EXPECT_EQ(nullptr, bare.Watch());
    EXPECT_FALSE(bare.TryWatch());

    const std::string later = dir + "/later/";
    ConfigFileWatcher w(later + "vtl.xml", ConfigFileStamp::Of(later + "vtl.xml"));
    EXPECT_EQ(nullptr, w.Watch());
    EXPECT_FALSE(w.Changed());  // examined directly: still missing
    ASSERT_TRUE(std::filesystem::create_directory(later));
    Write(later + "vtl.xml", "<vantrel/>");
    EXPECT_TRUE(w.TryWatch());
    EXPECT_TRUE(w.ChangedNow());
    EXPECT_FALSE(w.ChangedNow());
}

}  // namespace
}  // namespace VTL
