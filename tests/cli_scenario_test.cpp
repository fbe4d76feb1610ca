// vantrel test, end to end through the binary: the example setup's scenarios pass (from the committed
// copy of examples/), a wrong expectation fails with the scenario's line and a clear difference, a bad
// scenario file is refused with its line, and a scenario never writes the setup it names.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

std::vector<std::string> ExampleScenarios()
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(ExamplesFolder() + "/tests"))
        if (entry.path().extension() == ".yaml") files.push_back(entry.path().string());
    // The order in which a directory iterator yields entries is unspecified; sorting gives the
    // same command line on every machine.
    std::sort(files.begin(), files.end());
    return files;
}

// Each case runs on a copy of the committed example setup.
class CliScenario : public ::testing::Test {
protected:
    // A scenario of the setup (in its tests/ folder) with `body` as its timeline.
    std::string WriteScenario(const std::string& name, const std::string& body)
    {
        const std::string file = setup + "/tests/" + name;
        WriteText(file, "setup: ..\ntimeline:\n" + body);
        return file;
    }
    // `vantrel test` of `file`.
    static ProcessResult RunTest(const std::string& file) { return RunVantrel({"test", file}); }

    // Must stay declared before `setup`, whose initialiser copies the examples into it. Google
    // Test builds a new fixture object for each test, so no test sees another's edits.
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
};

TEST_F(CliScenario, TheExampleScenariosPass)
{
    std::vector<std::string> args{"test"};
    // Takes the names from the examples folder but runs the files of the copy, so whatever a run
    // might write lands in the scratch folder.
    for (const std::string& f : ExampleScenarios()) args.push_back(setup + "/tests/" + std::filesystem::path(f).filename().string());
    // The count includes the "test" argument itself: 6 means at least five scenario files. Without
    // this check, an emptied examples folder would leave a command with nothing to run.
    ASSERT_GE(args.size(), 6u) << "vacuum, settle window, scan start, allowed failures and repair, reload";
    ProcessResult r = RunVantrel(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("PASS " + setup + "/tests/vacuum_fault.yaml"), std::string::npos) << r.out;
}

TEST_F(CliScenario, AWrongExpectationFailsWithItsLineTheDifferenceAndTheTrace)
{
    const std::string file = WriteScenario("wrong.yaml",
                                           "  - at: 30s\n"
                                           "    properties: {BACKING_PRESSURE: 0.5}\n"
                                           "  - at: 32s\n"
                                           "    expect:\n"
                                           "      failing: tVacuumFault\n"
                                           "      led: LED_SYSTEM_ERROR\n"
                                           "      fluidics: 0\n");
    ProcessResult r = RunTest(file);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find(file + ":8:7: at 32s: LED code\n  expected: 2 (LED_SYSTEM_ERROR)\n  happened: 8 (LED_SYSTEM_FAIL)\n"
                                "  trace since the previous expectation:\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(file + ":9:7: at 32s: fluidics requests since the last expectation\n  expected: 0\n  happened: 1\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    Check for item tVacuumFault - State Error\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(":7:7:"), std::string::npos) << "the right expectation is not reported\n" << r.out;
    // The total counts passed and failed expectations alike: failing, led and fluidics make 3.
    EXPECT_NE(r.out.find("FAIL " + file + "  (3 expectations"), std::string::npos) << r.out;

    ProcessResult j = RunVantrel({"test", "--json", file});
    EXPECT_EQ(j.exitCode, 1);
    // Finding the text with rfind at position 0 is a starts-with test, so nothing may be printed
    // before the JSON object.
    EXPECT_EQ(j.out.rfind("{\"passed\":false,\"scenarios\":[{\"file\":\"" + file + "\",\"passed\":false,", 0), 0u) << j.out;
    // The expected and happened texts are the same as in the plain output. The pattern ends inside
    // the opening quote of the first trace entry, so an empty trace array would not match.
    EXPECT_NE(j.out.find("{\"line\":8,\"column\":7,\"at_seconds\":32,\"what\":\"LED code\",\"expected\":\"2 "
                         "(LED_SYSTEM_ERROR)\",\"happened\":\"8 (LED_SYSTEM_FAIL)\",\"trace\":[\""),
              std::string::npos)
        << j.out;
}

