// vantrel reg, end to end through the binary, on scratch setups and hive files.
#include <gtest/gtest.h>

#include <random>

#include "platform/registry.h"
#include "tests/cli_process.h"

namespace VTL {
namespace testing {
namespace {

// Runs vantrel reg as a child process on scratch hives and, where the machine has one, on its own
// registry, and checks exit codes, printed values and files. Each command is a new process, so a
// value that a later query prints has passed through the stored hive and not through memory. The
// tests build on this order: add or import, query, change or delete, query again. Refused commands
// are followed by a query that shows nothing was written. The last test changes the hive beside a
// running engine and follows the engine's output. This message is compared whole, so its wording
// and newline count.
const char kNotFound[] = "ERROR: The system was unable to find the specified registry key or value.\n";

// The copied setup comes without its state folder, so the first query has to create the hive
// before it can answer.
TEST(CliReg, TheHiveIsSeededOnFirstUseAndNamesTheConfiguration)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    ProcessResult r = RunVantrel({"reg", "--setup", setup, "query", "HKLM\\SOFTWARE\\Brevant"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The abbreviated HKLM is printed in full, and the value holds the path of this copy of the
    // setup, which shows that seeding fills it in and does not take it from a fixed text.
    EXPECT_NE(r.out.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\n    VTL configuration file    REG_SZ    " + setup +
                         "/configuration.xml\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\InstrumentControl\n"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::exists(setup + "/state/registry.db"));

    // Root, key and value name are all given in another case than the stored one. The lookup
    // ignores case, and the output shows the stored spelling, Status Flags.
    ProcessResult value = RunVantrel(
        {"reg", "--setup", setup, "query", "hkey_local_machine\\Software\\brevant\\InstrumentControl", "/v", "status flags"});
    EXPECT_EQ(value.exitCode, 0) << value.err;
    EXPECT_NE(value.out.find("    Status Flags    REG_DWORD    0x5\n"), std::string::npos) << value.out;
}

// Takes one key through its life. The steps depend on each other: the overwrite question needs the
// value added first, and the last delete needs the values that are still left.
TEST(CliReg, AddQueryAndDeleteValuesAndKeys)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    const std::string key = "HKCU\\Software\\Lab\\Test";
    // The arguments are taken by value because the common prefix is inserted in front of them. The
    // input is all of the child's standard input, so a question with no answer given meets its end
    // and cannot hang the test.
    auto reg = [&](std::vector<std::string> args, const std::string& input = std::string()) {
        args.insert(args.begin(), {"reg", "--setup", setup});
        return RunVantrel(args, input);
    };
    EXPECT_EQ(reg({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "0x10"}).exitCode, 0);
    // The text passed is a\0b with a literal backslash and zero, which separates the items of a
    // REG_MULTI_SZ on the command line and in the output of query.
    EXPECT_EQ(reg({"add", key, "/v", "Names", "/t", "REG_MULTI_SZ", "/d", "a\\0b"}).exitCode, 0);
    // No type is given here, and the query below shows the value as REG_SZ.
    EXPECT_EQ(reg({"add", key, "/ve", "/d", "default text"}).exitCode, 0);
    ProcessResult q = reg({"query", key});
    EXPECT_NE(q.out.find("    Count    REG_DWORD    0x10\n"), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("    Names    REG_MULTI_SZ    a\\0b\n"), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("    (Default)    REG_SZ    default text\n"), std::string::npos) << q.out;

    // An existing value is overwritten only when the person agrees, or with /f.
    ProcessResult refused = reg({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "1"}, "n\n");
    // Answering no counts as a failure of the command, so a script can tell that the value was not
    // written.
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.out.find("Value Count exists, overwrite(Yes/No)?"), std::string::npos) << refused.out;
    EXPECT_EQ(reg({"add", key, "/v", "Count", "/t", "REG_DWORD", "/d", "1", "/f"}).exitCode, 0);
    // The newline in the needle matters: without it the old value 0x10 would match as well.
    EXPECT_NE(reg({"query", key, "/v", "Count"}).out.find("REG_DWORD    0x1\n"), std::string::npos);

