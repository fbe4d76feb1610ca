// The configuration lint and the explained errors of vantrel check, end to end through the binary: each
// mistake a person makes gets a warning or an error with its line, column and fix, and --strict fails
// every file with a warning. Also the error of a configuration broken while vantrel run is going.
#include <csignal>

#include <gtest/gtest.h>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

// Feeds small configuration files to vantrel check in a child process and compares the exit code
// and standard error with what a table or a test expects. A table row's text goes into a scratch
// file, is checked once plainly and once with --strict, and the expected line is searched for
// behind the file's path. The remaining tests cover files that must raise no warning, the JSON
// form of the report, and a running engine whose configuration is broken by an edit; that one must
// wait for the start before it edits. Each test makes its own scratch folder, so they share no
// files.
std::string Item(const std::string& attributes, const std::string& body = "<rule><rio_check id=\"A\"><test>1</test></rio_check></rule>")
{
    // The expected positions are counted on this exact text. The item tag opens at 2:2, the first
    // of the given attributes is at 2:44, and one that follows period="1" and a space is at 2:55.
    // The body begins at 3:3, so what comes right after a plain rule tag is at 3:9, as is the
    // first attribute of a rule. The first attribute of a test inside rio_check id="A" is at 3:33.
    // One more space or a longer id here shifts them.
    return "<vantrel>\n <item translation_id=\"tA\" repairfn=\"NONE\" " + attributes + ">\n  " + body + "\n </item>\n</vantrel>\n";
}

// One file and one line that check must report for it. The line is searched for, not compared with
// the whole output, so a file that causes two reports takes two rows with the same text, as
// perod="2" does.
struct Mistake {
    // Also becomes the last part of the test's name, with every character but letters and digits
    // turned into '_'. Two names that differ just in such characters would collide, and googletest
    // needs them unique.
    const char* name;
    std::string text;
    // Decides the exit code expected of a plain check: 0 when true, 1 when false. For example
    // allowed_failures="-1" is true, since it wraps to 4294967295 (2 to the power 32, less 1) and
    // is accepted, while "two" does not convert and is false.
    bool loads;            // the engine still loads the file (a warning), or refuses it (an error)
    // Starts with the colon that follows the path, because the test joins the two before it
    // searches. A newline at the end, as in the bad lexical cast row, pins the end of the line
    // too, so text appended to the engine's message fails the row.
    const char* expected;  // a line on standard error, after the file's path
};

