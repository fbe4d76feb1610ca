/*
 * Exercises ResourceCheck for free space, path access and the project path, comparing both the
 * verdict and the exact trace lines. The free space tests mostly install a fake environment that
 * answers from a map and records the native paths it was asked for, so they also prove how a path
 * was translated. The ancestor and path access tests use the real file system instead. Drive
 * letters come from overlays that last for one test, and the host fixture supplies the trace lines
 * and the project path.
 */
#include "checks/resource_check.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "checks/testing/host_fixture.h"
#include "model/tests.h"
#include "platform/env.h"
#include "platform/overlay_env.h"
#include "platform/testing/system.h"

namespace VTL {
namespace {

using testing::RecordingTest;

// Free space by native path; everything else fails. Remembers the paths asked.
class FreeSpaceEnv : public platform::EnvWrapper {
public:
    // The base class is built before m_installed, so it wraps the environment that was current
    // until then. Wrapping after the installation would make this object refer to itself.
    FreeSpaceEnv() : EnvWrapper(platform::GetEnv()), m_installed(*this) {}
    std::map<std::string, std::uint64_t> free;
    std::vector<std::string> asked;

    bool Stat(const std::string&, platform::FileStatus&) override { return false; }
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override
    {
        asked.push_back(path);
        auto it = free.find(path);
        // An unlisted path is a failed query, which the check turns into 0 MiB.
        if (it == free.end()) return false;
        bytes = it->second;
        return true;
    }

private:
    platform::ScopedEnv m_installed;
};

class ResourceCheckTest : public testing::HostFixture {
protected:
    // Maps drive D for each test of this fixture. It is in place before a test body creates a
    // FreeSpaceEnv, so the fake wraps an environment that already knows the drive.
    platform::ScopedOverlay m_drives{platform::SystemEnvSettings().WithDrives({{'D', "/mnt/d"}})};
};

// Each row gives a path as configured, the native path that must reach the file system, the free
// bytes and the exact trace line expected.
TEST_F(ResourceCheckTest, FreeSpaceIsWholeMegabytesOfTheVolumeHoldingThePath)
{
    struct Case {
        const char* path;
        const char* queried;  // native path asked of the file system, nullptr when none may be asked
        std::uint64_t freeBytes;
        TestPtr test;
        bool expected;
        const char* line;
    };
    // The first two rows sit on either side of a MiB boundary: 10 * 1048576 is 10485760, so one
    // byte less still counts as 9. They also show that the drive letter is matched in either case.
    std::vector<Case> cases = {
        {"D:\\Data\\x", "/mnt/d/Data/x", 10485759, boost::make_shared<NumericTest>(9.0, TEST_EQ), true,
         "Value for Resource type FREESPACE:D:\\Data\\x is 9.000000, test: Numeric:Value == 9 state: Ok"},
        {"d:\\Data", "/mnt/d/Data", 10485760, boost::make_shared<NumericTest>(10.0, TEST_EQ), true,
         "Value for Resource type FREESPACE:d:\\Data is 10.000000, test: Numeric:Value == 10 state: Ok"},
        // 499.9 MiB is 499 whole MiB.
        {"/data/x", "/data/x", 524183142, boost::make_shared<NumericTest>(500.0, TEST_GE), false,
         "Value for Resource type FREESPACE:/data/x is 499.000000, test: Numeric:Value >= 500 state: Error"},
        // Tests that do not judge numbers fail, whatever the space.
        {"/data/x", "/data/x", 1ull << 40, boost::make_shared<ExistanceTest>(), false,
         "Value for Resource type FREESPACE:/data/x is 1048576.000000, test: Existance: state: Error"},
        {"/data/x", "/data/x", 1ull << 40, boost::make_shared<StringTest>("a", TEST_LE), false,
         "Value for Resource type FREESPACE:/data/x is 1048576.000000, test: String:Value <= a state: Error"},
        // Nothing can be queried: 0 MiB, judged by the test.
        {"/gone", "/gone", 0, boost::make_shared<NumericTest>(0.0, TEST_LE), true,
         "Value for Resource type FREESPACE:/gone is 0.000000, test: Numeric:Value <= 0 state: Ok"},
        {"", nullptr, 0, boost::make_shared<NumericTest>(0.0, TEST_LE), true,
         "Value for Resource type FREESPACE: is 0.000000, test: Numeric:Value <= 0 state: Ok"},
    };
    // Where drive letters and network paths go is the system's own.
    const std::vector<Case> windowsCases = {
        // Windows' drives are the system's: the volume is asked (there is no such one in the test).
        {"E:\\Data", "E:/Data", 0, boost::make_shared<NumericTest>(0.0, TEST_LE), true,
         "Value for Resource type FREESPACE:E:\\Data is 0.000000, test: Numeric:Value <= 0 state: Ok"},
        {"\\\\server\\share", "//server/share", 0, boost::make_shared<NumericTest>(0.0, TEST_LE), true,
         "Value for Resource type FREESPACE:\\\\server\\share is 0.000000, test: Numeric:Value <= 0 state: Ok"},
    };
    const std::vector<Case> posixCases = {
        {"E:\\Data", nullptr, 0, boost::make_shared<NumericTest>(0.0, TEST_LE), true,
         "Value for Resource type FREESPACE:E:\\Data is 0.000000, test: Numeric:Value <= 0 state: Ok"},
        // A network path has no volume here (and must not read as the root's).
        {"\\\\server\\share", nullptr, 0, boost::make_shared<NumericTest>(0.0, TEST_LE), true,
         "Value for Resource type FREESPACE:\\\\server\\share is 0.000000, test: Numeric:Value <= 0 state: Ok"},
    };
    const std::vector<Case>& systemCases = testing::SystemIsWindows() ? windowsCases : posixCases;
    cases.insert(cases.end(), systemCases.begin(), systemCases.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FreeSpaceEnv fs;
        // Zero bytes means that the path stays out of the map, so the query fails rather than
        // reporting an empty volume. The guard also keeps a null queried from being used as a key.
        if (c.freeBytes) fs.free[c.queried] = c.freeBytes;
        host.ClearTraceLines();
        ResourceCheck check("FREESPACE", c.path);
        check.SetTest(c.test);
        EXPECT_EQ(c.expected, check.Apply());
        // Comparing the whole list also proves that one Apply writes exactly one line.
        EXPECT_EQ(std::vector<std::string>{c.line}, Lines());
        // With no native path expected, the query must stop at the path translation and never
        // reach FreeBytes.
        if (c.queried)
            EXPECT_EQ(std::vector<std::string>{c.queried}, fs.asked);
        else
            EXPECT_TRUE(fs.asked.empty());
    }
}

// No fake is installed here, so the figures come from the real volume and can just be required to
// be above zero.
TEST_F(ResourceCheckTest, FreeSpaceOfAMissingPathComesFromItsNearestExistingAncestor)
{
    EXPECT_GT(ResourceCheck::FreeMegabytes("/nonexistent-vantrel-dir/a/b"), 0.0);
    // With C mapped to the root folder, the drive path has to climb to the same existing ancestor
    // as the native one.
    platform::ScopedOverlay drives{platform::SystemEnvSettings().WithDrives({{'C', "/"}})};
    EXPECT_GT(ResourceCheck::FreeMegabytes("C:\\nonexistent-vantrel-dir\\a"), 0.0);
}

// Types are compared exactly, so lower case spellings are as unknown as "DISK" or an empty type.
TEST_F(ResourceCheckTest, UnknownTypesAndAMissingTest)
{
    FreeSpaceEnv fs;
    // Space is available and a test is attached, so neither can be the reason for a failure below.
    fs.free["/data"] = 1ull << 30;
    const char* const types[] = {"freespace", "pathaccess", "DISK", ""};
    for (const char* type : types) {
        SCOPED_TRACE(type);
        ResourceCheck check(type, "/data");
        check.SetTest(boost::make_shared<RecordingTest>(NUMERIC_TEST));
        EXPECT_FALSE(check.Apply());
    }
    // An unknown type is rejected without a trace, unlike the missing test that follows.
    EXPECT_TRUE(Lines().empty());

    // No test is set on this check. The space is still measured first, but the result is a failure
    // with its own trace line.
    ResourceCheck check("FREESPACE", "/data");
    EXPECT_FALSE(check.Apply());
    EXPECT_EQ(std::vector<std::string>{"No test assoiciated with this Resource check FREESPACE:/data"}, Lines());
}

TEST_F(ResourceCheckTest, PathAccessPassesExactlyWhenThePathExists)
{
    const std::string dir = ::testing::TempDir() + "vantrel_resource_check";
    std::error_code ignored;
    // Clears what an earlier run may have left. A folder that was not there is no error here.
    std::filesystem::remove_all(dir, ignored);
    ASSERT_TRUE(platform::GetEnv().MakeDirectory(dir));
    std::ofstream(dir + "/file.txt") << "x";
    // P leads to the folder just made, so the same file can be reached by a native path and by a
    // drive path.
    platform::ScopedOverlay drives{platform::SystemEnvSettings().WithDrives({{'P', dir}})};

    struct Case {
        std::string path;
        bool exists;
    };
    // The network row drops the leading slash and puts two backslashes in its place: "/tmp/x"
    // becomes "\\tmp/x".
    const Case cases[] = {
        {dir, true},
        {dir + "/file.txt", true},
        {"P:\\file.txt", true},
        {"p:/file.txt", true},
        {dir + "/missing", false},
        {"Q:\\file.txt", false},  // no such drive here
        {"\\\\" + dir.substr(1), false},  // a network path, even when it names a local folder
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        host.ClearTraceLines();
        ResourceCheck check("PATHACCESS", c.path);  // no test needed
        EXPECT_EQ(c.exists, check.Apply());
        EXPECT_EQ(std::vector<std::string>{"Value for Resource type PATHACCESS:" + c.path + " is " +
                                           (c.exists ? "true, state: Ok" : "false, state: Error")},
                  Lines());
    }
    // The file goes first, because a folder that still holds something cannot be removed this way.
    std::remove((dir + "/file.txt").c_str());
    std::remove(dir.c_str());
}

// One check object serves both projects, which proves that the path is looked up in each Apply and
// not kept from construction. With a limit of 50 MiB, 100 passes and 5 fails.
TEST_F(ResourceCheckTest, ProjectFollowsTheHostsCurrentProject)
{
    FreeSpaceEnv fs;
    fs.free["/projects/a"] = 100ull << 20;
    fs.free["/projects/b"] = 5ull << 20;
    ResourceCheck check("FREESPACE", "PROJECT");
    check.SetTest(boost::make_shared<NumericTest>(50.0, TEST_GE));
    host.SetProjectPath("/projects/a");
    EXPECT_TRUE(check.Apply());
    host.SetProjectPath("/projects/b");
    // Drops the line of the first project, so the comparison below sees the second alone. That
    // line must name the resolved folder, not the word PROJECT.
    host.ClearTraceLines();
    EXPECT_FALSE(check.Apply());
    EXPECT_EQ(std::vector<std::string>{
                  "Value for Resource type FREESPACE:/projects/b is 5.000000, test: Numeric:Value >= 50 state: Error"},
              Lines());
}

}  // namespace
}  // namespace VTL
