// vantrel eval, end to end through the binary, on scratch copies of the example setup.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

// The text between the header line of `item` and the next blank line.
std::string ItemBlock(const std::string& out, const std::string& item)
{
    // The newline before the name and the bracket after it tie the match to a header line; the
    // readiness line also lists failing items but has neither around them. An item on the very
    // first line of the output would not be found.
    const std::string::size_type at = out.find("\n" + item + "  (");
    // An unknown item gives an empty string, so the searches on it fail instead of matching
    // another item's text.
    if (at == std::string::npos) return std::string();
    const std::string::size_type end = out.find("\n\n", at + 1);
    // The block starts with the header line itself, which the prefix checks below rely on. With at
    // = 10 and end = 50 it takes 39 characters, 11 to 49, leaving out the newlines on both sides.
    // The last block has no blank line to find and then runs to the end of the output.
    return out.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
}

TEST(CliEval, TheExampleSetupIsReadyAndEveryItemShowsItsChecks)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    ProcessResult r = RunVantrel({"eval", setup});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("readiness: READY (13 items Ok)"), std::string::npos) << r.out;
    const std::string vacuum = ItemBlock(r.out, "tVacuumFault");
    EXPECT_EQ(vacuum.rfind("tVacuumFault  (periodic, every 2 s)  Ok\n", 0), 0u) << vacuum;
    // The value is printed with six decimals, so 0.012 in properties.ini appears as 0.012000; it
    // is below 0.05 and the state is Ok.
    EXPECT_NE(vacuum.find("Value for rio property BACKING_PRESSURE is 0.012000 , test: Numeric:Value <= 0.05, state: Ok"),
              std::string::npos)
        << vacuum;
    const std::string identity = ItemBlock(r.out, "tInstrumentIdentity");
    EXPECT_EQ(identity.rfind("tInstrumentIdentity  (at scan start)  Ok\n", 0), 0u) << identity;
    EXPECT_NE(identity.find("Value for TargetRegistry property Instrument:Licence Level is 3.000000 , test: "
                            "Numeric:Value >= 2, state: Ok"),
              std::string::npos)
        << identity;
    // Outside the ion mode it is restricted to, a rule is not evaluated.
    EXPECT_NE(ItemBlock(r.out, "tApciSource").find("Rule does not apply for current ion mode"), std::string::npos);
}

TEST(CliEval, FailingPeriodicAndScanStartItemsMakeItNotReady)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    // One item of each trigger is broken: 0.5 exceeds the periodic check's limit of 0.05, and
    // licence level 1 is below the 2 needed at scan start. The other 11 items stay Ok, hence 2 of
    // 13.
    EditFile(setup + "/properties.ini", "BACKING_PRESSURE = 0.012", "BACKING_PRESSURE = 0.5");
    EditFile(setup + "/target_registry.ini", "Licence Level = 3", "Licence Level = 1");
    ProcessResult r = RunVantrel({"eval", setup});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("readiness: NOT_READY (2 of 13 items not Ok: tVacuumFault tInstrumentIdentity)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(ItemBlock(r.out, "tVacuumFault")
                  .find("BACKING_PRESSURE is 0.500000 , test: Numeric:Value <= 0.05, state: Error"),
              std::string::npos)
        << r.out;
    EXPECT_NE(ItemBlock(r.out, "tInstrumentIdentity").find("  (at scan start)  Error"), std::string::npos) << r.out;

    // The same setup can be evaluated again because eval without --live leaves its files as they
    // were.
    ProcessResult json = RunVantrel({"eval", "--json", setup});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_NE(json.out.find("\"readiness\":\"NOT_READY\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("{\"translation_id\":\"tVacuumFault\",\"trigger\":\"periodic\",\"period\":2,\"state\":\"Error\""),
              std::string::npos)
        << json.out;
}

// Every file and folder under `root` with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    // Keys are paths relative to root in a sorted map, so two snapshots compare equal whatever
    // order the directory iterator returns.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(e.path(), root).string();
        // Folders get a marker as their value, so even a new empty folder makes the snapshots
        // differ.
        files[rel] = e.is_directory() ? std::string("<folder>") : ReadText(e.path().string());
    }
    return files;
}

