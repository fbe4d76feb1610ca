/*
 * Runs FileCheck::Apply on method files kept in memory and checks its answer, the lines it traces
 * and the number of file reads it needed. A test stores a file's path in the registry under the
 * analysis type "Quant", builds a check and applies it, often several times, because a check
 * remembers what it saw between calls. File times, record dates and the clock all derive from
 * kNow, so ages do not depend on the day the tests run.
 */
#include "checks/file_check.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "checks/registry_edit.h"
#include "checks/testing/host_fixture.h"
#include "model/tests.h"
#include "registry_store/hive.h"
#include "platform/fault/counting_env.h"
#include "platform/fault/fault_env.h"
#include "platform/memory/memory_env.h"
#include "platform/overlay_env.h"
#include "platform/fault/fault_registry.h"
#include "platform/env.h"
#include "common/path.h"
#include "platform/registry.h"

namespace VTL {
namespace {

const std::time_t kNow = 1700000000;  // 2023-11-14 22:13:20 UTC
const long kDay = 86400;

class FileCheckTest : public testing::HostFixture {
protected:
    FileCheckTest()
        : hive(platform::CreateMemoryHive()),
          faults(*hive),
          memory(MemorySettings(faults)),
          clock(memory.SimClock()),
          counting(memory),
          installed(counting)
    {
        // The body runs once all members are built, so `dir`, declared last, is set and the
        // registry write meets the installed environment. SetMethod builds the same "Quant" into
        // its value names.
        memory.MakeDirectories(dir);
        SetAnalysis("Quant");
    }
    // Files in memory, the registry behind faults, UTC, the clock at kNow.
    static platform::MemoryEnv::Settings MemorySettings(platform::Registry& registry)
    {
        // Called while the members are still being built, hence static. The settings keep a
        // pointer to the registry, so `faults` must outlive `memory`.
        platform::MemoryEnv::Settings s;
        s.registry = &registry;
        s.now = kNow;
        return s;
    }

    void SetValue(const std::string& name, const std::string& value)
    {
        CRegistryEdit edit;
        // The key has no role number, so it is the one the reader opens while the light security
        // scheme is off. A failed ASSERT leaves this helper, not the test.
        ASSERT_TRUE(edit.Open(platform::kRootLocalMachine, "Software\\Brevant\\Trevolt\\Configuration", 0x2001F));
        ASSERT_TRUE(edit.WriteValue(name, value.c_str()));
    }
    void SetAnalysis(const std::string& type) { SetValue("Type of analysis", type); }
    void SetMethod(const std::string& method, const std::string& path)
    {
        SetValue("Type of analysis:Quant:" + method, path);
    }

    // Writes a file whose modification time is `mtimeDaysAgo` days (plus `ns` nanoseconds) before now.
    std::string WriteFile(const std::string& name, const std::string& contents, long mtimeDaysAgo = 1, long ns = 0)
    {
        // Goes straight to `memory`, past the read counter and any fault environment on top. The
        // time is set after the contents so that it is the one that stays. ASSERT would need a
        // void function, hence EXPECT.
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(memory.WriteFile(path, contents));
        EXPECT_TRUE(memory.SetModified(path, kNow - mtimeDaysAgo * kDay, ns));
        return path;
    }

    // "MM/DD/YY" and "HH:MM" of a moment `days` days before now (UTC is local time here).
    static std::tm Moment(long days)
    {
        std::tm tm{};
        platform::GetEnv().UtcTime(kNow - days * kDay, tm);
        return tm;
    }
    static std::string Date(long days)
    {
        const std::tm tm = Moment(days);
        char buf[32];
        // tm_mon counts from 0 and tm_year from 1900: 40 days before kNow is 5 October 2023,
        // tm_mon 9 and tm_year 123, printed as "10/05/23".
        std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
        return buf;
    }
    static std::string Time(long days)
    {
        const std::tm tm = Moment(days);
        char buf[32];
        // Whole-day offsets give "22:13" each time. The dropped seconds make a record dated n days
        // back n days and 20 seconds old at kNow.
        std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_hour, tm.tm_min);
        return buf;
    }
    static std::string Calibration(long days)
    {
        // The time has to come before the date: the reader finishes at a date line once it has
        // seen a time.
        return "[Calibration]\nMass=1\n[DateTime]\nTime=" + Time(days) + "\nDate=" + Date(days) + "\n";
    }
    // A sample-tune section; no days: no section.
    static std::string TuneSection(const std::string& marker, std::optional<long> days)
    {
        if (!days) return "";
        // The 1 lets the reader go on to the time and date; a 0 would end the read there with an
        // empty record.
        return marker + "\nSourceAutoTuned,1\nSourceTuneTime," + Time(*days) + "\nSourceTuneDate," + Date(*days) +
               "\nEndOf" + marker + "\n";
    }
    static std::string ResolutionSection(const std::string& marker, long days)
    {
        return marker + "\nInstrumentTuneTime," + Time(days) + "\nInstrumentTuneDate," + Date(days) + "\nEndOf" +
               marker + "\n";
    }

