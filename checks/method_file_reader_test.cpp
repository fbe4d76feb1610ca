/*
 * Checks the method file reader in three parts: scanning records out of a file, the functions that
 * need no file (section markers and record times), and the registry lookups. The scanning tests
 * replace the whole environment with one in memory that holds a single file, rewritten for each
 * case. The registry tests overlay the registry alone, with a memory hive behind a layer that can
 * make opens fail. Most tests are tables of cases whose expected text spells out the rule.
 */
#include "checks/method_file_reader.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include "checks/registry_edit.h"
#include "checks/testing/host_fixture.h"
#include "registry_store/hive.h"
#include "platform/fault/fault_registry.h"
#include "platform/overlay_env.h"
#include "common/path.h"
#include "platform/env.h"
#include "platform/memory/memory_env.h"
#include "platform/registry.h"

namespace VTL {
namespace {

// One file, /m/file, in memory.
class MethodFileReaderTest : public testing::HostFixture {
protected:
    // `env` is declared before `installed`, so it exists when it is put in place and outlives its
    // use. Drives is static because it runs before `env` is built.
    MethodFileReaderTest() : env(Drives()), installed(env) {}
    static platform::MemoryEnv::Settings Drives()
    {
        platform::MemoryEnv::Settings s;
        s.drives = {{'C', "/m"}};
        return s;
    }
    // Replaces the previous contents, which lets one test run many cases on the same path.
    void SetContents(const std::string& contents) { ASSERT_TRUE(env.PutFile(kPath, contents)); }

