/*
 * Tests the engine's lock, text formatting, trace macros and ASCII text helpers. The trace tests
 * share a fixture that installs a standalone host; they set its levels, write lines through the
 * macros and compare what the host recorded. One of them puts another facility in the host's place
 * and later installs the host again, so which facility the macros reach is state outside the
 * fixture.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/format.h"
#include "common/text.h"
#include "common/mutex.h"
#include "common/trace.h"
#include "host/standalone/standalone_host.h"
#include "host/trace.h"

namespace VTL {
namespace {

TEST(Mutex, IsReentrantAndCountsHolds)
{
    Mutex m;
    {
        Mutex::Guard a(m);
        Mutex::Guard b(m);  // the same thread may take it again
        EXPECT_EQ(2u, m.LockCount());
    }
    EXPECT_EQ(0u, m.LockCount());
    // The count is 0 here, so Unlock returns before it touches the recursive mutex, which a thread
    // may not unlock without holding it.
    m.Unlock();  // unlocking an unheld mutex does nothing
    EXPECT_EQ(0u, m.LockCount());
}

TEST(Mutex, ExcludesOtherThreads)
{
    Mutex m;
    // The counter is not atomic: only the guard makes four threads of 10000 increments add up to
    // 40000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                Mutex::Guard g(m);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(40000, counter);
}

TEST(Format, GrowsPastTheSmallBuffer)
{
    // With its two brackets the result has 1002 characters, beyond FormatV's 256-byte buffer, so
    // this takes the second pass.
    std::string big(1000, 'x');
    EXPECT_EQ("<" + big + ">", Format("<%s>", big.c_str()));
    EXPECT_EQ("0.3333333333333333", Format("%.16g", 1.0 / 3.0));
}

// GoogleTest builds a new fixture, and with it a new host, for each test.
struct TraceFixture : ::testing::Test {
    standalone::StandaloneHost host;
    void SetUp() override { host.Install(); }
};

TEST_F(TraceFixture, LinesAppearOnlyAtOrAboveTheirLevel)
{
    struct Case {
        // With zone 3 and global 1, for example, the level 3 zone line passes and the level 2
        // global line does not.
        int zone, global;
        bool zoneLine, globalLine;
    } cases[] = {{0, 0, false, false}, {2, 2, false, true}, {3, 1, true, false}, {3, 3, true, true}};
    for (const Case& c : cases) {
        // The host serves all cases, so lines of the case before would otherwise be compared
        // again.
        host.ClearTraceLines();
        host.SetTraceLevels(c.zone, c.global);
        VTL_TRACE(3, "zone %d", 3);
        VTL_TRACE_GLOBAL(2, "global %s", "2");
        std::vector<std::string> expected;
        if (c.zoneLine) expected.push_back("zone 3");
        if (c.globalLine) expected.push_back("global 2");
        EXPECT_EQ(expected, host.TraceLines()) << c.zone << "/" << c.global;
    }
}

TEST_F(TraceFixture, ArgumentsAreNotEvaluatedBelowTheLevel)
{
    int evaluated = 0;
    // Counts its calls: an ordinary function would evaluate this argument whatever the level, a
    // macro can skip it.
    auto describe = [&] {
        ++evaluated;
        return std::string("x");
    };
    host.SetTraceLevels(2, 0);
    VTL_TRACE(3, "%s", describe().c_str());
    EXPECT_EQ(0, evaluated);
    host.SetTraceLevels(3, 0);  // the level is read anew for every line
    VTL_TRACE(3, "%s", describe().c_str());
    EXPECT_EQ(1, evaluated);
}

TEST_F(TraceFixture, DataIsNeverAFormat)
{
    host.SetTraceLevels(3, 3);
    // Were the finished line formatted a second time, %s and %n would reach for arguments that
    // nobody passed.
    std::string data = "100% %s %n";
    VTL_TRACE(3, "value %s", data.c_str());
    // ASSERT ends the test here when there is no line, because the next check indexes the first
    // one.
    ASSERT_EQ(1u, host.TraceLines().size());
    EXPECT_EQ("value 100% %s %n", host.TraceLines()[0]);
}

// A facility that does not tell its level changes: the engine must ask it before every line.
class PlainFacility : public ITraceFacility {
public:
    std::atomic<int> zone{0};
    std::atomic<int> global{0};
    std::vector<std::string> lines;
    // Only zone 2 has a level, so the zone lines below appear only if VTL_TRACE asks for that
    // zone.
    int GetZoneTraceLogLevel(int z) override { return z == 2 ? zone.load() : 0; }
    int GetGlobalTraceLogLevel() override { return global.load(); }
    void WriteLine(const std::string& line) override { lines.push_back(line); }
};

TEST_F(TraceFixture, AFacilityThatDoesNotTellItsChangesIsAskedAtEveryLine)
{
    host.SetTraceLevels(3, 3);  // the host's levels must not outlive its installation
    PlainFacility plain;
    SetTraceFacility(&plain);
    // Both levels of plain are 0, so neither line of this first pair may appear; with the host's 3
    // still in force both would.
    VTL_TRACE(3, "zone %d", 1);
    VTL_TRACE_GLOBAL(2, "global %d", 1);
    // Only the zone level rises, so of the second pair only the zone line passes.
    plain.zone = 3;
    VTL_TRACE(3, "zone %d", 2);
    VTL_TRACE_GLOBAL(2, "global %d", 2);
    // Now the global level reaches 2 while the zone falls below 3, so of the third pair only the
    // global line passes.
    plain.global = 2;
    plain.zone = 2;
    VTL_TRACE(3, "zone %d", 3);
    VTL_TRACE_GLOBAL(2, "global %d", 3);
    EXPECT_EQ((std::vector<std::string>{"zone 2", "global 3"}), plain.lines);

    // This also takes plain out of use before it goes out of scope at the end of the test.
    SetTraceFacility(nullptr);  // no facility: every level reads 0
    VTL_TRACE_GLOBAL(0, "none %d", 0);
    EXPECT_EQ(0, GetZoneTraceLogLevel(2));
    host.Install();  // the host's own levels again
    VTL_TRACE(3, "host %d", 3);
    EXPECT_EQ((std::vector<std::string>{"host 3"}), host.TraceLines());
    // Still the two lines from before: neither the line without a facility nor the host's line
    // reached plain.
    EXPECT_EQ(2u, plain.lines.size());
}

}  // namespace
}  // namespace VTL

// Case folding is ASCII only: UTF-8 bytes beyond it stay as they are whatever the locale, and a
// comparison never reads past either text.
TEST(Text, FoldsAndComparesAsciiCaseOnly)
{
    EXPECT_EQ(VTL::AsciiUpper("hkey_Local-machine \xc3\xa4"), "HKEY_LOCAL-MACHINE \xc3\xa4");
    EXPECT_EQ(VTL::AsciiLower("DWORD:\xc3\x84"), "dword:\xc3\x84");
    EXPECT_TRUE(VTL::EqualsAsciiNoCase("Software\\Brevant", "SOFTWARE\\brevant"));
    EXPECT_FALSE(VTL::EqualsAsciiNoCase("HKLM", "HKLM2"));
    // These are the UTF-8 forms of a lower-case and an upper-case a-umlaut, which a locale-aware
    // comparison could treat as equal.
    EXPECT_FALSE(VTL::EqualsAsciiNoCase("\xc3\xa4", "\xc3\x84"));
    EXPECT_TRUE(VTL::HasAtAsciiNoCase("x=DWORD:1", 2, "dword:"));
    // Only three characters follow position 2, fewer than the six looked for.
    EXPECT_FALSE(VTL::HasAtAsciiNoCase("x=DWO", 2, "dword:"));
    EXPECT_FALSE(VTL::HasAtAsciiNoCase("x", 5, ""));
    EXPECT_EQ(VTL::Trim(" \tvalue \r\n"), "value");
}