    // The default test passes up to an age of 30 days, so 10 and 40 days serve below as young and
    // old. A null `test` leaves the check without one.
    boost::shared_ptr<FileCheck> Check(const std::string& type, const std::string& option, bool expiry,
                                       TestPtr test = boost::make_shared<NumericTest>(30.0, TEST_LE))
    {
        auto check = boost::make_shared<FileCheck>(type, option, expiry);
        if (test) check->SetTest(test);
        return check;
    }

    // Members are built in this order and lean on earlier ones: `faults` wraps `hive`, `memory`
    // points at `faults`, `clock` refers into `memory`, `counting` wraps `memory`, and `installed`
    // puts `counting` in place. Destruction runs backwards, so the environment is taken out before
    // its parts go.
    std::unique_ptr<platform::Registry> hive;
    platform::FaultRegistry faults;
    platform::MemoryEnv memory;
    platform::SimulatedClock& clock;
    platform::CountingEnv counting;
    platform::ScopedEnv installed;
    const std::string dir = "/data/file_check";
};

// The calibration is one day old and would pass, so the failures come from the missing test and
// the type names. A type must match exactly, case included; an unknown one fails without a trace
// line.
TEST_F(FileCheckTest, WithoutATestOrWithAnUnknownTypeItFails)
{
    SetMethod("Calibration Method", WriteFile("a.cal", Calibration(1)));
    EXPECT_FALSE(Check("INSTRUMENT_CALIBRATION", "", true, nullptr)->Apply());
    EXPECT_EQ(std::vector<std::string>{"No test assoiciated with this file check INSTRUMENT_CALIBRATION"}, Lines());
    host.ClearTraceLines();
    EXPECT_FALSE(Check("instrument_calibration", "", true)->Apply());
    EXPECT_FALSE(Check("CALIBRATION", "", true)->Apply());
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(0, counting.Reads());
}

// The calibration is 400 days old against a limit of 30, so a check that read it would fail. The
// empty type of analysis ends the check earlier, with success.
TEST_F(FileCheckTest, WithoutATypeOfAnalysisEveryCheckPassesUnread)
{
    SetAnalysis("");
    SetMethod("Calibration Method", WriteFile("old.cal", Calibration(400)));
    for (const char* type : {"INSTRUMENT_CALIBRATION", "SAMPLE_TUNE", "INSTRUMENT_RESOLUTION"}) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(Check(type, "Pos", true)->Apply());
    }
    EXPECT_EQ(0, counting.Reads());
}

