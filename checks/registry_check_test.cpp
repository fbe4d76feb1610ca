/*
 * Drives the registry editing class and RegistryCheck against an in-memory hive, so no real
 * registry is touched. Setup helpers write straight to the hive, while the code under test reaches
 * it through a fault-injecting wrapper installed as the process's registry, which also counts
 * opens. Two captures record the results: trace lines, emptied at each reading, and debugger
 * output, which piles up over a test. The later tests build a check, give it a fake test with a
 * fixed answer, apply it, then compare the verdict, the calls the fake received and the exact
 * trace line.
 */
#include "checks/registry_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "checks/registry_edit.h"
#include "host/trace.h"
#include "registry_store/hive.h"
#include "platform/env.h"
#include "platform/overlay_env.h"
#include "platform/fault/fault_registry.h"
#include "platform/registry.h"

namespace VTL {
namespace {

using platform::BYTE;
using platform::DWORD;

// Collects trace lines in memory for as long as it lives. It registers itself on construction and
// sets the facility to null on destruction rather than restoring an earlier one, so two must not
// overlap.
class CapturedTrace : public ITraceFacility {
public:
    CapturedTrace() { SetTraceFacility(this); }
    ~CapturedTrace() override { SetTraceFacility(nullptr); }
    // Only zone 2 reports the adjustable level; the other zones and the global level stay at 0, so
    // a line traced elsewhere does not get its level from this setting.
    int GetZoneTraceLogLevel(int zone) override { return zone == 2 ? level : 0; }
    int GetGlobalTraceLogLevel() override { return 0; }
    void WriteLine(const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        // Swapping empties the store under the lock, so each call returns just the lines written
        // since the previous one. Tests that apply a check repeatedly rely on this to see a single
        // line each time.
        out.swap(m_lines);
        return out;
    }
    int level = 3;

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Records what it was handed and answers as told.
class FakeTest : public VTL::Test {
public:
    FakeTest(TestType type, bool answer) : m_type(type), m_answer(answer) {}
    bool ApplyString(const std::string& value) const override { return Record("string:" + value); }
    bool ApplyInteger(int value) const override { return Record("integer:" + std::to_string(value)); }
    bool ApplyNumber(double value) const override
    {
        // %g drops trailing zeros, so 5.0 is recorded as "number:5" and -0.25 as "number:-0.25",
        // while the trace lines print the same values with %f.
        char text[64];
        std::snprintf(text, sizeof text, "number:%g", value);
        return Record(text);
    }
    // The type given here decides which Apply function the check calls, or, for the existence
    // type, that none is called.
    TestType GetType() const override { return m_type; }
    std::string Describe() const override
    {
        // Counted so a test can tell whether the description was built at all, not merely whether
        // a line came out.
        ++describes;
        return "Fake:desc";
    }
    // Mutable because the Apply functions and Describe are const in the interface yet have to
    // leave a record.
    mutable std::vector<std::string> calls;
    mutable int describes = 0;

private:
    bool Record(const std::string& call) const
    {
        calls.push_back(call);
        return m_answer;
    }
    TestType m_type;
    bool m_answer;
};

const char kKey[] = "SOFTWARE\\Brevant\\Check";

// Gives each test an empty hive, the wrapper around it and both captures. The overlay directs
// registry calls to m_faults and debugger text to m_debug until the fixture is destroyed.
class RegistryFixture : public ::testing::Test {
protected:
    RegistryFixture()
        : m_faults(*m_hive),
          m_installed(platform::SystemEnvSettings().WithRegistry(m_faults).WithDebugSink(
              [this](const std::string& t) { m_debug.Add(t); }))
    {
    }

