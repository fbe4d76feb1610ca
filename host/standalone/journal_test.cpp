// The journal: lines come back in order across rotations, at most the configured files of at most the
// configured size remain, and a line never carries a line end of its own.
#include "host/standalone/journal.h"

#include "common/testing/scratch.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace VTL {
namespace standalone {
namespace {

class JournalTest : public ::testing::Test {
protected:
    JournalTest()
    {
        dir = VTL::testing::MakeScratchDir("vantrel-journal");
        EXPECT_FALSE(dir.empty());
        path = dir + "/journal.jsonl";
    }
    ~JournalTest() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::size_t FileCount()
    {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    std::string dir;
    std::string path;
};

TEST_F(JournalTest, RotationKeepsAtMostTheConfiguredFilesAndTheNewestLinesInOrder)
{
    const JournalOptions options{100, 3};
    Journal journal(path, options);
    std::string error;
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(journal.Append("{\"n\":" + std::to_string(i) + "}", error)) << error;
        ASSERT_LE(FileCount(), 3u);
    }
    EXPECT_EQ(3u, FileCount());
    for (const std::string& f : Journal::Files(path, 3)) EXPECT_LE(std::filesystem::file_size(f), 100u) << f;
    std::vector<std::string> lines;
    ASSERT_TRUE(Journal::ReadLines(path, lines, error, 3)) << error;
    ASSERT_GT(lines.size(), 20u);
    // The newest lines, without a gap, ending with the last one.
    const int first = 200 - static_cast<int>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ("{\"n\":" + std::to_string(first + i) + "}", lines[i]);

    // A second writer (a new run) goes on where the first left the current file.
    Journal again(path, options);
    ASSERT_TRUE(again.Append("{\"n\":200}", error));
    lines.clear();
    ASSERT_TRUE(Journal::ReadLines(path, lines, error, 3));
    EXPECT_EQ("{\"n\":200}", lines.back());
    EXPECT_EQ(3u, FileCount());
}

TEST_F(JournalTest, LinesStayWholeAndSeparate)
{
    Journal journal(path, JournalOptions{40, 2});
    std::string error;
    ASSERT_TRUE(journal.Append("two\nlines\r\n", error));
    std::vector<std::string> lines;
    ASSERT_TRUE(Journal::ReadLines(path, lines, error, 2));
    EXPECT_EQ(std::vector<std::string>{"two lines  "}, lines);
    ASSERT_TRUE(journal.Append(std::string(100, 'x'), error));  // longer than a file: alone in a fresh one
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&journal, t] {
            std::string e;
            for (int i = 0; i < 50; ++i) journal.Append("w" + std::to_string(t), e);
        });
    for (std::thread& w : writers) w.join();
    lines.clear();
    ASSERT_TRUE(Journal::ReadLines(path, lines, error, 2));
    for (const std::string& l : lines) EXPECT_TRUE(l.size() == 2 && l[0] == 'w') << l;
    EXPECT_EQ(2u, FileCount());

    // A last line cut short (no line end) is not read back.
    Journal fresh(dir + "/other.jsonl");
    ASSERT_TRUE(fresh.Append("whole", error));
    std::FILE* f = std::fopen((dir + "/other.jsonl").c_str(), "ab");
    ASSERT_NE(nullptr, f);
    std::fputs("{\"cut", f);
    std::fclose(f);
    lines.clear();
    ASSERT_TRUE(Journal::ReadLines(dir + "/other.jsonl", lines, error));
    EXPECT_EQ(std::vector<std::string>{"whole"}, lines);
    // The next writer ends the cut line before its own, so its first line stays whole.
    Journal next(dir + "/other.jsonl");
    ASSERT_TRUE(next.Append("next", error));
    lines.clear();
    ASSERT_TRUE(Journal::ReadLines(dir + "/other.jsonl", lines, error));
    EXPECT_EQ((std::vector<std::string>{"whole", "{\"cut", "next"}), lines);
}

}  // namespace
}  // namespace standalone
}  // namespace VTL