TEST_F(FileCheckTest, Calibration)
{
    struct Case {
        const char* name;
        const char* file;
        std::string contents;
        bool expiry;
        TestPtr test;
        bool expected;
    };
    const TestPtr le30 = boost::make_shared<NumericTest>(30.0, TEST_LE);
    // Without a section the record stays empty and the check passes, while a date without a time
    // leaves the partial "01/01/01::" and fails even with expiry off. "Tuned,0" ends the read as
    // not auto-tuned before the old date is reached. For the bit tests, 10 is binary 1010 with bit
    // 1 set, and 12 is 1100 with bit 0 clear.
    const Case cases[] = {
        {"10 days old", "a.cal", Calibration(10), true, le30, true},
        {"40 days old", "b.cal", Calibration(40), true, le30, false},
        {"40 days old, expiry not checked", "c.cal", Calibration(40), false, le30, true},
        {"capital extension", "d.CAL", Calibration(40), true, le30, false},
        {"no [DateTime] section", "e.cal", "[Calibration]\nDate=01/01/01\n", true, le30, true},
        {"not auto-tuned", "f.cal", "[DateTime]\nTuned,0\nDate=01/01/01\n", true, le30, true},
        {"a date without a time: no usable record", "g.cal", "[DateTime]\nDate=01/01/01\n", false, le30, false},
        {"a record with no point in time fails the test", "h.cal", "[DateTime]\nTime=now\nDate=today\n", true, le30,
         false},
        {"... and passes unjudged", "i.cal", "[DateTime]\nTime=now\nDate=today\n", false, le30, true},
        {"a string test answers true for any age", "j.cal", Calibration(400), true,
         boost::make_shared<StringTest>("x", TEST_EQ), true},
        {"an existence test too", "k.cal", Calibration(400), true, boost::make_shared<ExistanceTest>(), true},
        {"a bit test sees the days", "l.cal", Calibration(10), true, boost::make_shared<BitTest>(1, 1, TEST_EQ), true},
        {"a bit test sees the days", "m.cal", Calibration(12), true, boost::make_shared<BitTest>(0, 1, TEST_EQ), false},
        // 3 days ahead less the record's lost seconds: -2.9998 days, truncated toward zero.
        {"a future record has a negative age", "n.cal", Calibration(-3), true,
         boost::make_shared<NumericTest>(-2.0, TEST_EQ), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMethod("Calibration Method", WriteFile(c.file, c.contents));
        EXPECT_EQ(c.expected, Check("INSTRUMENT_CALIBRATION", "", c.expiry, c.test)->Apply());
        // A judged record is traced with its file, its age and the test's answer.
        for (const std::string& line : Lines())
            EXPECT_EQ(0u, line.rfind("Record for file check INSTRUMENT_CALIBRATION in " + dir + "/" + c.file + " is ", 0))
                << line;
        host.ClearTraceLines();
    }
    // The loop above accepts a case that traces nothing, so from here on exactly one line and its
    // wording are required. 40 days and 20 seconds are reported as 40 days.
    SetMethod("Calibration Method", WriteFile("o.cal", Calibration(40)));
    EXPECT_FALSE(Check("INSTRUMENT_CALIBRATION", "", true, le30)->Apply());
    ASSERT_EQ(1u, Lines().size());
    EXPECT_NE(std::string::npos, Lines()[0].find(" , 40 days old, test: Numeric:Value <= 30, state: Error")) << Lines()[0];
    host.ClearTraceLines();
    SetMethod("Calibration Method", WriteFile("p.cal", "[DateTime]\nTime=now\nDate=today\n"));
    EXPECT_FALSE(Check("INSTRUMENT_CALIBRATION", "", true, le30)->Apply());
    ASSERT_EQ(1u, Lines().size());
    EXPECT_NE(std::string::npos, Lines()[0].find("it has no date, state: Error")) << Lines()[0];
}

// The contents are a young calibration and expiry is off, which leaves the extension as the reason
// to fail.
TEST_F(FileCheckTest, UnknownExtensionFails)
{
    const std::string path = WriteFile("a.txt", Calibration(1));
    SetMethod("Calibration Method", path);
    EXPECT_FALSE(Check("INSTRUMENT_CALIBRATION", "", false)->Apply());
    EXPECT_EQ(std::vector<std::string>{"Don't recognise filetype of file " + path}, Lines());
}

// Apply also fails for a file it cannot find, so the read count is what proves that the drive path
// led to a.cal in `dir`. The lower-case "c:" has to match the map's 'C'.
TEST_F(FileCheckTest, PathsOfTheOriginalPlatformGoThroughTheDriveMap)
{
    WriteFile("a.cal", Calibration(40));
    platform::ScopedOverlay drives{platform::SystemEnvSettings().WithDrives({{'C', dir}})};
    SetMethod("Calibration Method", "c:\\a.cal");
    auto check = Check("INSTRUMENT_CALIBRATION", "", true);
    EXPECT_FALSE(check->Apply());
    EXPECT_FALSE(check->Apply());
    EXPECT_FALSE(check->Apply());
    EXPECT_EQ(2, counting.Reads());
}

// Without expiry even a 400-day-old record will do, and for "PosNeg" one polarity is enough. With
// expiry one young record of the two is enough while the negative section exists. An option
// outside the three known ones fails, the empty one included.
TEST_F(FileCheckTest, SampleTunePolarities)
{
    struct Case {
        const char* option;
        bool expiry;
        std::optional<long> positiveDays;  // age of the positive record; none: no section
        std::optional<long> negativeDays;
        bool expected;
    };
    const Case cases[] = {
        {"Pos", true, 10, {}, true},
        {"Pos", true, 40, 10, false},
        {"Pos", false, 400, {}, true},
        {"Pos", false, {}, 10, false},
        {"Neg", true, {}, 10, true},
        {"Neg", true, 10, 40, false},
        {"Neg", false, 10, {}, false},
        {"PosNeg", true, 40, 10, true},
        {"PosNeg", true, 10, 40, true},
        {"PosNeg", true, 40, 40, false},
        {"PosNeg", false, {}, 400, true},
        {"PosNeg", false, 400, {}, true},
        {"PosNeg", false, {}, {}, false},
        // With expiry the negative record is read again, and that read alone decides success.
        {"PosNeg", true, 10, {}, false},
        {"Both", false, 10, 10, false},
        {"", true, 10, 10, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " case " + std::to_string(n));
        // The APCI sections are one day old and belong to other parameter modes; read by mistake,
        // they would let a case such as "Pos" at 40 days pass.
        const std::string contents = "[Header]\n" + TuneSection("ES-Settings", c.negativeDays) +
                                     TuneSection("ES+Settings", c.positiveDays) +
                                     TuneSection("APCI+Settings", 1) + TuneSection("APCI-Settings", 1);
        SetMethod("Sample Tune Method", WriteFile("t" + std::to_string(n++) + ".ipr", contents));
        EXPECT_EQ(c.expected, Check("SAMPLE_TUNE", c.option, c.expiry)->Apply());
    }
}

// "later::soon" is a complete record without a point in time: it fails where age counts and passes
// where presence is enough. A tune marked as not auto-tuned fails even with expiry off, whereas a
// calibration marked so passes.
TEST_F(FileCheckTest, TuneRecordsWithoutAPointInTimeOrNotAutoTuned)
{
    SetMethod("Sample Tune Method",
              WriteFile("a.ipr", "ES+Settings\nSourceTuneTime,soon\nSourceTuneDate,later\nEndOfES+Settings\n"));
    EXPECT_FALSE(Check("SAMPLE_TUNE", "Pos", true)->Apply());
    EXPECT_TRUE(Check("SAMPLE_TUNE", "Pos", false)->Apply());
    SetMethod("Sample Tune Method", WriteFile("b.ipr", "ES+Settings\nSourceAutoTuned,0\nEndOfES+Settings\n"));
    EXPECT_FALSE(Check("SAMPLE_TUNE", "Pos", false)->Apply());
}

// Read counts are totals since the start of the test, so an unchanged number means that Apply
// answered from what it remembered.
TEST_F(FileCheckTest, AnUnchangedFileIsNotReadAgain)
{
    const std::string path = WriteFile("a.cal", Calibration(10));
    SetMethod("Calibration Method", path);
    auto check = Check("INSTRUMENT_CALIBRATION", "", true);
    // The first look stops at the file time; the path catches up at the second, which reads once more.
    const int expectedReads[] = {1, 2, 2, 2};
    for (int reads : expectedReads) {
        EXPECT_TRUE(check->Apply());
        EXPECT_EQ(reads, counting.Reads());
    }

    // A save, also within the same second, is seen.
    WriteFile("a.cal", Calibration(40), 1, 500);
    // The file time has the same seconds as before; the 500 ns alone tell the saves apart. The
    // record went from 10 to 40 days, so a remembered answer would still be true.
    EXPECT_FALSE(check->Apply());
    EXPECT_EQ(3, counting.Reads());
    EXPECT_FALSE(check->Apply());
    EXPECT_EQ(3, counting.Reads());

    // Another path is another file, even with the same time.
    SetMethod("Calibration Method", WriteFile("b.cal", Calibration(10), 1, 500));
    EXPECT_TRUE(check->Apply());
    EXPECT_EQ(4, counting.Reads());
    EXPECT_TRUE(check->Apply());
    EXPECT_EQ(4, counting.Reads());
}

TEST_F(FileCheckTest, AChangeOfParameterModeReadsTheNewSection)
{
    SetMethod("Sample Tune Method",
              WriteFile("a.ipr", TuneSection("ES+Settings", 10) + TuneSection("APCI+Settings", 40)));
    auto check = Check("SAMPLE_TUNE", "Pos", true);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(check->Apply());
    EXPECT_EQ(2, counting.Reads());
    host.SetParamMode(2);
    EXPECT_FALSE(check->Apply());
    EXPECT_EQ(3, counting.Reads());
    EXPECT_FALSE(check->Apply());
    EXPECT_EQ(3, counting.Reads());
    host.SetParamMode(27);  // no section for this mode
    EXPECT_FALSE(check->Apply());
    // The answer for mode 0 is not kept while another mode is in use: going to 27 costs the fourth
    // read, coming back the fifth.
    host.SetParamMode(0);
    EXPECT_TRUE(check->Apply());
    EXPECT_EQ(5, counting.Reads());
}

// File and record start at 29 days, within the limit of 30. Later the clock alone moves and takes
// both to 31 days. The crossing costs one read, after which the false answer is remembered.
TEST_F(FileCheckTest, TheFilesOwnAgeCrossingTheLimitReadsAgain)
{
    SetMethod("Calibration Method", WriteFile("a.cal", Calibration(29), 29));
    auto check = Check("INSTRUMENT_CALIBRATION", "", true);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(check->Apply());
    EXPECT_EQ(2, counting.Reads());
    clock.SetNow(kNow + 2 * kDay);  // file and record 31 days old
    EXPECT_FALSE(check->Apply());
    EXPECT_EQ(3, counting.Reads());
    EXPECT_FALSE(check->Apply());
    EXPECT_EQ(3, counting.Reads());
}

// A refusal by the host fails the check without a read and makes it forget the file, so the first
// and third Apply account for the two reads. The later failures need no read either.
TEST_F(FileCheckTest, RefusedFilesAndAMissingApplication)
{
    SetMethod("Calibration Method", WriteFile("a.cal", Calibration(10)));
    auto check = Check("INSTRUMENT_CALIBRATION", "", true);
    EXPECT_TRUE(check->Apply());
    host.SetRefuseFiles(true);
    EXPECT_FALSE(check->Apply());
    host.SetRefuseFiles(false);
    EXPECT_TRUE(check->Apply());  // read again, although the file did not change
    EXPECT_EQ(2, counting.Reads());

    host.SetApplicationPresent(false);
    EXPECT_FALSE(check->Apply());
    host.SetApplicationPresent(true);

    // A method file that does not exist is refused by the host.
    SetMethod("Calibration Method", dir + "/missing.cal");
    EXPECT_FALSE(check->Apply());
    SetMethod("Calibration Method", "");
    EXPECT_FALSE(check->Apply());
    EXPECT_EQ(2, counting.Reads());
}

// Within a file both polarities have the same age, so the answer shows which file was used: "Neg"
// fails because neg.ipr is 40 days old, although pos.ipr holds a young negative section.
TEST_F(FileCheckTest, ResolutionReadsTheMethodFilesOfItsPolarities)
{
    const std::string youngBoth = ResolutionSection("ES+Settings", 10) + ResolutionSection("ES-Settings", 10);
    const std::string oldBoth = ResolutionSection("ES+Settings", 40) + ResolutionSection("ES-Settings", 40);
    SetMethod("Positive Resolution Method", WriteFile("pos.ipr", youngBoth));
    SetMethod("Negative Resolution Method", WriteFile("neg.ipr", oldBoth));
    const struct {
        const char* option;
        bool expected;
        int readsOnTheThirdApply;
    } cases[] = {{"Pos", true, 0}, {"Neg", false, 0}, {"PosNeg", true, 4}, {"Other", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        auto check = Check("INSTRUMENT_RESOLUTION", c.option, true);
        for (int i = 0; i < 3; ++i) {
            // Taken anew for each Apply because the counter runs on over all options. The third
            // Apply is judged, since a check needs two looks before it stops reading an unchanged
            // file.
            const int before = counting.Reads();
            EXPECT_EQ(c.expected, check->Apply());
            // With both polarities the path changes at every look, so both files are read every time.
            if (i == 2) {
                EXPECT_EQ(c.readsOnTheThirdApply, counting.Reads() - before);
            }
        }
    }
}

// Read normally, the contents would give the opposite answers: the 400-day-old calibration would
// fail and the tune record, with expiry off, would pass. Both results therefore come from the
// failed reads.
TEST_F(FileCheckTest, AFileThatCannotBeReadHasNoRecord)
{
    platform::FaultEnv unreadable(counting);
    platform::ScopedEnv installedUnreadable(unreadable);
    unreadable.FailCall(platform::FaultEnv::kRead, 1, 2, EACCES);
    const std::string cal = WriteFile("a.cal", Calibration(400));
    const std::string ipr = WriteFile("a.ipr", TuneSection("ES+Settings", 1));
    SetMethod("Calibration Method", cal);
    SetMethod("Sample Tune Method", ipr);
    // A calibration without a record passes; a tune file without one fails.
    EXPECT_TRUE(Check("INSTRUMENT_CALIBRATION", "", true)->Apply());
    EXPECT_FALSE(Check("SAMPLE_TUNE", "Pos", false)->Apply());
    EXPECT_EQ((std::vector<std::string>{"Can't open " + cal, "Can't open " + ipr}), Lines());
}

// Apply lets the reader's exception through to its caller, and the same check works again once the
// key can be opened.
TEST_F(FileCheckTest, AConfigurationKeyThatCannotBeOpenedLeavesApply)
{
    SetMethod("Calibration Method", WriteFile("a.cal", Calibration(10)));
    auto check = Check("INSTRUMENT_CALIBRATION", "", true);
    faults.FailNextOpens(5);
    try {
        check->Apply();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Failed to open registry key", e.what());
    }
    EXPECT_TRUE(check->Apply());
}

}  // namespace
}  // namespace VTL
