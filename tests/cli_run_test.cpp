// vantrel run, end to end through the binary, on scratch copies of the example setup: the printed
// events, the simulated instrument changed while it runs, scans on demand, and a clean stop.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

TEST(CliRun, ShowsAFailureAndItsRecoveryAndStopsCleanlyOnSigterm)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    VantrelProcess run({"run", setup, "--scan-every", "0.5"});
    size_t at = 0;
    ASSERT_TRUE(run.WaitForOutput("state     READY  LED 0 (off)", at)) << run.Out() << run.Err();

    EditFile(setup + "/properties.ini", "BACKING_PRESSURE = 0.012", "BACKING_PRESSURE = 0.5");
    ASSERT_TRUE(run.WaitForOutput("properties.ini re-read", at)) << run.Out();
    size_t failed = at;
    ASSERT_TRUE(run.WaitForOutput("state     NOT_READY  LED 8 (LED_SYSTEM_FAIL)  tVacuumFault\n", failed)) << run.Out();
    const std::string failure = run.Out().substr(at, failed - at);
    EXPECT_NE(failure.find("status    94 = 0\n"), std::string::npos) << failure;
    EXPECT_NE(failure.find("status    98 = 2\n"), std::string::npos) << failure;
    EXPECT_NE(failure.find("status    100 = 1\n"), std::string::npos) << failure;
    EXPECT_NE(failure.find("shutdown  the current failure asks to shut the sample list down"), std::string::npos);
    EXPECT_NE(failure.find("log       Error: Vacuum fault | Backing pressure or analyser vacuum out of range | Check "
                           "the backing pump"),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("alarm     Telvo alarm: Vacuum fault"), std::string::npos) << failure;
    EXPECT_NE(failure.find("fluidics  the engine asks to make the fluidics safe"), std::string::npos) << failure;
    size_t advice = failed;
    EXPECT_TRUE(run.WaitForOutput("advice:  Check the backing pump", advice));

    EditFile(setup + "/properties.ini", "BACKING_PRESSURE = 0.5", "BACKING_PRESSURE = 0.012");
    ASSERT_TRUE(run.WaitForOutput("state     READY  LED 0 (off)", failed)) << run.Out();
    ASSERT_TRUE(run.WaitForOutput("start of scan (timer)", at)) << run.Out();
    size_t scan = run.Out().size();
    run.Scan();
    ASSERT_TRUE(run.WaitForOutput(std::string("start of scan (") + VantrelProcess::ScanCause() + ")", scan)) << run.Out();

    run.Stop();
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_NE(run.Out().find("stopped   engine stopped"), std::string::npos) << run.Out();
    // The failure's Telvo alarm line, in the alarm log the seed points at (drive L is state/log).
    EXPECT_NE(ReadText(setup + "/state/log/alarm.txt").find("[Error] [Service] Vacuum fault-Backing pressure"),
              std::string::npos);
}

// A setup folder under a path with letters beyond ASCII (a user's folder on Windows, C:/Users/Zoë/Ämter/)
// loads, runs, sees its files change and keeps its trace, hive and alarm log there, as under any path.
TEST(CliRun, ASetupUnderANonAsciiPathRunsAndKeepsItsStateThere)
{
    ScratchFolder dir;
    const std::string setup = CopyExamplesTo(dir / "Zo\xC3\xAB/\xC3\x84mter/setup");
    VantrelProcess run({"run", setup});
    size_t at = 0;
    ASSERT_TRUE(run.WaitForOutput("state     READY  LED 0 (off)", at)) << run.Out() << run.Err();
    EditFile(setup + "/properties.ini", "BACKING_PRESSURE = 0.012", "BACKING_PRESSURE = 0.5");
    ASSERT_TRUE(run.WaitForOutput("state     NOT_READY  LED 8 (LED_SYSTEM_FAIL)  tVacuumFault\n", at)) << run.Out();
    run.Stop();
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_NE(ReadText(setup + "/state/log/alarm.txt").find("Vacuum fault"), std::string::npos);
    EXPECT_NE(ReadText(setup + "/state/trace.log"), "");
    EXPECT_NE(ReadText(setup + "/state/registry.db"), "");
    // Its registry exported there, the second time over the first, and imported from there.
    const std::string exported = setup + "/\xC3\x84nderungen.reg";
    for (int i = 0; i < 2; ++i) {
        ProcessResult e = RunVantrel({"reg", "--setup", setup, "export", "HKLM\\SOFTWARE\\Brevant", exported, "/y"});
        EXPECT_EQ(0, e.exitCode) << e.err;
    }
    ProcessResult i = RunVantrel({"reg", "--hive", dir / "other.db", "import", exported});
    EXPECT_EQ(0, i.exitCode) << i.err;
}

TEST(CliRun, JsonLinesInTheChosenLanguageAndQuitByCommand)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    VantrelProcess run({"run", setup, "--json", "--language", "German"});
    size_t at = 0;
    ASSERT_TRUE(run.WaitForOutput("\"event\":\"state\",", at)) << run.Out() << run.Err();
    ASSERT_TRUE(run.WaitForOutput("\"readiness\":\"READY\"", at)) << run.Out();
    run.Stop(VantrelProcess::kInterrupt);
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    std::istringstream lines(run.Out());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line;
        EXPECT_NE(line.find("\"event\":"), std::string::npos) << line;
    }
    EXPECT_GT(count, 5);
    // The state shows the current language; the status values hold the English texts.
    EXPECT_NE(run.Out().find("\"message\":\"Selbstdiagnose wird gestartet\""), std::string::npos) << run.Out();
    EXPECT_NE(run.Out().find("\"id\":95,\"value\":\"Self diagnostics initialising\""), std::string::npos);

    ProcessResult quit = RunVantrel({"run", setup}, "q\n");
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    EXPECT_NE(quit.out.find("engine stopped"), std::string::npos);
}