// The same slip can fall on either side of the loads flag. An empty rio_chek is skipped with a
// warning and the file loads; a rio_chek with a test inside makes the engine refuse the file, and
// the same position 3:9 then carries a note instead. A new row needs its flag taken from what the
// engine does with that exact text.
const Mistake kMistakes[] = {
    {"misspelt period attribute", Item("perod=\"2\""), true,
     ":2:44: warning: unknown attribute 'perod' of <item> is ignored; did you mean 'period'?"},
    {"misspelt period makes a scan-start item", Item("perod=\"2\""), true,
     ":2:2: warning: item 'tA' has no period, so it is checked only at the start of a scan ('perod' is not 'period'); "
     "add period=\"SECONDS\" to check it periodically"},
    {"periodic looking item without period", Item(""), true,
     ":2:2: warning: item 'tA' has no period, so it is checked only at the start of a scan, though it reads live values"},
    {"rule logic in the wrong case", Item("period=\"1\"", "<rule logic=\"Or\"><rio_check id=\"A\"><test>1</test></rio_check></rule>"),
     true, ":3:9: warning: logic=\"Or\" is not a rule logic and is read as AND; did you mean 'OR'?"},
    {"misspelt sample list action", Item("period=\"1\" sl_error_action=\"SHUTDOWNN\""), true,
     ":2:55: warning: sl_error_action=\"SHUTDOWNN\" is not a sample-list action and is read as NONE; did you mean "
     "'SHUTDOWN'?"},
    {"unknown led word", Item("period=\"1\" led_indicator=\"LED_FAIL\""), true,
     ":2:55: warning: led_indicator=\"LED_FAIL\" is not an LED indicator and is read as LED_SYSTEM_ERROR"},
    {"true for a yes flag", Item("period=\"1\" log=\"true\""), true,
     ":2:55: warning: log=\"true\" is read as no: the flag's words are 'yes' and 'no'"},
    {"capitalised true flag", Item("period=\"1\" telvo_alarm=\"True\""), true,
     ":2:55: warning: telvo_alarm=\"True\" is read as false: the flag's words are 'true' and 'false'; did you mean 'true'?"},
    {"capitalised false does not disable", Item("period=\"1\" enable=\"False\""), true,
     ":2:55: warning: enable=\"False\" leaves the item enabled: only 'false' disables it"},
    {"misspelt ion mode", Item("period=\"1\"", "<rule ion_modes=\"ESI_MODE\"><rio_check id=\"A\"><test>1</test></rio_check></rule>"),
     true,
     ":3:9: warning: 'ESI_MODE' in ion_modes is not an ion mode and is skipped: no mode is recognised, so the rule "
     "applies in every mode; did you mean 'ES_MODE'?"},
    {"settle time with a fraction",
     Item("period=\"1\"", "<rule><rio_check id=\"A\" settle_time=\"2.5\"><test>1</test></rio_check></rule>"), true,
     ":3:27: warning: settle_time=\"2.5\" is not a whole number of seconds and counts as 0 (no settle window)"},
    {"configurable test without title",
     Item("period=\"1\"", "<rule><rio_check id=\"A\"><test configurable=\"yes\">1</test></rio_check></rule>"), true,
     ":3:33: warning: configurable test without a title is never registered; add title=\"NAME\""},
    {"title of a test that is not configurable",
     Item("period=\"1\"", "<rule><rio_check id=\"A\"><test title=\"Max\">1</test></rio_check></rule>"), true,
     ":3:33: warning: title 'Max' is unused: the test is registered only with configurable=\"yes\""},
    {"duplicate translation id",
     "<vantrel>\n <item translation_id=\"tA\" repairfn=\"NONE\" period=\"1\"/>\n <item translation_id=\"tA\" "
     "repairfn=\"NONE\" period=\"2\"/>\n</vantrel>\n",
     true, ":3:8: warning: translation id 'tA' is also the id of the item at line 2"},
    {"unknown element in an item",
     Item("period=\"1\"", "<rule><rio_chek id=\"A\"/></rule>"), true,
     ":3:9: warning: unknown element <rio_chek>: the reader does not act on it; did you mean <rio_check>?"},
    // What the engine refuses: its own message stays word for word, a note says what to change.
    {"period that is no number", Item("period=\"often\""), false,
     ":2:2: element <item>: bad lexical cast: source type value could not be interpreted as target\n"},
    {"period that is no number names attribute and value", Item("period=\"often\""), false,
     ":2:44: note: period=\"often\" is not a number of seconds"},
    {"allowed failures below zero",
     Item("period=\"1\"", "<rule allowed_failures=\"-1\"><rio_check id=\"A\"><test>1</test></rio_check></rule>"), true,
     ":3:9: warning: allowed_failures=\"-1\" is read as 4294967295: give a whole number of 0 or more"},
    {"allowed failures that is no number",
     Item("period=\"1\"", "<rule allowed_failures=\"two\"><rio_check id=\"A\"><test>1</test></rio_check></rule>"), false,
     ":3:9: note: allowed_failures=\"two\" is not a whole number of 0 or more"},
    {"empty sample list action", Item("period=\"1\" sl_error_action=\"\""), false,
     ":2:55: note: sl_error_action=\"\" is not one word: leave the attribute out for the default, or give one of NONE"},
    {"duplicate attribute names its element",
     "<vantrel>\n <item translation_id=\"tA\" repairfn=\"NONE\"\n       period=\"1\" period=\"2\"/>\n</vantrel>\n", false,
     ":2:2: note: attribute 'period' is given twice in <item>, whose tag starts here; keep one"},
    {"mismatched end tag names the element to close",
     Item("period=\"1\"", "<rule><rio_check id=\"A\"><test>1</test></rule>"), false,
     ":3:9: note: </rule> should close <rio_check>, opened here; close <rio_check> first"},
    {"misspelt check element", Item("period=\"1\"", "<rule><rio_chek id=\"A\"><test>1</test></rio_chek></rule>"), false,
     ":3:9: note: <rio_chek> is an unknown element: the reader does not act on it; did you mean <rio_check>?"},
    {"misspelt test logic", Item("period=\"1\"", "<rule><rio_check id=\"A\"><test logic=\"lt\">1</test></rio_check></rule>"),
     false, ":3:33: note: logic=\"lt\": the test logics are le, eq, ge, range; did you mean 'le'?"},
    {"misspelt test type",
     Item("period=\"1\"", "<rule><rio_check id=\"A\"><test type=\"existence\"/></rio_check></rule>"), false,
     ":3:33: note: type=\"existence\": the test types are numeric, bit, delta_time, string, existance; did you mean "
     "'existance'?"},
};

// googletest finds this overload by the argument's type and uses it wherever it prints the row of
// a test. Without it the row would be shown as raw bytes, since the struct has no stream operator.
void PrintTo(const Mistake& m, std::ostream* os) { *os << m.name; }

// Holds no state of its own; it ties the rows to the test body, which reads its row with GetParam.
class CliLint : public ::testing::TestWithParam<Mistake> {};