    EXPECT_EQ(reg({"delete", key, "/v", "Count", "/f"}).exitCode, 0);
    ProcessResult gone = reg({"query", key, "/v", "Count"});
    EXPECT_EQ(gone.exitCode, 1);
    // The whole of standard error is compared, so an additional warning would fail this too.
    EXPECT_EQ(gone.err, kNotFound);
    // Deletes the parent, while Test below it still holds Names and the default value. The query
    // that follows shows that a delete takes the keys below with it.
    EXPECT_EQ(reg({"delete", "HKCU\\Software\\Lab", "/f"}).exitCode, 0);
    EXPECT_EQ(reg({"query", key}).exitCode, 1);

    // Two kinds of failure are kept apart by exit code. Data that does not fit a known type gives
    // 1; a command that cannot be understood, through an unknown type, root or subcommand, gives
    // 2.
    EXPECT_EQ(reg({"add", key, "/v", "x", "/t", "REG_DWORD", "/d", "12ab"}).exitCode, 1);
    EXPECT_EQ(reg({"add", key, "/v", "x", "/t", "REG_WORD"}).exitCode, 2);
    EXPECT_EQ(reg({"query", "HKXX\\Software"}).exitCode, 2);
    EXPECT_EQ(reg({"frob", key}).exitCode, 2);
}

// A form outside the strict syntax is accepted with a warning, so the import still succeeds and
// the value after the odd line arrives.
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

// The default value is set to 5 first so that the refused commands have something they could
// damage.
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

