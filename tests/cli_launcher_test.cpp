// The ./vantrel script of the repository: it shows the build's progress, keeps the whole output in
// build/bootstrap.log, and runs the command. Run on a scratch copy of the script with a stand-in build
// (scripts/bootstrap.sh that prints what a build prints), so no real build is needed.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

struct Launched {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

Launched Launch(const std::string& root, const std::string& args)
{
    ChildProcess::Options options;
    ChildProcess shell("/bin/sh", {"-c", root + "/vantrel " + args + " 2>&1 </dev/null"}, options);
    Launched r;
    r.exitCode = shell.Wait();
    r.output = shell.Out();
    return r;
}

void WriteScript(const std::string& path, const std::string& text)
{
    WriteText(path, text);
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::owner_all | perms::group_read | perms::group_exec |
                                           perms::others_read | perms::others_exec);
}

TEST(CliLauncher, ShowsTheBuildsProgressAndRunsTheCommand)
{
    if (SystemIsWindows()) GTEST_SKIP() << "the launcher is a POSIX shell script; a Windows build runs vantrel.exe itself";
    ScratchFolder dir;
    const std::string root = dir.Path();
    std::filesystem::copy_file(std::string(VANTREL_SOURCE_DIR) + "/vantrel", root + "/vantrel");
    WriteScript(root + "/scripts/bootstrap.sh",
                "#!/bin/sh\n"
                "echo '-- Configuring done'\n"
                "echo '[ 10%] Building CXX object CMakeFiles/vantrel.dir/manager/loading.cpp.o'\n"
                "echo '[ 95%] Building CXX object cli/CMakeFiles/vantrel_cli.dir/main.cpp.o'\n"
                "mkdir -p \"$3/cli\"\n"
                "printf '#!/bin/sh\\necho ran \"$@\"\\n' > \"$3/cli/vantrel\"; chmod +x \"$3/cli/vantrel\"\n");
    Launched first = Launch(root, "run x");
    EXPECT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("vantrel: building (first run"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("vantrel: building  10%  loading.cpp\n"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("vantrel: building  95%  main.cpp\n"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("ran run x\n"), std::string::npos) << first.output;
    EXPECT_EQ(first.output.find("Configuring done"), std::string::npos) << first.output;
    EXPECT_NE(ReadText(root + "/build/bootstrap.log").find("-- Configuring done"), std::string::npos);

    // A failed build shows the end of its log and exits 3.
    WriteScript(root + "/scripts/bootstrap.sh", "#!/bin/sh\necho 'main.cpp:1: error: nothing here'\nexit 2\n");
    Launched failed = Launch(root, "run");
    EXPECT_EQ(failed.exitCode, 3) << failed.output;
    EXPECT_NE(failed.output.find("main.cpp:1: error: nothing here"), std::string::npos) << failed.output;
    EXPECT_NE(failed.output.find("vantrel: the build failed; see " + root + "/build/bootstrap.log"), std::string::npos);
}

}  // namespace
}  // namespace testing
}  // namespace VTL