// Runs once per row. The plain check shows whether the file loads and what is reported; the strict
// run then has to fail for all rows alike.
TEST_P(CliLint, NamesLineColumnAndFixAndStrictFails)
{
    const Mistake& m = GetParam();
    ScratchFolder dir;
    const std::string file = dir / "vtl.xml";
    WriteText(file, m.text);
    ProcessResult r = RunVantrel({"check", file});
    EXPECT_EQ(r.exitCode, m.loads ? 0 : 1) << r.err;
    // The path is part of the needle, so the position has to stand directly behind the name of the
    // file that was checked.
    EXPECT_NE(r.err.find(file + m.expected), std::string::npos) << "stderr:\n" << r.err << "wanted: " << file << m.expected;
    // For a row that loads, this is where a warning turns exit code 0 into 1. A refused file gives
    // 1 with or without --strict.
    ProcessResult strict = RunVantrel({"check", "--strict", file});
    EXPECT_EQ(strict.exitCode, 1) << strict.err;
}

// Registers the body for each row under names such as
// Mistakes/CliLint.NamesLineColumnAndFixAndStrictFails/misspelt_period_attribute, which can be
// given to a test filter to run one row.
INSTANTIATE_TEST_SUITE_P(Mistakes, CliLint, ::testing::ValuesIn(kMistakes), RowName());

// Guards against false alarms: the item has no period, yet its single check reads a registry value
// and not a live one, so the warning about a missing period must not appear.
TEST(CliLintClean, TheExampleAndElementsOfOnesOwnRaiseNoWarning)
{
    ScratchFolder dir;
    const std::string file = dir / "vtl.xml";
    // Grouping items in an element of one's own is allowed; scan-start items that read no live value
    // need no period.
    WriteText(file,
              "<vantrel version=\"2\">\n <group name=\"identity\">\n  <item translation_id=\"tA\" repairfn=\"NONE\">\n"
              "   <rule><target_registry_check group=\"Instrument\" name=\"Serial\"><test type=\"existance\"/>"
              "</target_registry_check></rule>\n  </item>\n </group>\n</vantrel>\n");
    // Both files go through one strict run, so a warning in either gives exit code 1. The example
    // setup is thereby held to the lint as well: a new warning that fits it fails here.
    ProcessResult r = RunVantrel({"check", "--strict", file, ExamplesFolder() + "/configuration.xml"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// One run reports a file that loads with warnings next to one that is refused; the refused one
// makes the exit code 1.
TEST(CliLintClean, JsonCarriesWarningsAndNotes)
{
    ScratchFolder dir;
    const std::string warned = dir / "warned.xml";
    const std::string broken = dir / "broken.xml";
    WriteText(warned, Item("perod=\"2\""));
    WriteText(broken, Item("period=\"often\""));
    ProcessResult r = RunVantrel({"check", "--json", warned, broken});
    EXPECT_EQ(r.exitCode, 1);
    // The opening bracket in the needle makes this the first warning of the list: the missing
    // period at column 2, ahead of the misspelt attribute at column 44.
    EXPECT_NE(r.out.find("\"warnings\":[{\"line\":2,\"column\":2,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"notes\":[{\"line\":2,\"column\":44,\"message\":\"period=\\\"often\\\" is not a number of "
                         "seconds\""),
              std::string::npos)
        << r.out;
}

// The folder is declared before the process, so on an early return from a failed assertion the
// process is ended before its setup is removed.
TEST(CliRunConfiguration, ABrokenSaveIsReportedAtOnceWithItsPosition)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    VantrelProcess run({"run", setup, "--trace-to", "none"});
    size_t at = 0;
    // The edit has to come after this line. Made earlier, it could be read as the starting
    // configuration, and the test would no longer be about a reload.
    ASSERT_TRUE(run.WaitForOutput("engine started", at)) << run.Out() << run.Err();
    // Replaces the first period="60" in the copy. The 123:3 and 123:54 expected below are that
    // item and its attribute in the example, so lines added above it there change these numbers.
    EditFile(setup + "/configuration.xml", "period=\"60\"", "period=\"sixty\"");
    ASSERT_TRUE(run.WaitForOutput("error     configuration: " + setup + "/configuration.xml:123:3: element <item>: bad "
                                  "lexical cast",
                                  at))
        << run.Out();
    // The search goes on behind the error just found, so the note has to follow it in the output.
    ASSERT_TRUE(run.WaitForOutput(setup + "/configuration.xml:123:54: note: period=\"sixty\" is not a number of seconds", at))
        << run.Out();
    run.Stop();
    // Exit code 0 shows that the broken save did not end the run: it went on until the stop signal
    // and closed normally. Waiting also collects the rest of standard error, which is searched
    // next.
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_NE(run.Err().find("vantrel run: the configuration does not load: " + setup + "/configuration.xml:123:3:"),
              std::string::npos)
        << run.Err();
}

}  // namespace
}  // namespace testing
}  // namespace VTL
