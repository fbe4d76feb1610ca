// The command line as every command meets it, through the binary: what is refused, with which exit code
// and which message, and that nothing refused is reported as done.
#include <gtest/gtest.h>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

// Feeds the binary command lines it must refuse, then checks that its help and version output
// succeed. Each row holds the arguments, the exit code and a fragment of the message; the test
// replaces the word HIVE with a scratch path before running it. The help test takes two routes to
// the same text and compares them, so the command list there has to follow the commands the binary
// offers.
struct Refused {
    std::vector<std::string> args;
    int exitCode;
    std::string error;  // part of standard error
};

class CliCommandLine : public ::testing::TestWithParam<Refused> {};

TEST_P(CliCommandLine, IsRefusedWithItsMessage)
{
    ScratchFolder dir;
    // GetParam() returns a const reference to the row, so the arguments are copied before one is
    // replaced.
    std::vector<std::string> args = GetParam().args;
    // The rows are built before any scratch folder exists, so they can't hold a real path. An
    // argument is replaced when it equals HIVE exactly; HKLM paths and other text stay as they
    // are.
    for (std::string& a : args)
        if (a == "HIVE") a = dir / "hive.db";
    ProcessResult r = RunVantrel(args);
    EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
    // A substring is enough, which lets rows leave out the command prefix or the hint at the end.
    EXPECT_NE(r.err.find(GetParam().error), std::string::npos) << r.err;
    // A command that did its work and then complained would still have the right exit code and
    // message, so the success text is ruled out as well.
    EXPECT_EQ(r.out.find("completed successfully"), std::string::npos) << r.out;
}

// Refused is spelled out because Values deduces its argument types and can't do so from bare
// braces. With no name generator, gtest numbers the cases from 0, so a row inserted in the middle
// renumbers those after it. Some rows look alike but test different paths: /d is a known switch
// that query does not take, /z is unknown, and -1 is read as the value of --trace-level, not as an
// option.
INSTANTIATE_TEST_SUITE_P(
    Edges, CliCommandLine,
    ::testing::Values(
        Refused{{"help", "bogus"}, 2, "vantrel: unknown command 'bogus'"},
        Refused{{"help", "reg", "bogus"}, 2, "vantrel help: unexpected argument 'bogus' (see vantrel help --help)"},
        Refused{{"bogus"}, 2, "vantrel: unknown command 'bogus'"},
        Refused{{"--bogus"}, 2, "vantrel: unknown option '--bogus'"},
        Refused{{"run", "--frob"}, 2, "vantrel run: unknown option --frob (see vantrel run --help)"},
        Refused{{"run", "--scan-every"}, 2, "vantrel run: --scan-every needs a value"},
        Refused{{"run", "--duration", "0"}, 2, "--duration needs a number of seconds above 0, not '0'"},
        Refused{{"eval", "--timeout=soon"}, 2, "--timeout needs a number of seconds above 0, not 'soon'"},
        Refused{{"eval", "--trace-level", "-1"}, 2, "--trace-level needs a level of 0 or more, not '-1'"},
        Refused{{"eval", "a", "b"}, 2, "one setup folder at most, not 2"},
        Refused{{"reg", "--hive", "HIVE", "query", "HKLM\\SOFTWARE", "/z"}, 2, "unknown switch /z"},
        Refused{{"reg", "--hive", "HIVE", "query", "HKLM\\SOFTWARE", "/d", "x"}, 2, "/d does not apply to query"},
        Refused{{"reg", "--hive", "HIVE", "add", "HKLM\\SOFTWARE\\X", "/v"}, 2, "/v needs a value"},
        Refused{{"reg", "--hive", "HIVE", "add", "HKLM\\SOFTWARE\\X", "--force"}, 2, "unknown option --force"},
        Refused{{"reg", "--hive", "HIVE", "query", "HKLM\\SOFTWARE", "-s"}, 2, "unknown option -s"},
        Refused{{"reg", "--hive", "HIVE", "export", "HKLM\\SOFTWARE", "out.reg", "/q"}, 2, "unknown switch /q"},
        Refused{{"reg", "--hive", "HIVE", "--setup", "x", "query", "HKLM"}, 2, "give --setup or --hive, not both"},
        Refused{{"reg", "--system-registry", "--hive", "HIVE", "query", "HKLM"}, 2, "give no --setup or --hive with it"}));

TEST(CliHelp, EveryCommandDescribesItselfWithExitZero)
{
    for (const char* command : {"run", "check", "eval", "reg"}) {
        ProcessResult viaHelp = RunVantrel({"help", command});
        EXPECT_EQ(viaHelp.exitCode, 0) << command;
        EXPECT_EQ(viaHelp.out.rfind(std::string("usage: vantrel ") + command, 0), 0u) << viaHelp.out;
        // Both routes must print identical text, so the prefix checked above holds for --help too.
        EXPECT_EQ(RunVantrel({command, "--help"}).out, viaHelp.out) << command;
    }
    ProcessResult general = RunVantrel({"help"});
    EXPECT_EQ(general.exitCode, 0);
    EXPECT_EQ(general.out, RunVantrel({"--help"}).out);
    EXPECT_NE(general.out.find("Exit codes:"), std::string::npos) << general.out;
    ProcessResult version = RunVantrel({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Just the program name is fixed, so a new version number does not break the test.
    EXPECT_EQ(version.out.rfind("vantrel ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace testing
}  // namespace VTL
