// vantrel reg, end to end through the binary, on scratch setups and hive files.
#include <gtest/gtest.h>

#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

const char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.\n";

TEST(CliReg, TheHiveIsSeededOnFirstUseAndNamesTheConfiguration)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    ProcessResult r = RunVantrel({"reg", "--setup", setup, "query", "HKLM\\SOFTWARE\\Brevant"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\n    VTL configuration file    REG_SZ    " + setup +
                         "/configuration.xml\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\InstrumentControl\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(setup + "/state/registry.db"));

    ProcessResult value = RunVantrel(
        {"reg", "--setup", setup, "query", "hkey_local_machine\\Software\\brevant\\InstrumentControl", "/v", "status flags"});
    EXPECT_EQ(value.exitCode, 0) << value.err;
    EXPECT_NE(value.out.find("    Status Flags    REG_DWORD    0x5\n"), std::string::npos) << value.out;
}

TEST(CliReg, AddQueryAndDeleteValuesAndKeys)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    const std::string key = "HKCU\\Software\\Lab\\Test";
    auto reg = [&](std::vector<std::string> args, const std::string& input = std::string()) {
        args.insert(args.begin(), {"reg", "--setup", setup});
        return RunVantrel(args, input);
    };
    EXPECT_EQ(reg({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "0x10"}).exitCode, 0);
    EXPECT_EQ(reg({"add", key, "/v", "Names", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}).exitCode, 0);
    EXPECT_EQ(reg({"add", key, "/ve", "/d", "default text"}).exitCode, 0);
    ProcessResult q = reg({"query", key});
    EXPECT_NE(q.out.find("    Count    REG_DWORD    0x10\n"), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("    Names    REG_MULTI_SZ    a\\0b\n"), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("    (Default)    REG_SZ    default text\n"), std::string::npos) << q.out;

    // An existing value is overwritten only when the person agrees, or with /f.
    ProcessResult refused = reg({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "1"}, "n\n");
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("Value Count exists, overwrite(Yes/No)?"), std::string::npos) << refused.out;
    EXPECT_EQ(reg({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "1", "/f"}).exitCode, 0);
    EXPECT_NE(reg({"query", key, "/v", "Count"}).out.find("REG_DWORD    0x1\n"), std::string::npos);

    EXPECT_EQ(reg({"delete", key, "/v", "Count", "/f"}).exitCode, 0);
    ProcessResult gone = reg({"query", key, "/v", "Count"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.err, kNotFound);
    EXPECT_EQ(reg({"delete", "HKCU\\Software\\Lab", "/f"}).exitCode, 0);
    EXPECT_EQ(reg({"query", key}).exitCode, 1);

    EXPECT_EQ(reg({"add", key, "/v", "x", "/t", "REG_DWORD", "/d", "12ab"}).exitCode, 1);
    EXPECT_EQ(reg({"add", key, "/v", "x", "/t", "REG_WORD"}).exitCode, 2);
    EXPECT_EQ(reg({"query", "HKXX\\Software"}).exitCode, 2);
    EXPECT_EQ(reg({"frob", key}).exitCode, 2);
}

TEST(CliReg, ImportReadsRealWorldFormsWithAWarningNamingTheLine)
{
    ScratchFolder dir;
    const std::string hive = dir / "hive.db";
    const std::string file = dir / "hand.reg";
    WriteText(file, "Windows Registry Editor Version 5.00\r\n# by hand\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"v\"=\"1\"\r\n");
    ProcessResult r = RunVantrel({"reg", "--hive", hive, "import", file});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "WARNING: " + file + ":2: a comment starting with # (read as a comment)\n");
    EXPECT_NE(RunVantrel({"reg", "--hive", hive, "query", "HKLM\\SOFTWARE\\X", "/v", "v"}).out.find("REG_SZ    1"),
              std::string::npos);
}