// A list must account for everything since the last expectation: `none` fails on one alarm, and
// two log patterns fail when only the first has a matching line. A trailing * in a pattern stands
// for the rest of the line.
TEST_F(CliScenario, ListsSinceTheLastExpectationAreExactOrNone)
{
    const std::string file = WriteScenario("lists.yaml",
                                           "  - at: 30s\n"
                                           "    properties: {BACKING_PRESSURE: 0.5}\n"
                                           "  - at: 32s\n"
                                           "    expect: {alarms: none, log: [\"Error: Vacuum fault*\", \"Error: again*\"]}\n");
    ProcessResult r = RunTest(file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(file + ":6:14: at 32s: Telvo alarms since the last expectation\n  expected: none\n  happened: \n"
                                "    Vacuum fault | Backing pressure"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(file + ":6:28: at 32s: log lines since the last expectation\n  expected: \n    Error: Vacuum fault*\n"
                                "    Error: again*\n  happened: \n    Error: Vacuum fault | "),
              std::string::npos)
        << r.out;
}

// One row of the table of refused files. `text` is the whole file, not just a timeline, and
// `error` starts with the line and column that follow the path in the message.
struct BadScenario {
    const char* name;
    const char* text;
    const char* error;  // after the file's path
};

// Positions count from 1 and point at the offending key or value: `propertys` after four spaces is
// 4:5, and `soon` after "  - at: " is 3:9. Only the start of the message is compared, so the last
// row can fix the position and leave the YAML parser's wording open.
const BadScenario kBadScenarios[] = {
    {"unknown action", "setup: ..\ntimeline:\n  - at: 1s\n    propertys: {A: 1}\n",
     ":4:5: unknown key 'propertys' in a timeline step; did you mean 'properties'?"},
    {"bad time", "setup: ..\ntimeline:\n  - at: soon\n", ":3:9: at needs a time such as 90s, 1500ms, 2m or 1h, not 'soon'"},
    {"time going back", "setup: ..\ntimeline:\n  - at: 2s\n  - at: 1s\n", ":4:9: steps go forward in time"},
    {"bad readiness", "setup: ..\ntimeline:\n  - at: 1s\n    expect: {readiness: OK}\n",
     ":4:25: readiness is READY or NOT_READY, not 'OK'"},
    {"not yaml", "setup: ..\ntimeline: [\n", ":3:1:"},
};

// CliScenario already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class CliScenarioBad : public CliScenario, public ::testing::WithParamInterface<BadScenario> {};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadScenario. Without it a failing case would be described by the bytes of the struct instead of
// the row's name.
void PrintTo(const BadScenario& b, std::ostream* os) { *os << b.name; }

TEST_P(CliScenarioBad, IsRefusedWithItsLineBeforeAnythingRuns)
{
    const std::string file = setup + "/tests/bad.yaml";
    WriteText(file, GetParam().text);
    ProcessResult r = RunTest(file);
    // Exit code 2 means the file was refused, as distinct from 1, a scenario that ran and had a
    // wrong expectation.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.rfind(file + GetParam().error, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Files, CliScenarioBad, ::testing::ValuesIn(kBadScenarios), RowName());

// A scenario path that is not a readable file is refused with the reason, as check refuses it, before
// anything runs (a folder once aborted the command).
TEST_F(CliScenario, APathThatIsNotAFileIsRefusedWithTheReason)
{
    const std::string good = setup + "/tests/vacuum_fault.yaml";
    const struct {
        std::string path, error;
    } cases[] = {
        {setup + "/tests/missing.yaml", ": the file cannot be read: No such file or directory"},
        {setup + "/tests", ": it is a directory, not a file"},
    };
    for (const auto& c : cases) {
        // The good scenario comes first on purpose of the check below: empty output shows that all
        // paths are examined before the first scenario runs, not one by one as their turn comes.
        ProcessResult r = RunVantrel({"test", good, c.path});
        EXPECT_EQ(r.exitCode, 2) << c.path << "\n" << r.err;
        EXPECT_EQ(r.err, c.path + c.error + "\n");
        EXPECT_EQ(r.out, "") << "nothing runs";
    }
}

// Every file under `folder` with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    // Folders get no entry of their own, so a newly made empty folder does not show in the map; a
    // test that cares about one has to look for it separately.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().string()] = ReadText(e.path().string());
    return files;
}

TEST_F(CliScenario, NeverWritesTheSetupItNames)
{
    // The steps change a property, a file's age, a registry value, the instrument type and the
    // configuration, each of which could reach the setup's files. The pressure is never put back:
    // READY at 8s follows the saved configuration, which holds no items that could fail.
    const std::string file = WriteScenario("writes.yaml",
                                           "  - at: 5s\n"
                                           "    properties: {BACKING_PRESSURE: 0.5}\n"
                                           "    file: {path: data/Methods/Quant.cal, age_days: 4000}\n"
                                           "    registry: {key: 'HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\InstrumentControl', "
                                           "name: Service Override, dword: 1}\n"
                                           "    instrument_type: PALIX-M3\n"
                                           "  - at: 6s\n"
                                           "    expect: {failing: tVacuumFault}\n"
                                           "    scan: true\n"
                                           "    save_configuration: \"<vantrel/>\"\n"
                                           "  - at: 8s\n"
                                           "    expect: {readiness: READY}\n");
    // Taken after the scenario file is written, so that file is in both snapshots and does not
    // count as a change.
    const auto before = Snapshot(setup);
    ProcessResult r = RunTest(file);
    // Needed for the comparison below to mean anything: the expectations passed, so the fault and
    // the later recovery did happen inside the run.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // Compared with == inside EXPECT_TRUE, so a difference prints the short message and not the
    // contents of every file.
    EXPECT_TRUE(before == Snapshot(setup)) << "the setup folder changed";
    EXPECT_FALSE(std::filesystem::exists(setup + "/state"));
}

// Brackets the age limit from both sides: 3651 days fails and 3649 passes, each judged one second
// after a requested scan. The second half also shows that the failure clears at the next scan once
// the file is younger.
TEST_F(CliScenario, AgedCalibrationFailsTheScanStartCheck)
{
    const std::string file = WriteScenario("aged.yaml",
                                           "  - at: 5s\n"
                                           "    file: {path: data/Methods/Quant.cal, age_days: 3651}\n"
                                           "    scan: true\n"
                                           "  - at: 6s\n"
                                           "    expect: {readiness: NOT_READY, failing: tCalibrationExpired}\n"
                                           "  - at: 7s\n"
                                           "    file: {path: data/Methods/Quant.cal, age_days: 3649}\n"
                                           "    scan: true\n"
                                           "  - at: 8s\n"
                                           "    expect: {readiness: READY}\n");
    ProcessResult r = RunTest(file);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
}

// A configuration of one's own, given inline, with a start value set before the engine starts, over an
// hour of instrument time: a 60 s item is not applied a second early and is at the minute, and a failure
// is reported once in the half hour after it.
TEST_F(CliScenario, AnInlineConfigurationOverAnHourKeepsItsPeriodToTheSecond)
{
    const std::string file = setup + "/tests/hour.yaml";
    // The test is `le` 0.05, so 0.01 passes and 0.2 fails. The pressure rises at 30m, and the 60 s
    // period brings the next check at 31m; hence still READY at 30m 59s. At 1h the item is still
    // failing, yet `log: none` holds because the list covers only the time since 31m.
    WriteText(file,
              "setup: ..\n"
              "configuration: |\n"
              "  <vantrel>\n"
              "    <item translation_id=\"tVacuumFault\" repairfn=\"NONE\" period=\"60\" led_indicator=\"LED_SYSTEM_ERROR\"\n"
              "          sl_error_action=\"PAUSE\" log=\"yes\" log_description=\"Error\">\n"
              "      <rule><rio_check id=\"BACKING_PRESSURE\"><test type=\"numeric\" logic=\"le\">0.05</test></rio_check></rule>\n"
              "    </item>\n"
              "  </vantrel>\n"
              "given:\n"
              "  properties: {BACKING_PRESSURE: 0.01}\n"
              "timeline:\n"
              "  - at: 0s\n"
              "    expect: {readiness: READY, led: off, failing: none}\n"
              "  - at: 30m\n"
              "    properties: {BACKING_PRESSURE: 0.2}\n"
              "  - at: 30m 59s\n"
              "    expect: {readiness: READY, log: none}\n"
              "  - at: 31m\n"
              "    expect: {readiness: NOT_READY, led: LED_SYSTEM_ERROR, failing: tVacuumFault, log: [\"Error: Vacuum fault*\"]}\n"
              "  - at: 1h\n"
              "    expect: {failing: tVacuumFault, log: none}\n");
    ProcessResult r = RunTest(file);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    // The 11 expectations are the single keys, not the steps: 3 at 0s, 2 at 30m 59s, 4 at 31m and
    // 2 at 1h.
    EXPECT_NE(r.out.find("PASS " + file + "  (11 expectations, 1h of instrument time in "), std::string::npos) << r.out;

    // The same scenario, expecting the failure one pass early: named at its line, at its time.
    std::string early = ReadText(file);
    const std::string onTime = "{readiness: READY, log: none}";
    early.replace(early.find(onTime), onTime.size(), "{readiness: NOT_READY, log: none}");
    WriteText(file, early);
    ProcessResult e = RunTest(file);
    EXPECT_EQ(e.exitCode, 1) << e.out << e.err;
    EXPECT_NE(e.out.find(file + ":17:"), std::string::npos) << e.out;
    EXPECT_NE(e.out.find("at 30m 59s: readiness"), std::string::npos) << e.out;
}

}  // namespace
}  // namespace testing
}  // namespace VTL