TEST(CliRun, ABrokenConfigurationIsNamedAtOnceAndReloadedWhenFixed)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    const std::string config = setup + "/configuration.xml";
    EditFile(config, "<test>1</test>", "<test logic=\"equals\">1</test>");
    VantrelProcess run({"run", setup});
    size_t at = 0;
    ASSERT_TRUE(run.WaitForOutput("state     NOT_READY  tInvalidConfigurationFile", at)) << run.Out() << run.Err();
    EXPECT_NE(run.Err().find(config + ":30:9: element <test>: Logic not recognised in test node."), std::string::npos)
        << run.Err();
    EditFile(config, "<test logic=\"equals\">1</test>", "<test>1</test>");
    ASSERT_TRUE(run.WaitForOutput("state     READY  LED 0 (off)", at)) << run.Out();
    run.Stop();
    EXPECT_EQ(run.Wait(), 0);
}

// Real time on purpose: the command runs on the machine's clock, and a stop must not wait for the ten
// load attempts (4.5 s) of a configuration that does not load. The deadline is what a person would wait.
TEST(CliRun, CtrlCOrQWhileAConfigurationThatDoesNotLoadIsStartingStopsAtOnce)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    EditFile(setup + "/configuration.xml", "<test>1</test>", "<test logic=\"equals\">1</test>");
    for (VantrelProcess::StopBy by : {VantrelProcess::kInterrupt, VantrelProcess::kTerminate}) {
        VantrelProcess run({"run", setup});
        size_t at = 0;
        // The health object is made by Start: the load attempts are under way.
        ASSERT_TRUE(run.WaitForOutput("status    95 = \"Self diagnostics initialising\"", at)) << run.Out() << run.Err();
        const auto asked = std::chrono::steady_clock::now();
        run.Stop(by);
        EXPECT_EQ(run.Wait(3000), 0) << run.Out() << run.Err();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
        EXPECT_NE(run.Out().find("stopped   engine stopped"), std::string::npos) << run.Out();
        EXPECT_EQ(run.Out().find("tInvalidConfigurationFile"), std::string::npos) << run.Out();
    }
    // q typed at once: before the start has even begun, or while it loads.
    const auto asked = std::chrono::steady_clock::now();
    ProcessResult quit = RunVantrel({"run", setup}, "q\n");
    EXPECT_EQ(quit.exitCode, 0) << quit.err;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2500));
    EXPECT_NE(quit.out.find("stopped   engine stopped"), std::string::npos) << quit.out;
}

TEST(CliRun, CommandLineAndSetupErrors)
{
    EXPECT_EQ(RunVantrel({"run", "--scan-every", "often"}).exitCode, 2);
    EXPECT_EQ(RunVantrel({"run", "--bogus"}).exitCode, 2);
    ProcessResult missing = RunVantrel({"run", "/nonexistent/setup"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.err.find("not a setup folder"), std::string::npos) << missing.err;

    // Without the English catalog the engine refuses to start.
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    std::filesystem::remove(setup + "/translations/English.ini");
    ProcessResult closed = RunVantrel({"run", setup});
    EXPECT_EQ(closed.exitCode, 3);
    EXPECT_NE(closed.err.find("the engine did not start"), std::string::npos) << closed.err;
    ProcessResult help = RunVantrel({"run", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("--scan-every SECONDS"), std::string::npos);
}

TEST(CliRun, ATraceFileThatCannotBeOpenedAndAnUnknownLanguageAreErrorsAtStart)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        // A mistyped folder is not made: the trace would go where nobody looks.
        {{"run", setup, "--trace-to", dir / "nonexistent/dir/x.log"},
         "vantrel run: " + (dir / "nonexistent/dir/x.log") + ": cannot be opened for writing (No such file or directory)"},
        {{"eval", setup, "--trace-to", dir.Path()}, ": cannot be opened for writing ("},
        {{"run", setup, "--language", "Klingon"},
         "vantrel run: language 'Klingon' has no catalog in " + setup + "/translations (the catalogs: English, German)"},
        {{"eval", setup, "--language", "klingon"}, "(the catalogs: English, German)"},
    };
    for (const Case& c : cases) {
        ProcessResult r = RunVantrel(c.args, "q\n");
        EXPECT_EQ(r.exitCode, 3) << c.args[0] << " " << c.args[2] << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("engine started"), std::string::npos) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "nonexistent"));

    // Language names match their catalog whatever their case.
    VantrelProcess run({"run", setup, "--json", "--language", "gERMAN"});
    size_t at = 0;
    ASSERT_TRUE(run.WaitForOutput("\"message\":\"Selbstdiagnose wird gestartet\"", at)) << run.Out() << run.Err();
    ASSERT_TRUE(run.WaitForOutput("\"readiness\":\"READY\"", at)) << run.Out();
    run.Stop();
    EXPECT_EQ(run.Wait(), 0) << run.Err();
    EXPECT_NE(run.Out().find("\"language\":\"German\""), std::string::npos) << run.Out();
}

}  // namespace
}  // namespace testing
}  // namespace VTL