    // Writes through m_hive, not m_faults, so preparing data neither uses up an injected failure
    // nor adds to OpenCalls(). The key is created when missing. A failed ASSERT leaves only this
    // helper, and the calling test goes on.
    void SetValue(const std::string& name, DWORD type, const std::vector<BYTE>& data, const char* key = kKey)
    {
        platform::HKEY k = nullptr;
        ASSERT_EQ(platform::kErrorSuccess,
                  m_hive->CreateKeyEx(platform::kRootLocalMachine, key, platform::kKeyAllAccess, &k));
        ASSERT_EQ(platform::kErrorSuccess,
                  m_hive->SetValueEx(k, name, type, data.data(), static_cast<DWORD>(data.size())));
        m_hive->CloseKey(k);
    }
    void SetText(const std::string& name, const std::string& text, DWORD type = platform::kRegSz,
                 const char* key = kKey)
    {
        std::vector<BYTE> data(text.begin(), text.end());
        // The terminating zero is part of the stored data, so an empty text still occupies one
        // byte. That keeps it distinct from a value with no data, which needs SetValue with an
        // empty vector.
        data.push_back(0);
        SetValue(name, type, data, key);
    }
    void SetDword(const std::string& name, std::uint32_t v)
    {
        // Lowest byte first, the layout of a registry DWORD: 5 becomes 05 00 00 00.
        SetValue(name, platform::kRegDword,
                 {BYTE(v & 0xff), BYTE((v >> 8) & 0xff), BYTE((v >> 16) & 0xff), BYTE(v >> 24)});
    }
    bool KeyExists(platform::HKEY root, const std::string& path)
    {
        platform::HKEY k = nullptr;
        // Opens without creating, so asking whether a key exists cannot bring it into being.
        if (m_hive->OpenKeyEx(root, path, platform::kKeyRead, &k) != platform::kErrorSuccess) return false;
        m_hive->CloseKey(k);
        return true;
    }

    // The debugger output, one text per call.
    struct DebugCapture {
        std::mutex mutex;
        std::vector<std::string> lines;
        void Add(const std::string& text)
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(text);
        }
        std::vector<std::string> Lines()
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Returns a copy and keeps the lines, unlike the trace capture, so expected counts in
            // a test are running totals.
            return lines;
        }
    };

