/*
 * Checks the alarm log by the bytes it leaves behind. The fixture points C: at a scratch folder
 * and supplies a private registry and a simulated clock; a case then changes registry values, host
 * texts or faults, writes an alarm, and compares the whole file and the captured trace. Two cases
 * reach the writer through CMSHealth::Evaluate instead of calling it directly. The multi-process
 * cases start this test program again, selecting a disabled test by name and passing its settings
 * in environment variables; parent and children meet in the alarm file and the lock directory.
 */
#include "health/alarm_log.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "health/alarm_log_testing.h"
#include "health/ms_health.h"
#include "model/diagnostic_item.h"
#include "manager/owners.h"
#include "vantrel/diagnostics_manager.h"
#include "registry_store/hive.h"
#include "platform/testing/child_process.h"
#include "platform/overlay_env.h"
#include "platform/env.h"

namespace VTL {
namespace {

using testing::FileText;
using testing::kAlarmKey;
using testing::kInstrumentKey;
using testing::MachineValue;
using testing::SetMachineValue;

const char kId[] = "tSourcePressure";
const char kFolderTrace[] = "CMSHealth::Can't create Telvo alarm directory.";

// Takes the fields as UTC and counts from the epoch without consulting the process time zone, so a
// case can switch zones and still name the same moment.
std::time_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    using namespace boost::posix_time;
    const ptime t(boost::gregorian::date(static_cast<unsigned short>(year), static_cast<unsigned short>(month),
                                         static_cast<unsigned short>(day)),
                  time_duration(hour, minute, second));
    return static_cast<std::time_t>(to_time_t(t));
}

// Starts each case with an ORVEN-K7, serial number 1234, an existing Log folder and the clock at
// 14:15 UTC, which the expected lines below rely on.
class AlarmLogTest : public testing::InstrumentPcFixture {
protected:
    // Removes the alarm file (or the folder a case put in its place).
    void RemoveAlarmFile()
    {
        // The error_code overload does not throw, so a failed removal does not end the test here.
        std::error_code ignored;
        std::filesystem::remove(m_file, ignored);
    }
    void SetUp() override
    {
        // Has to come first: it creates the scratch drive and installs the registry that the
        // settings below are written to.
        InstrumentPcFixture::SetUp();
        // Of the three texts only the first reaches the alarm line; "Check the gas" appears in no
        // expected line.
        m_host.SetText("English", kId, {"Source pressure out of range", "Check the gas", ""});
        m_host.SetText("Deutsch", kId, {"Quelldruck", "", ""});
        m_host.SetLanguage("Deutsch");  // the line always carries the English message
        m_host.SetTargetEntry("Instrument:Serial Number", "1234");
        SetMachineValue(kInstrumentKey, "InstrumentType", "ORVEN-K7");
        ASSERT_TRUE(std::filesystem::create_directory((m_drive + "/Log")));
        // Written with backslashes and the mapped drive letter, while m_file names the same file
        // by its real path, so the cases also cover the path translation.
        SetMachineValue(kAlarmKey, "AlarmLogFile", "C:\\Log\\alarm.txt");
        m_file = m_drive + "/Log/alarm.txt";
        m_simulated.SetNow(Utc(2012, 3, 3, 14, 15, 0));
    }

    void Write(const std::string& type = "Warning")
    {
        WriteTelvoAlarm(kId, type, GetTrevoltEnglishTranslator());
    }

    // The line as the service must read it.
    static std::string Line(const std::string& stamp, const std::string& rest)
    {
        // CR LF stands in front and nothing follows the message, so a file of two lines is simply
        // two of these strings joined. The computer name comes from the installed Env, the one the
        // code under test runs with.
        return "\r\n" + stamp + " (" + platform::GetEnv().ComputerName() + ") " + rest;
    }