    // Arguments of one command and a part of the error it must print.
    struct Refused {
        std::vector<std::string> args;
        std::string error;
    };
    // The cases sit just outside what each type takes: 4294967296 is 2 to the power 32, one more
    // than 32 bits hold; -1 has a sign; 0g is a pair with one digit that is not hex; a\0\0b has an
    // empty item between its separators. All carry /f, so no question is asked and a refusal comes
    // from the data alone.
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
    // Four of the refused commands aim at the default value and one at n, so both are looked at:
    // the first must still be 5 and the second must not exist.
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
    // The export is read back into a hive that does not exist yet, so what the query finds there
    // can come from the file alone.
    ProcessResult e = RunVantrel({"reg", "--setup", setup, "export", "HKLM\\SOFTWARE\\Brevant", exported});
    EXPECT_EQ(e.exitCode, 0) << e.err;
    const std::string hive = dir / "other.db";
    EXPECT_EQ(RunVantrel({"reg", "--hive", hive, "import", exported}).exitCode, 0);
    // This value has colons and spaces in its name and backslashes in its data, which a .reg file
    // has to escape, so it shows that both survive the way out and back.
    ProcessResult q = RunVantrel({"reg", "--hive", hive, "query", "HKLM\\SOFTWARE\\Brevant\\Trevolt\\Configuration",
                                  "/v", "Type of analysis:Quant:Calibration Method"});
    EXPECT_EQ(q.exitCode, 0) << q.err;
    EXPECT_NE(q.out.find("REG_SZ    D:\\Methods\\Quant.cal\n"), std::string::npos) << q.out;
    // An existing file is kept unless the person agrees, or with /y.
    EXPECT_EQ(RunVantrel({"reg", "--setup", setup, "export", "HKLM\\SOFTWARE", exported}, "no\n").exitCode, 1);
    // A query on a missing hive file is an error with exit code 3, unlike the import above, which
    // creates its hive.
    EXPECT_EQ(RunVantrel({"reg", "--hive", dir / "missing.db", "query", "HKLM"}).exitCode, 3);
}

// --system-registry: the machine's own registry where it has one (Windows; under Wine the suite's own
// prefix), below a key of the test's own that it removes; elsewhere a clear refusal that changes nothing.
TEST(CliReg, OnTheSystemRegistryARegFileRoundTrips)
{
    ScratchFolder dir;
    // A null result means the platform has no registry of its own, and the refusals are tested
    // instead. Nothing after this block runs there.
    if (!platform::OpenSystemRegistry(true, nullptr)) {
        ProcessResult r = RunVantrel({"reg", "--system-registry", "query", "HKCU\\Software"});
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.err.find("the system registry cannot be used: this system has no registry of its own"),
                  std::string::npos)
            << r.err;
        const std::string setup = CopyExamples(dir);
        // run and both forms of eval must refuse before they touch the setup; a fallback to the
        // setup's own hive would leave the file that is looked for below.
        for (std::vector<std::string> args : {std::vector<std::string>{"run", "--system-registry", setup},
                                              std::vector<std::string>{"eval", "--system-registry", setup},
                                              std::vector<std::string>{"eval", "--live", "--system-registry", setup}}) {
            ProcessResult run = RunVantrel(args);
            EXPECT_EQ(run.exitCode, 3) << run.out;
            EXPECT_NE(run.err.find("this system has no registry of its own"), std::string::npos) << run.err;
        }
        // Not even the setup's hive is made.
        EXPECT_FALSE(std::filesystem::exists(setup + "/state/registry.db"));
        return;
    }
    // The random number keeps test runs on one machine, or a key left by a killed run, from
    // meeting in the same place.
    const std::string key = "HKEY_CURRENT_USER\\Software\\VantrelTest-" + std::to_string(std::random_device()());
    // The guard declared next calls this lambda when the test ends, so the lambda and the key have
    // to be declared before it.
    auto reg = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"reg", "--system-registry"});
        return RunVantrel(args);
    };
    // The test's key goes whatever the test's end.
    std::shared_ptr<void> removeKey(nullptr, [&](void*) { reg({"delete", key, "/f"}); });
    const std::string file = dir / "in.reg";
    // Covers plain text with letters outside ASCII, a number, a list given as hex data, and the
    // default value of a subkey, written as @.
    WriteText(file, "Windows Registry Editor Version 5.00\r\n\r\n[" + key + "]\r\n"
                    "\"Text\"=\"\xC3\x96l \xC2\xB5m\"\r\n\"Count\"=dword:0000002a\r\n"
                    "\"Items\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n\r\n[" + key + "\\Sub]\r\n@=\"default\"\r\n");
    ProcessResult imported = reg({"import", file});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;

    // It is in the system's registry, as the system's own calls read it.
    std::unique_ptr<platform::Registry> system = platform::OpenSystemRegistry(true, nullptr);
    platform::HKEY root = nullptr;
    std::string sub;
    ASSERT_TRUE(platform::SplitRegistryPath(key, &root, &sub));
    platform::HKEY k = nullptr;
    // Opening the key through the platform's registry interface checks the import without relying
    // on reg query, which could share a mistake with it.
    ASSERT_EQ(platform::kErrorSuccess, system->OpenKeyEx(root, sub, platform::kKeyRead, &k));
    platform::DWORD size = 0;
    // With no buffer passed, the call reports the size needed. The name is given in lower case
    // although it was imported as Text.
    EXPECT_EQ(platform::kErrorSuccess, system->QueryValueEx(k, "text", nullptr, nullptr, &size));
    // Two of the five characters take two bytes each, so the text has 7 bytes and the terminator
    // makes 8.
    EXPECT_EQ(8u, size);  // "Öl µm" in UTF-8 and its terminator
    system->CloseKey(k);

    // With /s the query also descends into Sub; this output is kept and compared again after the
    // round trip.
    ProcessResult q = reg({"query", key, "/s"});
    EXPECT_EQ(q.exitCode, 0) << q.err;
    EXPECT_NE(q.out.find("    Text    REG_SZ    \xC3\x96l \xC2\xB5m\n"), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("    Count    REG_DWORD    0x2a\n"), std::string::npos) << q.out;
    EXPECT_NE(q.out.find("    Items    REG_MULTI_SZ    a\\0b\n"), std::string::npos) << q.out;
    EXPECT_NE(q.out.find(key + "\\Sub\n    (Default)    REG_SZ    default\n"), std::string::npos) << q.out;

    const std::string first = dir / "first.reg", second = dir / "second.reg";
    ASSERT_EQ(reg({"export", key, first}).exitCode, 0);
    ASSERT_EQ(reg({"delete", key, "/f"}).exitCode, 0);
    // Proves that the key is really gone, so that what the second export writes was restored by
    // the import.
    EXPECT_EQ(reg({"query", key}).exitCode, 1);
    ASSERT_EQ(reg({"import", first}).exitCode, 0);
    ASSERT_EQ(reg({"export", key, second}).exitCode, 0);
    EXPECT_EQ(ReadText(first), ReadText(second));
    // Written as a registry editor writes it: text in hex data is UTF-16.
    const std::string utf8 = dir / "utf8.reg";
    // With --utf8 the file's bytes can be searched for plain text. The hex data stays as it was
    // imported, although the text around it is now UTF-8.
    ASSERT_EQ(reg({"export", key, utf8, "--utf8"}).exitCode, 0);
    EXPECT_NE(ReadText(utf8).find("\r\n\"Items\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"), std::string::npos)
        << ReadText(utf8);
    EXPECT_EQ(reg({"query", key, "/s"}).out, q.out);
    // A query only reads: a key it does not find stays missing.
    EXPECT_EQ(reg({"delete", key, "/f"}).exitCode, 0);
    EXPECT_EQ(reg({"query", key}).exitCode, 1);
    // Asked through the interface, not with a second query, since a query that creates the key
    // would hide its own effect.
    EXPECT_EQ(platform::kErrorFileNotFound, system->OpenKeyEx(root, sub, platform::kKeyRead, &k));

    // A dry run on the system registry changes nothing in it: the key of the instrument's control, which
    // the engine creates when missing, is made in the dry run's copy only. (The suite's prefix has no key
    // of the engine's; the test makes the configuration's and removes it.)
    const std::string engineKey = "HKLM\\SOFTWARE\\Brevant";
    // Runs this part just where the key is missing, so a configuration already registered on the
    // machine is neither changed nor deleted.
    if (system->OpenKeyEx(platform::kRootLocalMachine, "SOFTWARE\\Brevant", platform::kKeyRead, &k) ==
        platform::kErrorFileNotFound) {
        // The pointer is null, but a shared_ptr made with a deleter calls it even so. That makes
        // it a guard that removes the key on each way out of the block, failed assertions
        // included.
        std::shared_ptr<void> removeEngineKey(nullptr, [&](void*) { reg({"delete", engineKey, "/f"}); });
        // Comes before the key is added: with no configuration named in the registry, eval has to
        // stop with exit code 3, although a setup folder is given.
        ProcessResult none = RunVantrel({"eval", "--system-registry", ExamplesFolder()});
        EXPECT_EQ(none.exitCode, 3);
        EXPECT_NE(none.err.find("the system registry names no configuration file"), std::string::npos) << none.err;
        const std::string setup = CopyExamples(dir);
        ASSERT_EQ(reg({"add", engineKey, "/v", "VTL configuration file", "/d", setup + "/configuration.xml"}).exitCode, 0);
        ProcessResult e = RunVantrel({"eval", "--system-registry", setup});
        // The readiness line shows that the dry run got as far as a verdict; without it, the
        // missing key checked next would prove nothing.
        EXPECT_NE(e.out.find("readiness: "), std::string::npos) << e.out << e.err;
        EXPECT_EQ(platform::kErrorFileNotFound, system->OpenKeyEx(platform::kRootLocalMachine,
                                                                  "SOFTWARE\\Brevant\\InstrumentControl",
                                                                  platform::kKeyRead, &k));
    }
}