    // Declaration order matters here. The capture and the hive must exist before the wrapper and
    // the overlay that refer to them, and destruction in reverse removes the trace facility and
    // the overlay before the objects they use.
    DebugCapture m_debug;
    std::unique_ptr<platform::Registry> m_hive = platform::CreateMemoryHive();
    platform::FaultRegistry m_faults;
    platform::ScopedOverlay m_installed;
    CapturedTrace m_trace;
};

// --- CRegistryEdit

// A second Open of one object closes the key the first one opened, so no handle is lost.
TEST_F(RegistryFixture, OpeningAgainClosesTheKeyHeld)
{
    // Handles are told apart by the key each was opened for: a store may issue a closed handle's value
    // again.
    class ClosingRegistry : public platform::FaultRegistry {
    public:
        using FaultRegistry::FaultRegistry;
        platform::LSTATUS CreateKeyEx(platform::HKEY parent, const std::string& subKey, platform::REGSAM access,
                                      platform::HKEY* result, DWORD* disposition) override
        {
            const platform::LSTATUS r = FaultRegistry::CreateKeyEx(parent, subKey, access, result, disposition);
            // A failed create yields no handle to close, so only successes are logged and
            // remembered.
            if (r == platform::kErrorSuccess) {
                events.push_back("open " + subKey);
                open[*result] = subKey;
            }
            return r;
        }
        platform::LSTATUS CloseKey(platform::HKEY key) override
        {
            const auto it = open.find(key);
            events.push_back(it == open.end() ? "close unknown" : "close " + it->second);
            // Forgetting the handle lets its value be issued again for another key, and makes a
            // second close of the same handle show up as "close unknown".
            if (it != open.end()) open.erase(it);
            return FaultRegistry::CloseKey(key);
        }
        std::vector<std::string> events;
        std::map<platform::HKEY, std::string> open;
    } registry(*m_hive);
    // Wraps the fixture's overlay for this test only, so that the edit object's opens and closes
    // pass through the recording registry.
    platform::ScopedOverlay installed(platform::SystemEnvSettings().WithRegistry(registry));
    {
        // The inner scope ends the object's life before the events are compared; its destructor
        // supplies the last "close Software\\Two". The expected order also shows that the first
        // key is closed before the second is opened.
        CRegistryEdit edit;
        ASSERT_TRUE(edit.Open(platform::kRootLocalMachine, "Software\\One", 0x2001F));
        ASSERT_TRUE(edit.Open(platform::kRootLocalMachine, "Software\\Two", 0x2001F));
        EXPECT_TRUE(edit.IsOpen());
    }
    EXPECT_EQ((std::vector<std::string>{"open Software\\One", "close Software\\One", "open Software\\Two",
                                        "close Software\\Two"}),
              registry.events);
}

TEST_F(RegistryFixture, OpenMakesFiveAttemptsAndReportsEachFailure)
{
    const std::string failed = "Failed to open registry key SOFTWARE\\Brevant\\Check, error = 5";
    {
        CRegistryEdit edit;
        // Four failures leave the fifth and last attempt to succeed: five calls, four messages,
        // and an open key.
        m_faults.FailNextOpens(4, platform::kErrorAccessDenied);
        EXPECT_TRUE(edit.Open(platform::kRootLocalMachine, kKey, 0x2001F));
        EXPECT_EQ(5, m_faults.OpenCalls());
        EXPECT_EQ(std::vector<std::string>(4, failed), m_debug.Lines());
        EXPECT_EQ(kKey, edit.KeyPath());
    }
    CRegistryEdit edit;
    // Now all five attempts fail. Both counters carry over from the first half, hence 5 + 5 = 10
    // calls and 4 + 5 = 9 messages.
    m_faults.FailNextOpens(5, platform::kErrorAccessDenied);
    EXPECT_FALSE(edit.Open(platform::kRootLocalMachine, kKey, 0x2001F));
    EXPECT_EQ(10, m_faults.OpenCalls());
    EXPECT_EQ(std::vector<std::string>(9, failed), m_debug.Lines());
    EXPECT_FALSE(edit.IsOpen());
    EXPECT_EQ("", edit.KeyPath());
    // Starts non-empty to prove that a failed read clears the output instead of leaving the
    // caller's old text in it.
    std::string text = "stale";
    EXPECT_FALSE(edit.ReadValue("v", text));
    EXPECT_EQ("", text);
    EXPECT_FALSE(edit.WriteValue("v", "x"));
}

TEST_F(RegistryFixture, DebugTraceDropsAMessageThatDoesNotFit)
{
    CRegistryEdit edit;
    // The longest message that still passes. With one more character, 260 in all, the next call's
    // message is dropped whole rather than cut short, and the call after that works normally.
    const std::string fits(259, 'a');
    edit.DebugTrace("%s", fits.c_str());
    edit.DebugTrace("%s%s", fits.c_str(), "b");
    edit.DebugTrace("key %s, error = %u", "K", 7u);
    EXPECT_EQ((std::vector<std::string>{fits, "key K, error = 7"}), m_debug.Lines());
}

TEST_F(RegistryFixture, ReadValueByType)
{
    // Each row is one stored value with the expected outcome. Strings end at their first zero or
    // at the end of the data, and a DWORD is read as unsigned decimal. Other types are refused,
    // except that a value with no data reads as empty text even when typed binary. An eight-byte
    // DWORD is refused for its size.
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        bool ok;
        std::string text;
    } cases[] = {
        {"sz", platform::kRegSz, {'a', 'b', 'c', 0}, true, "abc"},
        {"sz without its zero", platform::kRegSz, {'7', '7'}, true, "77"},
        {"sz with a zero inside", platform::kRegSz, {'a', 0, 'b', 0}, true, "a"},
        {"dword", platform::kRegDword, {5, 0, 0, 0}, true, "5"},
        {"dword max", platform::kRegDword, {0xff, 0xff, 0xff, 0xff}, true, "4294967295"},
        {"no data", platform::kRegBinary, {}, true, ""},
        {"expand", platform::kRegExpandSz, {'5', 0}, false, ""},
        {"multi", platform::kRegMultiSz, {'5', 0, 0}, false, ""},
        {"binary", platform::kRegBinary, {5}, false, ""},
        {"qword", platform::kRegQword, {5, 0, 0, 0, 0, 0, 0, 0}, false, ""},
        {"long dword", platform::kRegDword, {5, 0, 0, 0, 0, 0, 0, 0}, false, ""},
    };
    for (const Case& c : cases) SetValue(c.name, c.type, c.data);
    CRegistryEdit edit;
    // The values were stored under the mixed-case path, so this lower-case open also shows that
    // key names match without regard to case.
    ASSERT_TRUE(edit.Open(platform::kRootLocalMachine, "software\\brevant\\check", 0x2001F));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "stale";
        EXPECT_EQ(c.ok, edit.ReadValue(c.name, text));
        EXPECT_EQ(c.text, text);
    }
    std::string text;
    EXPECT_FALSE(edit.ReadValue("missing", text));
}