    std::string m_file;
};

// The zones are POSIX strings, where the sign is the opposite of the ISO offset: "IST-5:30" is
// +05:30, so 14:15 UTC becomes 19:45. The half-hour zone with summer time gives 12:00 - 2:30 =
// 09:30 in July, and in January 03:04:05 - 3:30 falls on the previous day, 23:34:05.
TEST_F(AlarmLogTest, TimeStampCarriesTheExactUtcOffset)
{
    struct Case {
        const char* zone;
        std::time_t now;
        const char* stamp;
    };
    // In March 01:59:59 is followed by 03:00:00. In October the hour from 02:00 occurs twice, and
    // only the offset, +02:00 and then +01:00, tells the two apart.
    const char* const europe = "CET-1CEST,M3.5.0,M10.5.0/3";  // summer time from 01:00 UTC, 25 March 2012
    const Case cases[] = {
        {"EST5", Utc(2012, 3, 3, 14, 15, 0), "2012-03-03T09:15:00-05:00"},
        {"UTC0", Utc(2012, 3, 3, 14, 15, 0), "2012-03-03T14:15:00+00:00"},
        {"IST-5:30", Utc(2012, 3, 3, 14, 15, 0), "2012-03-03T19:45:00+05:30"},
        {europe, Utc(2012, 3, 25, 0, 59, 59), "2012-03-25T01:59:59+01:00"},
        {europe, Utc(2012, 3, 25, 1, 0, 0), "2012-03-25T03:00:00+02:00"},
        {europe, Utc(2012, 10, 28, 0, 59, 59), "2012-10-28T02:59:59+02:00"},
        {europe, Utc(2012, 10, 28, 1, 0, 0), "2012-10-28T02:00:00+01:00"},
        {"NST3:30NDT,M3.2.0,M11.1.0", Utc(2012, 7, 1, 12, 0, 0), "2012-07-01T09:30:00-02:30"},
        {"NST3:30NDT,M3.2.0,M11.1.0", Utc(2012, 1, 2, 3, 4, 5), "2012-01-01T23:34:05-03:30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.stamp);
        // The writer appends and the whole file is compared, so the line of the previous zone must
        // go first.
        RemoveAlarmFile();
        // Lives for one turn of the loop, so no zone carries over into the next case.
        platform::ScopedOverlay zone{platform::SystemEnvSettings().WithTimeZone(c.zone)};
        m_simulated.SetNow(c.now);
        Write();
        EXPECT_EQ(FileText(m_file),
                  Line(c.stamp, "(ORVEN-K7#1234) [Warning] [Service] Source pressure out of range"));
    }
    EXPECT_TRUE(TakeTrace().empty());
}

TEST_F(AlarmLogTest, LineFieldsAndCrLfBeforeEveryLine)
{
    platform::ScopedOverlay zone{platform::SystemEnvSettings().WithTimeZone("EST5")};
    const std::string stamp = "2012-03-03T09:15:00-05:00";
    // This line stays in the file while the settings change, so the comparison below also shows
    // that the second write appends and leaves the first line as it was.
    Write();
    // A message of several lines becomes one; a data-system installation names the data system; no serial
    // number leaves the model and the '#'.
    m_host.SetText("English", kId, {"Line one\nLine two\n", "", ""});
    // From here the data system name takes the place of the computer name, so the second expected
    // line is spelled out instead of built by Line().
    m_host.SetFerrant(true, "CDS-LAB");
    m_host.RemoveTargetEntry("Instrument:Serial Number");
    Write("Critical");
    // Each line feed of the message turns into '-', the last one too: "Line one\nLine two\n" gives
    // "Line one-Line two-".
    EXPECT_EQ(FileText(m_file),
              Line(stamp, "(ORVEN-K7#1234) [Warning] [Service] Source pressure out of range") + "\r\n" + stamp +
                  " (CDS-LAB) (ORVEN-K7#) [Critical] [Service] Line one-Line two-");

    // No text for the id: an empty message, the line still written.
    RemoveAlarmFile();
    m_host.SetFerrant(false, "");
    WriteTelvoAlarm("tNoSuchText", "Warning", GetTrevoltEnglishTranslator());
    // The serial number is still missing, hence "#)", and the space after [Service] remains
    // although no message follows it.
    EXPECT_EQ(FileText(m_file), Line(stamp, "(ORVEN-K7#) [Warning] [Service] "));
}

// The type is matched without regard to case but reported in one fixed spelling, so "orven-k9"
// gives "ORVEN-K9". A type that is not in the list, such as "ORVEN-K8", gives "Unknown" and not
// the nearest model.
TEST_F(AlarmLogTest, ModelCodeFromTheInstrumentType)
{
    const std::map<std::string, std::string> cases = {
        {"orven-k9", "ORVEN-K9"}, {"ORVEN-K7", "ORVEN-K7"}, {"PALIX-M1", "PALIX-M1"}, {"palix-m3", "PALIX-M3"},
        {"Palix-G5", "PALIX-G5"}, {"r5510", "R5510"},       {"ORVEN-K8", "Unknown"},  {"", "Unknown"},
    };
    for (const auto& c : cases) {
        SetMachineValue(kInstrumentKey, "InstrumentType", c.first);
        // Without the reset a type remembered from the previous turn could answer for this one.
        ResetInstrumentTypeCaches();
        EXPECT_EQ(TelvoAlarmModelCode(), c.second) << c.first;
    }
    // Only the value goes; the key can still be opened, so the result is "Unknown" and not the
    // exception for a key that cannot be opened.
    testing::DeleteMachineValue(kInstrumentKey, "InstrumentType");
    ResetInstrumentTypeCaches();
    EXPECT_EQ(TelvoAlarmModelCode(), "Unknown");
}

TEST_F(AlarmLogTest, MissingPathValueGetsTheDefaultWrittenBack)
{
    testing::DeleteMachineValue(kAlarmKey, "AlarmLogFile");
    const std::string folder = m_drive + "/Program Files/Strova Instruments";
    // The two upper folders are made by hand because the writer creates no more than the last one,
    // here Log.
    ASSERT_TRUE(std::filesystem::create_directory((m_drive + "/Program Files")));
    ASSERT_TRUE(std::filesystem::create_directory(folder));

    Write();
    EXPECT_EQ(MachineValue(kAlarmKey, "AlarmLogFile"), "C:/Program Files/Strova Instruments/Log/alarm.txt");
    const std::string text = FileText(folder + "/Log/alarm.txt");
    EXPECT_NE(text.find("[Service] Source pressure out of range"), std::string::npos) << text;

    // A missing key is created with the value.
    m_hive->DeleteKeyTree(platform::kRootLocalMachine, "Software\\Strova");
    Write();
    EXPECT_EQ(MachineValue(kAlarmKey, "AlarmLogFile"), "C:/Program Files/Strova Instruments/Log/alarm.txt");
    // The deleted tree holds the alarm path but not the instrument type, which lives under another
    // key. The model therefore stays the same, the time stamp has a fixed width, and the second
    // line is exactly as long as the first.
    EXPECT_EQ(FileText(folder + "/Log/alarm.txt").size(), 2 * text.size());
}

TEST_F(AlarmLogTest, OnlyTheLastFolderIsCreated)
{
    // SetUp made C:/Log, so only Telvo is missing here; in the next path both Missing and Telvo
    // are.
    SetMachineValue(kAlarmKey, "AlarmLogFile", "C:/Log/Telvo/alarm.txt");
    Write();
    EXPECT_NE(FileText(m_drive + "/Log/Telvo/alarm.txt"), "<no file>");
    EXPECT_TRUE(TakeTrace().empty());

    SetMachineValue(kAlarmKey, "AlarmLogFile", "C:/Missing/Telvo/alarm.txt");
    Write();
    EXPECT_FALSE(std::filesystem::exists(m_drive + "/Missing")) << "a folder above the last was created";
    EXPECT_EQ(TakeTrace(), std::vector<std::string>{kFolderTrace});

    // The folder is what precedes the file name at the end, even when that name also appears earlier.
    SetMachineValue(kAlarmKey, "AlarmLogFile", "C:/alarm.txt/alarm.txt");
    // Cutting the path at the first "alarm.txt" would give C:/ as the folder, and the folder that
    // is really needed would not be made.
    Write();
    EXPECT_NE(FileText(m_drive + "/alarm.txt/alarm.txt"), "<no file>");
    EXPECT_TRUE(TakeTrace().empty());
}

// Each turn restores a working setup, breaks one thing through arrange, writes, and expects no
// file and exactly one trace line.
TEST_F(AlarmLogTest, EveryFailureWritesNoLineAndTracesItsText)
{
    const std::string prefix = "CMSHealth::Exception occurred creating Telvo alarm file";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        // The full trace line, or empty when only its start is checked: the prefix, a colon and a
        // space, with the reason left open.
        std::string trace;
    };
    const Case cases[] = {
        {"mutex not created", [&] { UseLockDirectory(m_dir + "/no/such/dir"); },
         prefix + ": AutoLock could not lock object in given time"},
        {"mutex timed out", [&] { m_envFaults->TimeOutMutexes(); },
         prefix + ": AutoLock could not lock object in given time"},
        {"alarm key not opened", [&] { m_faults.FailNextOpens(5); }, prefix + ": Failed to open registry key"},
        {"default not stored",
         [&] {
             // The value must be gone before the fault is armed, so that the failing write is the
             // one that stores the default path.
             testing::DeleteMachineValue(kAlarmKey, "AlarmLogFile");
             m_faults.FailNextWrites(1);
         },
         prefix + ": Failed to write default value to registry"},
        {"instrument type key not opened", [&] { m_faults.FailInstrumentKey(true); },
         prefix + ": Failed to open registry key"},
        {"file not writable", [&] { ASSERT_TRUE(std::filesystem::create_directory(m_file)); }, prefix + "."},
        {"line not appended", [&] { m_envFaults->FailCall(platform::FaultEnv::kAppend); }, prefix + "."},
        {"drive not mapped", [&] { SetMachineValue(kAlarmKey, "AlarmLogFile", "Q:/Log/alarm.txt"); }, kFolderTrace},
        {"folder not made", [&] {
             // A single missing folder could be created, so this case needs the fault; the last
             // case fails without one because two levels are missing.
             SetMachineValue(kAlarmKey, "AlarmLogFile", "C:/Missing/alarm.txt");
             m_envFaults->FailCall(platform::FaultEnv::kMakeDirectory);
         },
         kFolderTrace},
        {"no target registry", [&] { SetTargetRegistryClient(nullptr); }, ""},
        {"folder missing", [&] { SetMachineValue(kAlarmKey, "AlarmLogFile", "C:/Missing/Log/alarm.txt"); },
         kFolderTrace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restoring comes before arranging: one case leaves the process without a target registry
        // client, and others leave faults armed that would also hit the registry write below.
        m_host.Install();
        UseLockDirectory(m_dir + "/locks");
        m_faults.ClearFaults();
        m_envFaults->ClearFaults();
        m_faults.FailInstrumentKey(false);
        // A remembered instrument type would spare the writer the key open that one case makes
        // fail.
        ResetInstrumentTypeCaches();
        SetMachineValue(kAlarmKey, "AlarmLogFile", "C:/Log/alarm.txt");
        RemoveAlarmFile();
        // Drops whatever the preparation traced, so that the count below covers the write alone.
        TakeTrace();
        c.arrange();
        Write();
        std::vector<std::string> trace = TakeTrace();
        EXPECT_EQ(FileText(m_file), "<no file>");
        // Must be fatal, since the first element is read next.
        ASSERT_EQ(trace.size(), 1u);
        if (!c.trace.empty()) EXPECT_EQ(trace[0], c.trace);
        else EXPECT_EQ(trace[0].rfind(prefix + ": ", 0), 0u) << trace[0];
    }

    // Below global level 2 the failures are silent.
    m_host.Install();
    // The second argument is the global level. The first is raised to 3 to show that it does not
    // bring the trace back.
    m_host.SetTraceLevels(3, 1);
    UseLockDirectory(m_dir + "/no/such/dir");
    Write();
    EXPECT_TRUE(TakeTrace().empty());
}

TEST_F(AlarmLogTest, FailingItemWithTheTelvoAlarmWritesOneLinePerFailure)
{
    platform::ScopedOverlay zone{platform::SystemEnvSettings().WithTimeZone("UTC0")};
    DiagnosticsManager manager;
    CMSHealth health(HealthOwnerOf(&manager));
    health.AddItem(boost::make_shared<DiagnosticItem>(ItemOwnerOf(&manager), kId, "", false, false, 0u, SL_NONE, SL_NONE, true,
                                                      "Source", true, "Critical", false, "", true));
    // One health pass: clear the current failure, store the result of item 1, then evaluate, which
    // is where the alarm is raised.
    auto pass = [&](bool result) {
        health.ResetCurrentFailure();
        health.UpdateItem(1, result);
        bool changed = false;
        health.Evaluate(changed);
    };
    pass(false);
    pass(false);  // the same failure: reported once
    const std::string line =
        Line("2012-03-03T14:15:00+00:00", "(ORVEN-K7#1234) [Critical] [Service] Source pressure out of range");
    EXPECT_EQ(FileText(m_file), line);
    // A passing result ends the failure, so the next failing pass counts as a new one and writes
    // again.
    pass(true);
    pass(false);
    // The simulated clock has not moved, so both lines are the same bytes.
    EXPECT_EQ(FileText(m_file), line + line);
}

// Observers that throw cost the alarm log nothing: the line is written after them.
TEST_F(AlarmLogTest, ObserversThatThrowDoNotCostTheLine)
{
    platform::ScopedOverlay zone{platform::SystemEnvSettings().WithTimeZone("UTC0")};
    DiagnosticsManager manager;
    manager.AddLogObserver([](bool, std::string, std::string, bool) { throw std::runtime_error("log observer"); });
    manager.AddTelvoAlarmObserver([](std::string) { throw std::runtime_error("alarm observer"); });
    CMSHealth health(HealthOwnerOf(&manager));
    health.AddItem(boost::make_shared<DiagnosticItem>(ItemOwnerOf(&manager), kId, "", false, false, 0u, SL_NONE, SL_NONE, true,
                                                      "Source", true, "Critical", false, "", true));
    health.ResetCurrentFailure();
    health.UpdateItem(1, false);
    bool changed = false;
    // Neither exception may reach the caller of Evaluate, and neither may keep the line from the
    // file.
    EXPECT_NO_THROW(health.Evaluate(changed));
    EXPECT_EQ(FileText(m_file),
              Line("2012-03-03T14:15:00+00:00", "(ORVEN-K7#1234) [Critical] [Service] Source pressure out of range"));
}

// A writer process of the multi-process tests: writes VANTREL_TEST_LINES lines with alarm type
// VANTREL_TEST_WRITER and the messages "line 0".., to the file VANTREL_TEST_FILE.
TEST(AlarmLogChild, DISABLED_Writer)
{
    const std::string file = VTL::testing::EnvOr("VANTREL_TEST_FILE");
    if (file.empty()) GTEST_SKIP();
    // Private to this process and without an instrument type, so the lines carry the model
    // "Unknown". Declared before the overlay that refers to it, so it is destroyed after it.
    auto hive = platform::CreateMemoryHive();
    platform::ScopedOverlay registry{
        platform::SystemEnvSettings().WithRegistry(*hive).WithLockDirectory(VTL::testing::EnvOr("VANTREL_TEST_LOCK_DIR"))};
    standalone::StandaloneHost host;
    host.Install();
    // Global level 2 makes failures visible in the trace; the check at the end then turns a lost
    // line into a failing exit code.
    host.SetTraceLevels(0, 2);
    host.SetTargetEntry("Instrument:Serial Number", "1234");
    SetMachineValue(kAlarmKey, "AlarmLogFile", file);
    const int lines = std::atoi(VTL::testing::EnvOr("VANTREL_TEST_LINES", "0").c_str());
    const std::string writer = VTL::testing::EnvOr("VANTREL_TEST_WRITER");
    for (int i = 0; i < lines; ++i) {
        const std::string id = "t" + std::to_string(i);
        host.SetText("English", id, {"line " + std::to_string(i), "", ""});
    }
    // Signalled only once all texts are stored, so what remains after it is the writing itself.
    VTL::testing::SignalReady();
    for (int i = 0; i < lines; ++i) WriteTelvoAlarm("t" + std::to_string(i), writer, GetTrevoltEnglishTranslator());
    EXPECT_TRUE(host.TraceLines().empty());
}

// Holds the alarm log's mutex until killed.
TEST(AlarmLogChild, DISABLED_HoldMutex)
{
    const std::string dir = VTL::testing::EnvOr("VANTREL_TEST_LOCK_DIR");
    if (dir.empty()) GTEST_SKIP();
    platform::ScopedOverlay locks{platform::SystemEnvSettings().WithLockDirectory(dir)};
    // Same name and same lock directory as the writers use, so it is the very mutex they wait for.
    const std::unique_ptr<platform::NamedMutex> mutex = platform::GetEnv().OpenNamedMutex(kTelvoAlarmMutexName);
    // Leaves before signalling ready, so the parent's wait for readiness fails instead of the test
    // going on with a mutex nobody holds.
    if (!mutex->Lock(5000)) std::_Exit(3);
    VTL::testing::SignalReady();
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The parent's side: starts the children, waits for them and checks the file they share.
class AlarmLogProcessesTest : public testing::InstrumentPcFixture {
protected:
    // Starts `count` writers of `lines` lines each; each is ready once set up, just before its first line.
    std::vector<std::unique_ptr<VTL::testing::ChildProcess>> StartWriters(int count, int lines)
    {
        std::vector<std::unique_ptr<VTL::testing::ChildProcess>> writers;
        for (int w = 0; w < count; ++w) {
            writers.push_back(VTL::testing::ChildProcess::StartTest(
                "AlarmLogChild.DISABLED_Writer", {{"VANTREL_TEST_FILE", File()},
                                                  {"VANTREL_TEST_LOCK_DIR", m_dir + "/locks"},
                                                  {"VANTREL_TEST_LINES", std::to_string(lines)},
                                                  {"VANTREL_TEST_WRITER", "W" + std::to_string(w)}}));
            // Not a fatal assertion, because those can only be used in functions that return void.
            EXPECT_TRUE(writers.back()->Started());
        }
        return writers;
    }

    // Every line of the file whole: CR LF, a time stamp, then exactly one of the expected lines, each once.
    void ExpectAllLinesWhole(int writers, int lines)
    {
        // A multiset keeps duplicates, so a line written twice in place of a lost one shows up
        // even though the total is right.
        std::multiset<std::string> expected;
        for (int w = 0; w < writers; ++w)
            for (int i = 0; i < lines; ++i)
                expected.insert(" (" + platform::GetEnv().ComputerName() + ") (Unknown#1234) [W" + std::to_string(w) +
                                "] [Service] line " + std::to_string(i));
        const std::string text = FileText(File());
        std::multiset<std::string> found;
        std::string::size_type pos = 0;
        int count = 0;
        // At the top of each turn pos stands on the CR LF that opens a line. The search for the
        // next one starts two bytes further on to skip it, and the last line, which has no CR LF
        // after it, ends with the text.
        while (pos < text.size()) {
            ASSERT_EQ(text.compare(pos, 2, "\r\n"), 0) << "at byte " << pos;
            std::string::size_type next = text.find("\r\n", pos + 2);
            if (next == std::string::npos) next = text.size();
            const std::string line = text.substr(pos + 2, next - pos - 2);
            // A time stamp such as "2012-03-03T09:15:00-05:00" takes 25 characters. A shorter line
            // would make the index and the substr below run past its end.
            ASSERT_GT(line.size(), 25u) << line;
            EXPECT_EQ(line[10], 'T') << line;
            // The stamp is cut off because the writers run on the real clock and their times
            // cannot be predicted.
            found.insert(line.substr(25));
            ++count;
            pos = next;
        }
        EXPECT_EQ(count, writers * lines);
        EXPECT_TRUE(found == expected);
    }

    // Lies outside the scratch C: drive and is passed as a real path, since the children map no
    // drives.
    std::string File() const { return m_dir + "/alarm.txt"; }
};

// Expects 4 * 40 = 160 lines. An exit code of 0 also means that the writer traced no failure.
TEST_F(AlarmLogProcessesTest, ConcurrentWritersAppendWholeLinesWithAnExactCount)
{
    const int writers = 4, lines = 40;
    auto children = StartWriters(writers, lines);
    for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
    ExpectAllLinesWhole(writers, lines);
}

TEST_F(AlarmLogProcessesTest, WriterKilledWhileHoldingTheMutexDoesNotBlockTheOthers)
{
    auto holder = VTL::testing::ChildProcess::StartTest("AlarmLogChild.DISABLED_HoldMutex",
                                               {{"VANTREL_TEST_LOCK_DIR", m_dir + "/locks"}});
    ASSERT_TRUE(holder->Started());
    // The mutex must be held before any writer starts; otherwise the writers could finish without
    // ever meeting it.
    ASSERT_TRUE(holder->AwaitReady());
    const int writers = 3, lines = 10;
    auto children = StartWriters(writers, lines);
    // Ready means set up, not finished: with the mutex held no writer can have appended a line
    // yet.
    for (auto& child : children) ASSERT_TRUE(child->AwaitReady());
    holder->Kill();  // the writers are waiting for the mutex now, or about to
    EXPECT_EQ(holder->Wait(), -1);
    // A writer that gave up waiting for the mutex would have traced it and ended with another
    // code.
    for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
    ExpectAllLinesWhole(writers, lines);
}

}  // namespace
}  // namespace VTL