// The engine and the reg commands are separate processes that meet in the setup's hive, so this
// shows that the engine picks up a change made by another program.
TEST(CliReg, AChangeMadeWhileTheEngineRunsIsSeenAtTheNextPass)
{
    ScratchFolder dir;
    const std::string setup = CopyExamples(dir);
    VantrelProcess run({"run", setup});
    size_t at = 0;
    // Each wait moves the position past its match. The last wait looks for this same READY line,
    // and with a fresh position it would find this one and pass at once.
    ASSERT_TRUE(run.WaitForOutput("state     READY  LED 0 (off)", at)) << run.Out() << run.Err();
    const std::string key = "HKLM\\SOFTWARE\\Brevant\\InstrumentControl";
    EXPECT_EQ(RunVantrel({"reg", "--setup", setup, "add", key, "/v", "Service Override", "/t", "REG_DWORD", "/d", "1"})
                  .exitCode,
              0);
    // The override takes the system out of READY and the line names the item responsible. Waiting
    // for it before the delete keeps the change from being undone before the engine has seen it.
    ASSERT_TRUE(run.WaitForOutput("NOT_READY  LED 8 (LED_SYSTEM_FAIL)  tInstrumentCommunication", at)) << run.Out();
    EXPECT_EQ(RunVantrel({"reg", "--setup", setup, "delete", key, "/v", "Service Override", "/f"}).exitCode, 0);
    ASSERT_TRUE(run.WaitForOutput("state     READY  LED 0 (off)", at)) << run.Out();
    run.Stop();
    EXPECT_EQ(run.Wait(), 0);
}

}  // namespace
}  // namespace testing
}  // namespace VTL