TEST_F(RegistryFixture, ReadValueFailsForAValueThatChangesBetweenTheReads)
{
    SetText("v", "1234");
    SetDword("d", 12);
    CRegistryEdit edit;
    ASSERT_TRUE(edit.Open(platform::kRootLocalMachine, kKey, 0x2001F));
    // Rows with a nonzero delta keep the type and rows with delta 0 change only the type, so each
    // kind of mismatch is tried by itself.
    struct Case {
        const char* name;
        int delta;
        DWORD type;
    } cases[] = {
        {"v", +1, platform::FaultRegistry::kKeepType},
        {"v", -1, platform::FaultRegistry::kKeepType},
        {"v", 0, platform::kRegExpandSz},
        {"d", -2, platform::FaultRegistry::kKeepType},
        {"d", 0, platform::kRegBinary},
    };
    for (const Case& c : cases) {
        m_faults.ChangeBetweenReads(c.name, c.delta, c.type);
        std::string text;
        EXPECT_FALSE(edit.ReadValue(c.name, text)) << c.name << " " << c.delta;
    }
    // The same object, with its key still open, reads the value again once the fault is gone: a
    // failed read leaves no lasting state behind.
    m_faults.ClearFaults();
    std::string text;
    EXPECT_TRUE(edit.ReadValue("v", text));
    EXPECT_EQ("1234", text);
}

TEST_F(RegistryFixture, WriteValueStoresTextWithItsTerminatingZero)
{
    CRegistryEdit edit;
    ASSERT_TRUE(edit.Open(platform::kRootLocalMachine, "Software\\Strova\\Instruments", 0x2001F));
    EXPECT_TRUE(edit.WriteValue("AlarmLogFile", "C:/Program Files/Strova Instruments/Log/alarm.txt"));
    platform::HKEY k = nullptr;
    ASSERT_EQ(platform::kErrorSuccess,
              m_hive->OpenKeyEx(platform::kRootLocalMachine, "SOFTWARE\\Strova\\Instruments", platform::kKeyRead, &k));
    DWORD type = 0, size = 0;
    // Passing no buffer asks for type and size alone. The query goes directly to the hive, so it
    // checks what was stored rather than what ReadValue makes of it.
    ASSERT_EQ(platform::kErrorSuccess, m_hive->QueryValueEx(k, "alarmlogfile", &type, nullptr, &size));
    EXPECT_EQ(platform::kRegSz, type);
    EXPECT_EQ(std::string("C:/Program Files/Strova Instruments/Log/alarm.txt").size() + 1, size);
    m_hive->CloseKey(k);
    std::string text;
    EXPECT_TRUE(edit.ReadValue("AlarmLogFile", text));
    EXPECT_EQ("C:/Program Files/Strova Instruments/Log/alarm.txt", text);

    // A null text is refused with false, and so is a write the registry rejects.
    EXPECT_FALSE(edit.WriteValue("x", nullptr));
    m_faults.FailNextWrites(1, platform::kErrorAccessDenied);
    EXPECT_FALSE(edit.WriteValue("x", "y"));
}

// --- RegistryCheck