TEST(CliEval, ADryRunChangesNoFileOfTheSetupAndLiveWritesTheAlarmLog)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    // The vacuum item has to fail, otherwise there would be no alarm to hold back in the dry run
    // or to write in the live one.
    EditFile(setup + "/properties.ini", "BACKING_PRESSURE = 0.012", "BACKING_PRESSURE = 0.5");
    const std::string alarmLog = setup + "/state/log/alarm.txt";

    // Without state yet: no hive is created, no folder made, no alarm written.
    std::map<std::string, std::string> before = Snapshot(setup);
    ProcessResult fresh = RunVantrel({"eval", setup});
    // A dry run still reports the failing item through its exit code; just the writes are held
    // back.
    EXPECT_EQ(fresh.exitCode, 1) << fresh.err;
    EXPECT_EQ(Snapshot(setup), before);
    EXPECT_NE(fresh.out.find("dry run: no file of the setup was changed; held back:\n"), std::string::npos) << fresh.out;
    EXPECT_NE(fresh.out.find("    append to " + alarmLog + ": "), std::string::npos) << fresh.out;
    EXPECT_NE(fresh.out.find("[Error] [Service] Vacuum fault-Backing pressure"), std::string::npos) << fresh.out;

    // --live writes as before: the hive, the alarm log.
    ProcessResult live = RunVantrel({"eval", "--live", setup});
    EXPECT_EQ(live.exitCode, 1) << live.err;
    EXPECT_EQ(live.out.find("dry run"), std::string::npos) << live.out;
    EXPECT_NE(ReadText(alarmLog).find("Vacuum fault-Backing pressure"), std::string::npos);
    // The steps below need the hive this live run created, so the test stops here if it is absent.
    ASSERT_TRUE(std::filesystem::exists(setup + "/state/registry.db"));

    // With state from the live run, and a hive the dry run reads (a value set in it is seen).
    ASSERT_EQ(RunVantrel({"reg", "--setup", setup, "add", "HKLM\\SOFTWARE\\Brevant\\InstrumentControl", "/v",
                          "Status Flags", "/t", "REG_DWORD", "/d", "7", "/f"})
                  .exitCode,
              0);
    // The live run and the reg command have both changed the setup, so the first snapshot no
    // longer fits and a new one is the baseline.
    before = Snapshot(setup);
    ProcessResult json = RunVantrel({"eval", "--json", setup});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    EXPECT_EQ(Snapshot(setup), before);
    EXPECT_NE(json.out.find("\"dry_run\":true,\"held_back\":[{\"change\":\"append to\",\"file\":\"" + alarmLog + "\""), std::string::npos)
        << json.out;
    // The 7 stored by reg add shows that the dry run reads the existing hive instead of starting
    // from an empty one. The four backslashes in the source are two in the output, which is JSON's
    // escape for one.
    EXPECT_NE(json.out.find("InstrumentControl\\\\Status Flags is 7 "), std::string::npos) << json.out;
}

TEST(CliEval, FileChecksShowTheRecordTheyUsedAndItsAge)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    ProcessResult r = RunVantrel({"eval", setup});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::string calibration = ItemBlock(r.out, "tCalibrationExpired");
    EXPECT_NE(calibration.find("Record for file check INSTRUMENT_CALIBRATION in D:\\Methods\\Quant.cal is "),
              std::string::npos)
        << calibration;
    // The number of days depends on the day the test runs, so the match begins after it. Ok still
    // requires an age of at most 3650 days.
    EXPECT_NE(calibration.find(" days old, test: Numeric:Value <= 3650, state: Ok"), std::string::npos) << calibration;
    EXPECT_NE(ItemBlock(r.out, "tSampleTuneExpired").find("Record for file check SAMPLE_TUNE in "), std::string::npos)
        << r.out;
}

TEST(CliEval, AnInvalidConfigurationIsReportedWithItsLine)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    // The type bits is not one the engine accepts, so loading fails before any item is evaluated.
    EditFile(setup + "/configuration.xml", "<test>1</test>", "<test type=\"bits\">1</test>");
    ProcessResult r = RunVantrel({"eval", setup});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(setup + "/configuration.xml:30:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("element <test>: Type not recognised in test node."), std::string::npos) << r.err;
}

TEST(CliEval, SetupErrorsNameTheFileAndExitThree)
{
    // Exit code 3 is for a setup that can't be loaded, apart from 1 for items not Ok or an invalid
    // configuration.
    ProcessResult missing = RunVantrel({"eval", "/nonexistent/setup"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.err.find("/nonexistent/setup: not a setup folder"), std::string::npos) << missing.err;

    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    // The value must be numeric, so the word on is refused, and the message gives the line of the
    // key in properties.ini, here 5.
    EditFile(setup + "/properties.ini", "OPERATE_STATUS = 1", "OPERATE_STATUS = on");
    ProcessResult bad = RunVantrel({"eval", setup});
    EXPECT_EQ(bad.exitCode, 3);
    EXPECT_NE(bad.err.find(setup + "/properties.ini:5: 'OPERATE_STATUS' must be a number, not 'on'"), std::string::npos)
        << bad.err;

    // Neither folder exists, yet the code is 2 and not 3: the command line is judged before a
    // setup is looked for.
    EXPECT_EQ(RunVantrel({"eval", "a", "b"}).exitCode, 2);
    EXPECT_EQ(RunVantrel({"eval", "--timeout", "soon"}).exitCode, 2);
}

}  // namespace
}  // namespace testing
}  // namespace VTL
