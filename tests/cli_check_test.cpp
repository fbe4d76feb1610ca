// vantrel check, end to end through the binary.
#include <gtest/gtest.h>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

// Runs the vantrel binary with check command lines and judges it by exit code, standard output and
// standard error. The example configuration drives the passing case, while small files written to
// a scratch folder drive the failing ones. A table of broken texts feeds one parameterised test,
// which joins the path it wrote with the row's expected position and message. The exit codes tell
// the outcomes apart: 0 for valid files or help, 1 for a file that is refused, 2 for a command
// line that is wrong.
TEST(CliCheck, TheExampleConfigurationIsValidAndSummarised)
{
    ProcessResult r = RunVantrel({"check", ExamplesFolder() + "/configuration.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("configuration.xml: valid"), std::string::npos) << r.out;
    // The counts describe the shipped example, 9 + 4 = 13, so adding or removing an item there
    // means changing this line, the JSON counts below and the eval tests.
    EXPECT_NE(r.out.find("items: 13 (9 periodic, 4 at scan start)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tVacuumFault  every 2 s"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("tCalibrationExpired  at scan start"), std::string::npos) << r.out;
    // The engine's own description of each configurable test.
    EXPECT_NE(r.out.find("configurable tests: 5"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DesolvationGasRange: Numeric:1000>= Value >= 400"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

// One row of the table below. The test body reads text and error; error starts at the colon after
// the path, so it holds line, column and message in one piece.
struct BadConfig {
    const char* name;
    const char* text;
    const char* error;  // the expected line on standard error, after the file's path
};

const BadConfig kBadConfigs[] = {
    {"unknown test logic",
     "<vantrel>\n <item translation_id=\"tA\" repairfn=\"NONE\" period=\"1\">\n  <rule>\n"
     "   <rio_check id=\"A\"><test logic=\"lt\">1</test></rio_check>\n  </rule>\n </item>\n</vantrel>\n",
     ":4:22: element <test>: Logic not recognised in test node."},
    {"item without translation id",
     "<vantrel>\n\n <item repairfn=\"NONE\"/>\n</vantrel>\n",
     ":3:2: element <item>: Missing translation_id attribute for this item node"},
    {"period that is no number",
     "<vantrel>\n <item translation_id=\"tA\" repairfn=\"NONE\" period=\"often\"/>\n</vantrel>\n",
     ":2:2: element <item>: bad lexical cast"},
    {"not well-formed", "<vantrel>\n <item>\n</vantrel>\n", ":3:3:"},
    {"wrong root element", "<config/>\n", ":1:1: element <config>: Root node mismatch: xml root node name:config, required root node name:vantrel"},
};

class CliCheckBad : public ::testing::TestWithParam<BadConfig> {};

TEST_P(CliCheckBad, NamesTheFileLineAndElementAndExitsOne)
{
    ScratchFolder dir;
    const std::string file = dir / "bad.xml";
    WriteText(file, GetParam().text);
    ProcessResult r = RunVantrel({"check", file});
    EXPECT_EQ(r.exitCode, 1);
    // Path and error are searched as one string, so anything printed between the file name and the
    // position fails the test.
    EXPECT_NE(r.err.find(file + GetParam().error), std::string::npos)
        << "stderr: " << r.err << "\nwanted: " << file << GetParam().error;
    // In text mode a refused file leaves standard output empty; the JSON test below expects a
    // report there.
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Configs, CliCheckBad, ::testing::ValuesIn(kBadConfigs), RowName());

TEST(CliCheck, OneBadFileAmongGoodOnesFailsTheWholeCheckInJsonToo)
{
    ScratchFolder dir;
    const std::string bad = dir / "bad.xml";
    WriteText(bad, "<vantrel>\n <rule/>\n</vantrel>\n");
    ProcessResult r = RunVantrel({"check", "--json", ExamplesFolder() + "/configuration.xml", bad});
    EXPECT_EQ(r.exitCode, 1);
    // rfind with position 0 can match only at the start, so this is a prefix test: the overall
    // verdict comes first and is false although the first file is good.
    EXPECT_EQ(r.out.rfind("{\"valid\":false,\"files\":[{", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"periodic\":9,\"scan_start\":4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"message\":\"No item object to add rule to\",\"element\":\"rule\",\"line\":2"),
              std::string::npos)
        << r.out;
    // With --json the readable error still goes to standard error, beside the same message in the
    // JSON.
    EXPECT_NE(r.err.find(bad + ":2:2: element <rule>: No item object to add rule to"), std::string::npos) << r.err;
}

TEST(CliCheck, AMissingFileIsReportedWithoutAPosition)
{
    ProcessResult r = RunVantrel({"check", "/nonexistent/vantrel.xml"});
    EXPECT_EQ(r.exitCode, 1);
    // The path must be followed by a colon and a space, where a positioned error would have a line
    // number. The system's wording after that is not compared.
    EXPECT_EQ(r.err.rfind("/nonexistent/vantrel.xml: ", 0), 0u) << r.err;
}

TEST(CliCheck, AFifoIsRefusedAtOnce)
{
    if (SystemIsWindows()) GTEST_SKIP() << "FIFOs are POSIX's";
    ScratchFolder dir;
    const std::string fifo = dir / "config.xml";
    ASSERT_TRUE(MakeFifo(fifo));
    // Opening a FIFO for reading normally blocks until a writer appears, and no writer is started
    // here, so the command has to look at the file type before such an open.
    ProcessResult r = RunVantrel({"check", fifo});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, fifo + ": it is not a regular file (a FIFO, device or socket)\n");
}

TEST(CliCheck, CommandLineErrorsExitTwoAndHelpExitsZero)
{
    EXPECT_EQ(RunVantrel({"check"}).exitCode, 2);
    ProcessResult unknown = RunVantrel({"check", "--frobnicate", "x.xml"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown option --frobnicate"), std::string::npos) << unknown.err;
    ProcessResult help = RunVantrel({"check", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: vantrel check", 0), 0u) << help.out;
    EXPECT_EQ(RunVantrel({"frobnicate"}).exitCode, 2);
    // No arguments at all counts as an error, whereas asking for --help is a success.
    EXPECT_EQ(RunVantrel({}).exitCode, 2);
    EXPECT_EQ(RunVantrel({"--help"}).exitCode, 0);
}

}  // namespace
}  // namespace testing
}  // namespace VTL