const std::string kValueLine = "Value for registry property SOFTWARE\\Brevant\\Check\\";
// The failure line shows the full path with the parent key, whereas kValueLine begins at the key
// itself; RegistryCheck takes both from one joined string.
std::string Unable(const std::string& name)
{
    return "Unable to read registry key (HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\Check\\" + name + ")";
}

TEST_F(RegistryFixture, ApplyReadsTheValueAndHandsItToTheTest)
{
    SetDword("dword5", 5);
    SetDword("dwordmax", 0xFFFFFFFFu);
    // Extraction stops at the first character that cannot belong to the number, so a numeric test
    // receives 12.
    SetText("12abc", "12abc");
    SetText("abc", "abc");
    SetText("empty", "");
    SetValue("nodata", platform::kRegBinary, {});
    SetText("3.5", " 3.5");
    SetText("expand", "5", platform::kRegExpandSz);
    // The largest value that fits 32 unsigned bits; the bit test receives the same bits as a
    // signed integer, -1. The next value, one higher, overflows the extraction and counts as
    // unreadable.
    SetText("allbits", "4294967295");
    SetText("toobig", "4294967296");
    SetText("eight", "  8");
    SetText("date", "2004-02-03");
    SetText("spaced", " -2.5e-1 \r\n");
    // The expected number is 0: the leading zero is taken and the "x10" after it is left unread.
    SetText("hex", "0x10");
    // Beyond the range of a double, so conversion fails and the test is not asked. The qword below
    // fails earlier, because the read refuses its type.
    SetText("huge", "1e999");
    SetValue("qword", platform::kRegQword, {5, 0, 0, 0, 0, 0, 0, 0});

    // `answer` is what the fake test says and `result` what Apply must return. They differ where
    // the value is unreadable, and for existence tests, which succeed on a number even though the
    // fake would answer false. An empty `calls` means the test was not consulted.
    struct Case {
        const char* name;
        TestType type;
        bool answer;
        bool result;
        std::vector<std::string> calls;
        std::string line;
    } cases[] = {
        {"dword5", NUMERIC_TEST, true, true, {"number:5"}, kValueLine + "dword5 is 5.000000, test: Fake:desc, state: Ok"},
        {"dword5", STRING_TEST, true, true, {"string:5"}, kValueLine + "dword5 is 5 , test: Fake:desc, state: Ok"},
        {"dword5", NUMERIC_TEST, false, false, {"number:5"}, kValueLine + "dword5 is 5.000000, test: Fake:desc, state: Error"},
        {"12abc", NUMERIC_TEST, true, true, {"number:12"}, kValueLine + "12abc is 12.000000, test: Fake:desc, state: Ok"},
        {"abc", NUMERIC_TEST, true, false, {}, Unable("abc")},
        {"empty", STRING_TEST, true, true, {"string:"}, kValueLine + "empty is  , test: Fake:desc, state: Ok"},
        {"nodata", STRING_TEST, true, true, {"string:"}, kValueLine + "nodata is  , test: Fake:desc, state: Ok"},
        {"empty", NUMERIC_TEST, true, false, {}, Unable("empty")},
        {"nodata", EXISTANCE_TEST, true, false, {}, Unable("nodata")},
        {"empty", EXISTANCE_TEST, true, false, {}, Unable("empty")},
        {"dwordmax", EXISTANCE_TEST, false, true, {}, kValueLine + "dwordmax is 4294967295.000000, test: Fake:desc, state: Ok"},
        {"3.5", EXISTANCE_TEST, false, true, {}, kValueLine + "3.5 is 3.500000, test: Fake:desc, state: Ok"},
        {"abc", EXISTANCE_TEST, true, false, {}, Unable("abc")},
        {"spaced", NUMERIC_TEST, true, true, {"number:-0.25"}, kValueLine + "spaced is -0.250000, test: Fake:desc, state: Ok"},
        {"hex", NUMERIC_TEST, true, true, {"number:0"}, kValueLine + "hex is 0.000000, test: Fake:desc, state: Ok"},
        {"huge", NUMERIC_TEST, true, false, {}, Unable("huge")},
        {"expand", NUMERIC_TEST, true, false, {}, Unable("expand")},
        {"expand", STRING_TEST, true, false, {}, Unable("expand")},
        {"qword", NUMERIC_TEST, true, false, {}, Unable("qword")},
        {"allbits", BIT_TEST, true, true, {"integer:-1"}, kValueLine + "allbits is -1 , test: Fake:desc, state: Ok"},
        {"eight", BIT_TEST, false, false, {"integer:8"}, kValueLine + "eight is 8 , test: Fake:desc, state: Error"},
        {"toobig", BIT_TEST, true, false, {}, Unable("toobig")},
        {"abc", BIT_TEST, true, false, {}, Unable("abc")},
        {"date", DELTA_TIME_TEST, true, true, {"string:2004-02-03"}, kValueLine + "date is 2004-02-03 , test: Fake:desc, state: Ok"},
        {"missing", STRING_TEST, true, false, {}, Unable("missing")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " test type " + std::to_string(c.type));
        RegistryCheck check("HKEY_LOCAL_MACHINE", kKey, c.name);
        boost::shared_ptr<FakeTest> test(new FakeTest(c.type, c.answer));
        check.SetTest(test);
        EXPECT_EQ(c.result, check.Apply());
        EXPECT_EQ(c.calls, test->calls);
        // Comparing the whole vector demands exactly one line per application, so a failure cannot
        // also trace a value line.
        EXPECT_EQ(std::vector<std::string>{c.line}, m_trace.Lines());
        EXPECT_FALSE(check.HasSettingChanged());
    }
    // Empty debugger output confirms that each key opened at the first attempt, since failed
    // attempts are reported there.
    EXPECT_TRUE(m_debug.Lines().empty());
}