TEST(CliReg, WithoutANameTheDefaultValueIsSetAndDataThatDoesNotFitIsRefused)
{
    ScratchFolder dir;
    const std::string hive = dir / "hive.db";
    const std::string key = "HKLM\\SOFTWARE\\X";
    auto reg = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"reg", "--hive", hive});
        return RunVantrel(args);
    };
    ProcessResult set = reg({"add", key, "/t", "REG_DWORD", "/d", "5", "/f"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(reg({"query", key, "/ve"}).out.find("    (Default)    REG_DWORD    0x5\n"), std::string::npos);

    struct Refused {
        std::vector<std::string> args;
        std::string error;
    };
    const Refused refused[] = {
        {{"add", key, "/t", "REG_DWORD", "/d", "abc", "/f"}, "/d for REG_DWORD must be a number of 32 bits"},
        {{"add", key, "/v", "n", "/t", "REG_DWORD", "/d", "4294967296", "/f"}, "must be a number of 32 bits"},
        {{"add", key, "/t", "REG_QWORD", "/d", "-1", "/f"}, "/d for REG_QWORD must be a number of 64 bits"},
        {{"add", key, "/ve", "/t", "REG_BINARY", "/d", "0g", "/f"}, "/d for REG_BINARY must be pairs of hex digits"},
        {{"add", key, "/t", "REG_MULTI_SZ", "/d", "a\\0\\0b", "/f"}, "REG_MULTI_SZ items cannot be empty"},
    };
    for (const Refused& r : refused) {
        ProcessResult result = reg(r.args);
        EXPECT_EQ(result.exitCode, 1) << r.args[2];
        EXPECT_NE(result.err.find(r.error), std::string::npos) << result.err;
        EXPECT_EQ(result.out.find("completed successfully"), std::string::npos) << result.out;
    }
    // Nothing was written by the refused changes.
    ProcessResult after = reg({"query", key});
    EXPECT_NE(after.out.find("    (Default)    REG_DWORD    0x5\n"), std::string::npos) << after.out;
    EXPECT_EQ(after.out.find("    n    "), std::string::npos) << after.out;
}

TEST(CliReg, ImportNamesTheBadLineAndExportRoundTrips)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    const std::string bad = dir / "bad.reg";
    WriteText(bad, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Lab]\r\n"
                   "\"ok\"=\"fine\"\r\n\"broken\"=dword:xyz\r\n");
    ProcessResult r = RunVantrel({"reg", "--setup", setup, "import", bad});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(bad + ":5: "), std::string::npos) << r.err;
    // Nothing of a bad file is applied.
    EXPECT_EQ(RunVantrel({"reg", "--setup", setup, "query", "HKLM\\SOFTWARE\\Lab"}).exitCode, 1);

    const std::string exported = dir / "export.reg";
    ProcessResult e = RunVantrel({"reg", "--setup", setup, "export", "HKLM\\SOFTWARE\\Brevant", exported});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    const std::string hive = dir / "other.db";
    EXPECT_EQ(RunVantrel({"reg", "--hive", hive, "import", exported}).exitCode, 0);
    ProcessResult q = RunVantrel({"reg", "--hive", hive, "query", "HKLM\\SOFTWARE\\Brevant\\Trevolt\\Configuration",
                                  "/v", "Type of analysis:Quant:Calibration Method"});
    EXPECT_EQ(q.exitCode, 0) << q.err;
    EXPECT_NE(q.out.find("REG_SZ    D:\\Methods\\Quant.cal\n"), std::string::npos) << q.out;
    // An existing file is kept unless the person agrees, or with /y.
    EXPECT_EQ(RunVantrel({"reg", "--setup", setup, "export", "HKLM\\SOFTWARE", exported}, "no\n").exitCode, 1);
    EXPECT_EQ(RunVantrel({"reg", "--hive", dir / "missing.db", "query", "HKLM"}).exitCode, 3);
}

TEST(CliReg, AChangeMadeWhileTheEngineRunsIsSeenAtTheNextPass)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    VantrelProcess run({"run", setup});
    size_t at = 0;
    ASSERT_TRUE(run.WaitForOutput("state     READY  LED 0 (off)", at)) << run.Out() << run.Err();
    const std::string key = "HKLM\\SOFTWARE\\Brevant\\InstrumentControl";
    EXPECT_EQ(RunVantrel({"reg", "--setup", setup, "add", key, "/v", "Service Override", "/t", "REG_DWORD", "/d", "1"})
                  .exitCode,
              0);
    ASSERT_TRUE(run.WaitForOutput("NOT_READY  LED 8 (LED_SYSTEM_FAIL)  tInstrumentCommunication", at)) << run.Out();
    EXPECT_EQ(RunVantrel({"reg", "--setup", setup, "delete", key, "/v", "Service Override", "/f"}).exitCode, 0);
    ASSERT_TRUE(run.WaitForOutput("state     READY  LED 0 (off)", at)) << run.Out();
    run.Stop();
    EXPECT_EQ(run.Wait(), 0);
}

}  // namespace
}  // namespace testing
}  // namespace VTL