    const std::string kPath = "/m/file";
    platform::MemoryEnv env;
    platform::ScopedEnv installed;
};

const RecordKeys kSampleTune{"SourceTuneTime", "SourceTuneDate", "SourceAutoTuned"};
// The empty auto-tune key matches each line of the section, so a calibration line with 0 after a
// comma, or of just 0, ends the read as not auto-tuned.
const RecordKeys kCalibration{"Time", "Date", ""};

TEST_F(MethodFileReaderTest, RecordRules)
{
    struct Case {
        const char* name;
        std::string contents;
        std::string start;
        std::string end;
        std::string separator;
        RecordKeys keys;
        bool ok;
        std::string record;
    };
    // The "x" line shows that the section need not start at the top of the file.
    const std::string tuneHead = "x\nES+Settings\n";
    // A date line completes a record, so the time must come first. With the date first, the record
    // stays at "06/25/11::"; a second date line then joins its own 07/01/11 to the 10:05 kept from
    // before. The auto-tune value sits in the record until a date replaces it, which is why "1" is
    // left when nothing follows. In the CR LF end-marker case the time after the marker must not
    // be reached.
    const Case cases[] = {
        {"time then date", tuneHead + "SourceTuneTime,10:05\nSourceTuneDate,06/25/11\nEndOfES+Settings\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, true, "06/25/11::10:05"},
        {"date before time, then the end", tuneHead + "SourceTuneDate,06/25/11\nSourceTuneTime,10:05\nEndOfES+Settings\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, false, "06/25/11::"},
        {"date before time, then the end of the file", tuneHead + "SourceTuneDate,06/25/11\nSourceTuneTime,10:05",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, false, "06/25/11::"},
        {"a later date line completes it", tuneHead + "SourceTuneDate,06/25/11\nSourceTuneTime,10:05\nSourceTuneDate,07/01/11\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, true, "07/01/11::10:05"},
        {"not auto-tuned", tuneHead + "SourceTuneTime,10:05\nSourceAutoTuned,0\nSourceTuneDate,06/25/11\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, true, ""},
        {"auto-tuned", tuneHead + "SourceAutoTuned,1\nSourceTuneTime,10:05\nSourceTuneDate,06/25/11\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, true, "06/25/11::10:05"},
        {"the auto-tune text stays when nothing follows", tuneHead + "SourceAutoTuned,1\n", "ES+Settings",
         "EndOfES+Settings", ",", kSampleTune, false, "1"},
        {"records outside the section do not count",
         "SourceTuneTime,01:00\nSourceTuneDate,01/01/01\nES+Settings\nSourceTuneTime,10:05\nSourceTuneDate,06/25/11\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, true, "06/25/11::10:05"},
        {"no section", "SourceTuneTime,10:05\nSourceTuneDate,06/25/11\n", "ES+Settings", "EndOfES+Settings", ",",
         kSampleTune, false, ""},
        {"another section's end does not stop it", tuneHead + "EndOfES-Settings\nSourceTuneTime,1:2\nSourceTuneDate,3/4/5\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, true, "3/4/5::1:2"},
        {"CR LF line ends", "x\r\nES+Settings\r\nSourceTuneTime,10:05\r\nSourceTuneDate,06/25/11\r\nEndOfES+Settings\r\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, true, "06/25/11::10:05"},
        {"CR LF: the end marker matches", "ES+Settings\r\nSourceTuneDate,06/25/11\r\nEndOfES+Settings\r\nSourceTuneTime,1:00\r\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, false, "06/25/11::"},
        {"other bytes are kept", "ES+Settings\nSourceTuneTime,10:05 \xE9\rx\nSourceTuneDate,\t06/25/11\n", "ES+Settings",
         "EndOfES+Settings", ",", kSampleTune, true, "\t06/25/11::10:05 \xE9\rx"},
        {"marker with trailing blank is not the marker", "ES+Settings \nSourceTuneTime,1\nSourceTuneDate,2\n",
         "ES+Settings", "EndOfES+Settings", ",", kSampleTune, false, ""},
        {"calibration", "[Head]\nTime=01:00\n[DateTime]\nTime=08:00\nDate=01/02/03\n", "[DateTime]", "", "=",
         kCalibration, true, "01/02/03::08:00"},
        {"calibration: a key anywhere in the line", "[DateTime]\nOldTime=1\nDate=01/02/03\n", "[DateTime]", "", "=",
         kCalibration, true, "01/02/03::1"},
        {"calibration: a value after a comma of 0", "[DateTime]\nTime=08:00\nFlag,0\nDate=01/02/03\n", "[DateTime]",
         "", "=", kCalibration, true, ""},
        {"calibration: a line of 0", "[DateTime]\n0\nDate=01/02/03\n", "[DateTime]", "", "=", kCalibration, true, ""},
        {"calibration: no separator gives the whole line", "[DateTime]\nTime 08:00\nDate 01/02/03\n", "[DateTime]",
         "", "=", kCalibration, true, "Date 01/02/03::Time 08:00"},
        {"both values empty", "[DateTime]\nTime=\nDate=\n", "[DateTime]", "", "=", kCalibration, true, ""},
        {"an empty start marker starts at the first empty line",
         "SourceTuneTime,1:00\nSourceTuneDate,1/1/01\n\nSourceTuneTime,2:00\nSourceTuneDate,2/2/02\n", "", "", ",",
         kSampleTune, true, "2/2/02::2:00"},
        {"a final line end adds no empty line", "SourceTuneTime,1:00\nSourceTuneDate,1/1/01\n", "", "", ",",
         kSampleTune, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetContents(c.contents);
        // New for each case: the reader does not clear it, so a case without a section would
        // otherwise show the text of the case before.
        std::string record;
        EXPECT_EQ(c.ok, ReadFileRecord("/m/file", c.start, c.end, c.separator, c.keys, record));
        EXPECT_EQ(c.record, record);
    }
    // The file could be read in each case, and a section without a usable record is not traced.
    EXPECT_TRUE(Lines().empty());
}

// False alone does not mean an empty record: here the caller's "before" survives because the read
// ends before any line is looked at. The trace gives the path as it was passed in.
TEST_F(MethodFileReaderTest, AFileThatCannotBeReadLeavesTheRecord)
{
    std::string record = "before";
    EXPECT_FALSE(ReadCalibrationRecord("/m/other.cal", kCalibration, record));
    EXPECT_EQ("before", record);
    EXPECT_EQ(std::vector<std::string>{"Can't open /m/other.cal"}, Lines());
}

// The fixture maps drive C to /m, so this path leads to the file that SetContents wrote.
TEST_F(MethodFileReaderTest, PathsOfTheOriginalPlatformGoThroughTheDriveMap)
{
    SetContents("[DateTime]\nTime=08:00\nDate=01/02/03\n");
    std::string record;
    EXPECT_TRUE(ReadCalibrationRecord("C:\\file", kCalibration, record));
    EXPECT_EQ("01/02/03::08:00", record);
}

// Needs no fixture, since the result depends on the arguments alone.
TEST(TuneSectionMarkers, ByParameterModeAndPolarity)
{
    const struct {
        ParameterModes mode;
        const char* name;
    } cases[] = {{0, "ES"},        {1, "ES"},        {2, "APCI"},      {3, "APCI"},      {17, "APPI"},
                 {18, "APPI"},     {23, "DualAPPI"}, {24, "DualAPPI"}, {25, "DualESCI"}, {26, "DualESCI"},
                 {27, "NanoFlow"}, {28, "NanoFlow"}, {4, nullptr},     {-1, nullptr},    {29, nullptr}};
    // Modes 4 and 29 lie just past known ones, and -1 is what ReadTuneRecord passes when there is
    // no host. Start and end begin as "x" to show that an unknown mode clears both instead of
    // leaving them alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        for (bool positive : {true, false}) {
            std::string start = "x", end = "x";
            TuneSectionMarkers(c.mode, positive, start, end);
            const std::string expected = c.name ? std::string(c.name) + (positive ? "+" : "-") + "Settings" : "";
            EXPECT_EQ(expected, start);
            EXPECT_EQ(c.name ? "EndOf" + expected : "", end);
        }
    }
}

TEST_F(MethodFileReaderTest, TuneRecordsComeFromTheSectionOfTheParameterModeAndPolarity)
{
    // Each section has its own date, so the record tells which one was read: 2/2/02 can come only
    // from "NanoFlow+Settings". There is no "ES-Settings" and no APCI section, so modes 1 and 2
    // find nothing and leave the record empty.
    SetContents("NanoFlow-Settings\nSourceTuneTime,1:00\nSourceTuneDate,1/1/01\nEndOfNanoFlow-Settings\n"
        "NanoFlow+Settings\nSourceTuneTime,2:00\nSourceTuneDate,2/2/02\nEndOfNanoFlow+Settings\n"
        "ES+Settings\nSourceTuneTime,3:00\nSourceTuneDate,3/3/03\nEndOfES+Settings\n");
    const struct {
        ParameterModes mode;
        bool positive;
        bool ok;
        const char* record;
    } cases[] = {{27, true, true, "2/2/02::2:00"},
                 {28, false, true, "1/1/01::1:00"},
                 {0, true, true, "3/3/03::3:00"},
                 {1, false, false, ""},
                 {2, true, false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        host.SetParamMode(c.mode);
        std::string record;
        EXPECT_EQ(c.ok, ReadTuneRecord("/m/file", kSampleTune, record, c.positive));
        EXPECT_EQ(c.record, record);
    }
}

TEST(ParseRecordTime, FiveNumbersOfLocalTime)
{
    // One hour ahead of UTC in winter and two in summer, fixed here so that the result does not
    // depend on the machine's own zone.
    platform::ScopedOverlay zone{platform::SystemEnvSettings().WithTimeZone("CET-1CEST,M3.5.0,M10.5.0/3")};
    // White space is skipped before a number and text after the minute is ignored. The two-digit
    // rule turns 79 into 2079 and 80 into 1980; -1 is below 80 and gives 2000 - 1 = 1999. A single
    // ":" between date and time is not enough, and each calendar field has a case just outside its
    // range.
    const struct {
        const char* record;
        bool ok;
        int year, month, day, hour, minute;
    } cases[] = {
        {"06/25/11::14:30", true, 2011, 6, 25, 14, 30},  // summer time
        {"01/02/03::08:00", true, 2003, 1, 2, 8, 0},
        {"12/31/79::23:59", true, 2079, 12, 31, 23, 59},
        {"1/1/80::0:0", true, 1980, 1, 1, 0, 0},
        {" 6/ 5/11:: 1: 2 and more", true, 2011, 6, 5, 1, 2},
        {"+6/5/-1::1:2", true, 1999, 6, 5, 1, 2},
        {"", false, 0, 0, 0, 0, 0},
        {"06/25/11::", false, 0, 0, 0, 0, 0},  // a date without its time
        {"1", false, 0, 0, 0, 0, 0},
        {"06/25/11:14:30", false, 0, 0, 0, 0, 0},
        {"06-25-11::14:30", false, 0, 0, 0, 0, 0},
        {"99999999999/1/1::1:1", false, 0, 0, 0, 0, 0},  // beyond int: no number at all
        {"13/1/11::1:1", false, 0, 0, 0, 0, 0},
        {"0/1/11::1:1", false, 0, 0, 0, 0, 0},
        {"1/32/11::1:1", false, 0, 0, 0, 0, 0},
        {"1/1/11::24:00", false, 0, 0, 0, 0, 0},
        {"1/1/11::1:60", false, 0, 0, 0, 0, 0},
        {"1/1/2011::1:1", false, 0, 0, 0, 0, 0},  // year 3911
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // A value no case produces, to show that a rejected record leaves `when` untouched.
        std::time_t when = 12345;
        ASSERT_EQ(c.ok, ParseRecordTime(c.record, when));
        if (!c.ok) {
            EXPECT_EQ(12345, when);
            continue;
        }
        // Converts back in the same zone. The fields must return as written, with seconds 0.
        std::tm local{};
        ASSERT_TRUE(platform::GetEnv().LocalTime(when, local));
        EXPECT_EQ(c.year, local.tm_year + 1900);
        EXPECT_EQ(c.month, local.tm_mon + 1);
        EXPECT_EQ(c.day, local.tm_mday);
        EXPECT_EQ(c.hour, local.tm_hour);
        EXPECT_EQ(c.minute, local.tm_min);
        EXPECT_EQ(0, local.tm_sec);
    }
    std::time_t when = 0;
    // The round trip above would also hold if both directions shared a wrong offset, so one
    // absolute value is pinned. With the winter offset it would be an hour later, 1309008600.
    ASSERT_TRUE(ParseRecordTime("06/25/11::14:30", when));
    EXPECT_EQ(1309005000, when);  // 12:30 UTC: summer time decided by the system
}

class MethodFileRegistryTest : public testing::HostFixture {
protected:
    // Built in declaration order: the hive, the fault layer around it, then the overlay that makes
    // it the current registry. The overlay is removed first when the test ends.
    MethodFileRegistryTest()
        : hive(platform::CreateMemoryHive()), faults(*hive), installed(platform::SystemEnvSettings().WithRegistry(faults))
    {
    }

    void Set(const std::string& key, const std::string& name, const std::string& value)
    {
        CRegistryEdit edit;
        ASSERT_TRUE(edit.Open(platform::kRootLocalMachine, key, 0x2001F));
        ASSERT_TRUE(edit.WriteValue(name, value.c_str()));
    }

    std::unique_ptr<platform::Registry> hive;
    platform::FaultRegistry faults;
    platform::ScopedOverlay installed;
};

TEST_F(MethodFileRegistryTest, KeyAndValueNamesFollowTheSecurityScheme)
{
    // Written in capitals while the reader uses "Software": registry key names do not depend on
    // case.
    const std::string base = "SOFTWARE\\Brevant\\Trevolt\\Configuration";
    Set(base, "Type of analysis", "Quant");
    Set(base, "Type of analysis:Quant:Calibration Method", "C:\\plain.cal");
    // A role in the value name under the plain key: no combination of the two switches leads here,
    // so this path must not turn up below.
    Set(base, "Type of analysis:2:Quant:Calibration Method", "C:\\role-plain-key.cal");
    Set(base + "2", "Type of analysis", "Quant2");
    Set(base + "2", "Type of analysis:2:Quant:Calibration Method", "C:\\role.cal");
    Set(base + "2", "Type of analysis:Quant:Calibration Method", "C:\\light-only.cal");
    // Each path is different, so it shows which key and which value name were combined. With both
    // switches on and role 2, the reader opens "Configuration2" and asks for "Type of
    // analysis:2:Quant:Calibration Method". With the light scheme alone the key stays the same but
    // the name loses its "2:".
    const struct {
        bool enabled, light;
        const char* key;
        const char* analysis;
        const char* path;
    } cases[] = {
        {false, false, "Software\\Brevant\\Trevolt\\Configuration", "Quant", "C:\\plain.cal"},
        {true, false, "Software\\Brevant\\Trevolt\\Configuration", "Quant", "C:\\plain.cal"},
        {true, true, "Software\\Brevant\\Trevolt\\Configuration2", "Quant2", "C:\\role.cal"},
        // The key follows the light scheme alone, the value name needs security enabled too.
        {false, true, "Software\\Brevant\\Trevolt\\Configuration2", "Quant2", "C:\\light-only.cal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        host.SetSecurityState(c.enabled, c.light, 2);
        EXPECT_EQ(c.key, MethodFilesKeyPath());
        EXPECT_EQ(c.analysis, ReadAnalysisType());
        EXPECT_EQ(c.path, ReadMethodFile("Quant", "Calibration Method"));
    }
    // Back to the plain key, which exists but holds neither of these values: a missing value is an
    // empty text, not an exception.
    host.SetSecurityState(false, false, 0);
    EXPECT_EQ("", ReadMethodFile("Quant", "Sample Tune Method"));
    EXPECT_EQ("", ReadMethodFile("Other", "Calibration Method"));
}

TEST_F(MethodFileRegistryTest, AKeyThatCannotBeOpenedThrows)
{
    // A missing key is created, and its values read as empty.
    EXPECT_EQ("", ReadAnalysisType());
    // Both lookups open the key through the same helper and must throw alike. The fault is armed
    // anew for each, as the first call has already met it.
    for (int call = 0; call < 2; ++call) {
        faults.FailNextOpens(5);
        try {
            if (call == 0)
                ReadAnalysisType();
            else
                ReadMethodFile("Quant", "Calibration Method");
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("Failed to open registry key", e.what());
        }
    }
}

}  // namespace
}  // namespace VTL