TEST_F(RegistryFixture, ApplyWithoutATestFails)
{
    // The value "v" does not exist either, yet only the missing test is reported: that condition
    // is examined before the registry is read.
    RegistryCheck check("HKEY_LOCAL_MACHINE", kKey, "v");
    EXPECT_FALSE(check.Apply());
    EXPECT_EQ(std::vector<std::string>{"No test assoiciated with this Registry check "
                                       "(HKEY_LOCAL_MACHINE\\SOFTWARE\\Brevant\\Check\\v)"},
              m_trace.Lines());
}

TEST_F(RegistryFixture, TheRootIsChosenByItsExactName)
{
    // The same key and value name exist under both roots with different texts, "1" and "2", so the
    // string handed to the test reveals which root was read.
    SetText("v", "1");
    platform::HKEY k = nullptr;
    ASSERT_EQ(platform::kErrorSuccess,
              m_hive->CreateKeyEx(platform::kRootCurrentUser, kKey, platform::kKeyAllAccess, &k));
    // Two bytes: the character and the literal's own terminating zero.
    ASSERT_EQ(platform::kErrorSuccess, m_hive->SetValueEx(k, "v", platform::kRegSz, (const BYTE*)"2", 2));
    m_hive->CloseKey(k);

    struct Case {
        const char* parent;
        bool result;
        std::vector<std::string> calls;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE", true, {"string:1"}},
        {"HKEY_CURRENT_USER", true, {"string:2"}},
        {"hkey_local_machine", false, {}},
        {"HKLM", false, {}},
        {"HKEY_CLASSES_ROOT", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        int opensBefore = m_faults.OpenCalls();
        RegistryCheck check(c.parent, kKey, "v");
        // An accepted name costs one open, made by the constructor. For the others the count stays
        // unchanged, so the later failure comes from never attempting an open, not from a failed
        // one.
        EXPECT_EQ(c.result ? 1 : 0, m_faults.OpenCalls() - opensBefore);
        boost::shared_ptr<FakeTest> test(new FakeTest(STRING_TEST, true));
        check.SetTest(test);
        EXPECT_EQ(c.result, check.Apply());
        EXPECT_EQ(c.calls, test->calls);
        std::vector<std::string> lines = m_trace.Lines();
        ASSERT_EQ(1u, lines.size());
        // The parent's text appears in the line just as it was passed, even when it names no
        // usable root.
        if (!c.result) {
            EXPECT_EQ("Unable to read registry key (" + std::string(c.parent) + "\\" + kKey + "\\v)", lines[0]);
        }
    }
}

TEST_F(RegistryFixture, BuildingTheCheckCreatesAMissingKey)
{
    // Guards the test's premise; without it, the check below could pass on a key that was already
    // there.
    ASSERT_FALSE(KeyExists(platform::kRootLocalMachine, "SOFTWARE\\Brevant\\New"));
    RegistryCheck check("HKEY_LOCAL_MACHINE", "SOFTWARE\\Brevant\\New", "v");
    EXPECT_TRUE(KeyExists(platform::kRootLocalMachine, "software\\brevant\\new"));
    check.SetTest(boost::shared_ptr<VTL::Test>(new FakeTest(STRING_TEST, true)));
    // The key now exists but holds no value, so the first application fails. The second uses the
    // same check and the handle opened at construction.
    EXPECT_FALSE(check.Apply());
    // The value is read anew at each application.
    SetText("v", "now", platform::kRegSz, "SOFTWARE\\Brevant\\New");
    EXPECT_TRUE(check.Apply());
}

TEST_F(RegistryFixture, AKeyThatFailsToOpenIsNotTriedAgain)
{
    SetText("v", "1");
    // Exactly enough failures for the constructor's five attempts. A further open would succeed,
    // so a retry inside Apply would turn the expected false into true.
    m_faults.FailNextOpens(5, platform::kErrorAccessDenied);
    RegistryCheck check("HKEY_LOCAL_MACHINE", kKey, "v");
    EXPECT_EQ(std::vector<std::string>(5, "Failed to open registry key SOFTWARE\\Brevant\\Check, error = 5"),
              m_debug.Lines());
    boost::shared_ptr<FakeTest> test(new FakeTest(STRING_TEST, true));
    check.SetTest(test);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(check.Apply());
        EXPECT_EQ(std::vector<std::string>{Unable("v")}, m_trace.Lines());
    }
    // Still five after two applications, which shows that Apply made no open of its own.
    EXPECT_EQ(5, m_faults.OpenCalls());
    EXPECT_TRUE(test->calls.empty());
}

TEST_F(RegistryFixture, AValueThatChangesBetweenTheReadsIsUnreadable)
{
    SetText("v", "10");
    RegistryCheck check("HKEY_LOCAL_MACHINE", kKey, "v");
    boost::shared_ptr<FakeTest> test(new FakeTest(NUMERIC_TEST, true));
    check.SetTest(test);
    m_faults.ChangeBetweenReads("v", 1);
    EXPECT_FALSE(check.Apply());
    EXPECT_EQ(std::vector<std::string>{Unable("v")}, m_trace.Lines());
    m_faults.ClearFaults();
    // The key stayed open through the failed read, so the same check succeeds at its next
    // application.
    EXPECT_TRUE(check.Apply());
}

TEST_F(RegistryFixture, TracingOffChangesNothingAndDescribesNothing)
{
    SetDword("d", 5);
    // One below the level of the check's trace lines, so none is written.
    m_trace.level = 2;
    RegistryCheck check("HKEY_LOCAL_MACHINE", kKey, "d");
    boost::shared_ptr<FakeTest> test(new FakeTest(NUMERIC_TEST, true));
    check.SetTest(test);
    EXPECT_TRUE(check.Apply());
    // The verdict is unchanged, and Describe was not called: the trace arguments are evaluated
    // only when the line will be written. Work the check depends on must therefore stay out of
    // those arguments.
    EXPECT_EQ(0, test->describes);
    EXPECT_TRUE(m_trace.Lines().empty());
    // Raising the level takes effect on the existing check, and the single line it traces builds
    // the description once.
    m_trace.level = 3;
    EXPECT_TRUE(check.Apply());
    EXPECT_EQ(1, test->describes);
}

}  // namespace
}  // namespace VTL
