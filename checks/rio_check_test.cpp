/*
 * Drives RioCheck with a fake property library and a simulated clock, so that values, missing
 * properties and elapsed time are all under the test's control. One group of tests covers what is
 * judged: the plain value, the deviation from a readback and the truncation for bit tests. Another
 * covers failures and change detection, and the last covers the settle window as a table of timed
 * steps. The fake records lookups and reads, which lets the tests prove what was not asked as well
 * as what was. The fixture must register the fake before a check is applied and withdraw it before
 * the fake is destroyed.
 */
#include "checks/rio_check.h"

#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "checks/testing/host_fixture.h"
#include "model/tests.h"
#include "platform/clock.h"
#include "platform/overlay_env.h"
#include "platform/memory/simulated_clock.h"

namespace VTL {
namespace {

using testing::RecordingTest;

// Properties by symbol; remembers every lookup and every read (by symbol, "#0" for handle 0).
class FakeProperties : public IPropertyLibrary {
public:
    // Handles are counted from 1, because 0 means that a property was not found. Setting a known
    // symbol again keeps its handle and changes just the value.
    void Set(const std::string& symbol, double value)
    {
        if (!m_handles.count(symbol)) m_handles[symbol] = ++m_lastHandle;
        m_values[m_handles[symbol]] = value;
    }
    // The value stays behind under the old handle, but the symbol can no longer be looked up. A
    // later Set gives the symbol a new handle.
    void Remove(const std::string& symbol) { m_handles.erase(symbol); }
    PropertyHandle GetHandle(const char* symbol) override
    {
        // Recorded before the search, so failed lookups are counted too.
        lookups.push_back(symbol);
        auto it = m_handles.find(symbol);
        return it == m_handles.end() ? 0 : it->second;
    }
    double GetLastTransferValue(PropertyHandle handle) override
    {
        // A read through handle 0 is a caller's mistake that would otherwise leave no mark, so it
        // is logged under a name of its own for SettleWindow to look for.
        if (handle == 0) reads.push_back("#0");
        for (const auto& h : m_handles)
            if (h.second == handle) reads.push_back(h.first);
        return m_values[handle];
    }
    std::vector<std::string> lookups;
    std::vector<std::string> reads;

private:
    std::map<std::string, PropertyHandle> m_handles;
    std::map<PropertyHandle, double> m_values;
    PropertyHandle m_lastHandle = 0;
};

class RioCheckTest : public testing::HostFixture {
protected:
    // clock is declared before installedClock, so it exists when the overlay takes it and outlives
    // the overlay at destruction.
    RioCheckTest() : installedClock(platform::SystemEnvSettings().WithClock(clock)) { SetPropertyLibrary(&props); }
    // Runs before the members are destroyed, so the library pointer never refers to a dead props.
    ~RioCheckTest() override { SetPropertyLibrary(nullptr); }

    FakeProperties props;
    // The start lies well beyond the 10 second windows used below. A check whose window was never
    // opened has its start at 0 and therefore counts as expired.
    platform::SimulatedClock clock{100000};
    platform::ScopedOverlay installedClock;
};

// With a readback the test judges the deviation, otherwise the value itself. The settle time is 0
// throughout, so no window can hide the test's answer.
TEST_F(RioCheckTest, TestsTheValueOrTheReadbacksDeviation)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* readback;  // "" for none
        bool absolute;
        double value;
        double readbackValue;
        TestPtr test;
        bool expected;
        const char* line;
    };
    // In the signed relative row, a value of 10 against -8 gives 18 / -8 = -2.25, which passes "<=
    // 0" although the two are far apart. In the bit rows, 0.9 truncates to 0, and -3.9 to -3,
    // whose lowest bit is set.
    const Case cases[] = {
        {"", true, 4.5, 0, boost::make_shared<NumericTest>(5.0, TEST_LE), true,
         "Value for rio property SP is 4.500000 , test: Numeric:Value <= 5, state: Ok"},
        {"RB", true, 10, 10.5, boost::make_shared<NumericTest>(0.5, TEST_LE), true,
         "Tolerance for rio property SP cf RB is 0.500000 , test: Numeric:Value <= 0.5, state: Ok"},
        {"RB", true, 10, 9, boost::make_shared<NumericTest>(0.5, TEST_LE), false,
         "Tolerance for rio property SP cf RB is 1.000000 , test: Numeric:Value <= 0.5, state: Error"},
        // Relative to the signed readback, not to the set point.
        {"RB", false, 10, 8, boost::make_shared<NumericTest>(0.25, TEST_EQ), true,
         "Tolerance for rio property SP cf RB is 0.250000 , test: Numeric:Value == 0.25, state: Ok"},
        {"RB", false, 10, -8, boost::make_shared<NumericTest>(0.0, TEST_LE), true,
         "Tolerance for rio property SP cf RB is -2.250000 , test: Numeric:Value <= 0, state: Ok"},
        // A readback of 0 divides by zero; the test judges the infinity.
        {"RB", false, 10, 0, boost::make_shared<NumericTest>(1e300, TEST_GE), true,
         "Tolerance for rio property SP cf RB is inf , test: Numeric:Value >= 1e+300, state: Ok"},
        // A bit test sees the value truncated toward zero.
        {"RB", true, 10, 9.1, boost::make_shared<BitTest>(0, 0, TEST_EQ), true,
         "Tolerance for rio property SP cf RB is 0.900000 , test: Bit, pos 0 Value == 0, state: Ok"},
        {"", true, -3.9, 0, boost::make_shared<BitTest>(0, 1, TEST_EQ), true,
         "Value for rio property SP is -3.900000 , test: Bit, pos 0 Value == 1, state: Ok"},
        // Beyond 32 bits, and NaN, read as 0x80000000: only bit 31 is set.
        {"", true, 3e9, 0, boost::make_shared<BitTest>(31, 1, TEST_EQ), true,
         "Value for rio property SP is 3000000000.000000 , test: Bit, pos 31 Value == 1, state: Ok"},
        {"", true, nan, 0, boost::make_shared<BitTest>(0, 0, TEST_EQ), true,
         "Value for rio property SP is nan , test: Bit, pos 0 Value == 0, state: Ok"},
        {"", true, -1e12, 0, boost::make_shared<BitTest>(30, 0, TEST_EQ), true,
         "Value for rio property SP is -1000000000000.000000 , test: Bit, pos 30 Value == 0, state: Ok"},
        // Other test types fail, with the line.
        {"", true, 1, 0, boost::make_shared<StringTest>("1", TEST_EQ), false,
         "Value for rio property SP is 1.000000 , test: String:Value == 1, state: Error"},
        {"", true, 1, 0, boost::make_shared<ExistanceTest>(), false,
         "Value for rio property SP is 1.000000 , test: Existance:, state: Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        props.Set("SP", c.value);
        props.Set("RB", c.readbackValue);
        RioCheck check("SP", c.readback, 0, false, c.absolute, false);
        check.SetTest(c.test);
        check.Apply();  // the first Apply of a readback check traces the set point's change from 0
        host.ClearTraceLines();
        // The second Apply finds the set point unchanged, so the line about the tested value must
        // stand alone.
        EXPECT_EQ(c.expected, check.Apply());
        EXPECT_EQ(std::vector<std::string>{c.line}, Lines());
    }
}

TEST(RioCheckTruncation, IsDefinedForEveryDouble)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        std::int32_t expected;
    } cases[] = {
        {0.9, 0},
        {-0.9, 0},
        {2147483647.9, 2147483647},
        {-2147483648.9, std::numeric_limits<std::int32_t>::min()},
        {2147483648.0, std::numeric_limits<std::int32_t>::min()},
        {-2147483649.0, std::numeric_limits<std::int32_t>::min()},
        {inf, std::numeric_limits<std::int32_t>::min()},
        {-inf, std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, RioCheck::TruncateToInt32(c.value)) << c.value;
}

// The three blocks share one recording test, so the count at the end shows how many of the
// applications got as far as asking it.
TEST_F(RioCheckTest, FailureTable)
{
    auto test = boost::make_shared<RecordingTest>(NUMERIC_TEST);
    {
        RioCheck check("SP", "", 0, false, true, false);
        check.SetTest(test);
        EXPECT_FALSE(check.Apply());
        EXPECT_EQ(std::vector<std::string>{"Could not find handle for rio property SP"}, Lines());
        // An unknown property must not be read at all, not even through handle 0.
        EXPECT_TRUE(props.reads.empty());
    }
    host.ClearTraceLines();
    props.Set("SP", 5);
    {
        RioCheck check("SP", "RB", 0, false, true, false);
        check.SetTest(test);
        EXPECT_FALSE(check.Apply());
        // The set point's change is still seen and kept.
        EXPECT_TRUE(check.HasSettingChanged());
        EXPECT_EQ((std::vector<std::string>{"State change in setting SP - before: 0.000000, now 5.000000",
                                            "Could not find handle for rio readback property RB"}),
                  Lines());
        // The failed Apply has already remembered the set point 5, so this one sees no change. The
        // deviation is |5 - 5| = 0 and the test is asked for the first time.
        props.Set("RB", 5);
        EXPECT_TRUE(check.Apply());
        EXPECT_FALSE(check.HasSettingChanged());
    }
    host.ClearTraceLines();
    {
        RioCheck check("SP", "", 0, false, true, false);
        EXPECT_FALSE(check.Apply());
        EXPECT_EQ(std::vector<std::string>{"No test assoiciated with this RIO check (SP)"}, Lines());
    }
    // Just the successful Apply reached the test; a missing property or readback ends the check
    // earlier, and the last block had no test attached.
    EXPECT_EQ(1u, test->Calls().size());
}

// Both checks watch the same property, so the readback is the one difference between them.
TEST_F(RioCheckTest, OnlyACheckWithAReadbackReportsASettingChange)
{
    auto test = boost::make_shared<NumericTest>(100.0, TEST_LE);
    props.Set("SP", 5);
    props.Set("RB", 5);
    RioCheck plain("SP", "", 0, false, true, false);
    RioCheck withReadback("SP", "RB", 0, false, true, false);
    plain.SetTest(test);
    withReadback.SetTest(test);
    // The first 5 counts as a change because a new check remembers 0. Repeating a value is no
    // change, and going back to an earlier one is.
    const struct {
        double setPoint;
        bool changed;
    } steps[] = {{5, true}, {5, false}, {7, true}, {7, false}, {5, true}};
    for (const auto& s : steps) {
        props.Set("SP", s.setPoint);
        plain.Apply();
        withReadback.Apply();
        EXPECT_FALSE(plain.HasSettingChanged());
        EXPECT_EQ(s.changed, withReadback.HasSettingChanged()) << s.setPoint;
    }
}

// NaN differs from itself, so a plain comparison would see a change at each Apply and keep
// reopening the window.
TEST_F(RioCheckTest, ASetPointThatStaysNaNHasNotChanged)
{
    props.Set("SP", std::numeric_limits<double>::quiet_NaN());
    props.Set("RB", 5);
    RioCheck check("SP", "RB", 10, false, true, false);
    check.SetTest(boost::make_shared<NumericTest>(1.0, TEST_LE));
    EXPECT_TRUE(check.Apply());  // 0 to NaN is a change: the window opens
    EXPECT_TRUE(check.HasSettingChanged());
    // One millisecond past the 10 second window. Had the second Apply reopened it, the check would
    // pass untested instead of failing.
    clock.Advance(10001);
    EXPECT_FALSE(check.Apply());  // still NaN: tested, and a NaN deviation fails
    EXPECT_FALSE(check.HasSettingChanged());
}

// Both statuses are on and gas is asked for, so a check that looked at them would show it. The
// lookup list must hold "SP" three times and nothing else.
TEST_F(RioCheckTest, WithoutASettleTimeNoStatusIsReadAndEveryApplyTests)
{
    props.Set("SP", 1);
    props.Set("OPERATE_STATUS", 1);
    props.Set("APCI_GAS_STATUS", 1);
    auto test = boost::make_shared<RecordingTest>(NUMERIC_TEST);
    RioCheck check("SP", "", 0, false, true, true);
    check.SetTest(test);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(check.Apply());
    EXPECT_EQ(3u, test->Calls().size());
    EXPECT_EQ(std::vector<std::string>(3, "SP"), props.lookups);
    for (const std::string& line : Lines()) EXPECT_EQ(std::string::npos, line.find("settle timer")) << line;
}

// One evaluation of a settle scenario: what changes before it and what it must give.
struct Step {
    // Added to the clock before the evaluation, so it is the time since the previous step.
    std::uint32_t advanceMs;
    // Written to the readback as well, which keeps the deviation at 0. An empty value leaves both
    // as they were.
    std::optional<double> setPoint;
    std::optional<double> operate;  // std::nullopt keeps the status, -1 removes the property
    std::optional<double> gas;
    bool answer;    // what the test answers if asked
    bool expected;  // the check's result
    // Separates a pass given by the settle rule from a pass given by the test, which look the same
    // in the result.
    bool tested;    // whether the test was asked
};

// A sequence for one check object. The steps depend on each other, since the window and the
// remembered statuses carry over.
struct Scenario {
    const char* name;
    bool activeBeforeSettle;
    bool activeWithGas;
    std::uint32_t startTicks;
    std::vector<Step> steps;
};

// The window is open while the elapsed time is at most 10000 ms, so many steps come in pairs at
// 10000 and one more. A new set point, a status switching on or a passed test starts it again; a
// failed test does not.
TEST_F(RioCheckTest, SettleWindow)
{
    const double kRemove = -1;
    // In the wrap scenario the counter starts 4096 ms below its wrap. Advancing 8192 ms leaves it
    // at 4096, yet unsigned subtraction still gives 8192; 1808 more make 10000, and the next
    // millisecond expires the window. In the third scenario the pass at step two restarts the
    // window, so step three is again at exactly 10000 ms and still tested.
    const Scenario scenarios[] = {
        {"silent while the window is open",
         false,
         false,
         100000,
         {
             {0, 5.0, 0.0, {}, false, true, false},     // new set point opens the window
             {10000, {}, {}, {}, false, true, false},   // exactly the settle time: still open
             {1, {}, {}, {}, false, false, true},       // expired: tested, fails
             {1, {}, {}, {}, true, true, true},         // a failing check is tested every time; this pass
             {10000, {}, {}, {}, false, true, false},   // reopened the window
             {1, {}, {}, {}, true, true, true},
             {20000, 6.0, {}, {}, true, true, false},   // a new set point reopens it
             {20000, {}, 1.0, {}, false, true, false},  // operate switching on reopens it
             {20000, {}, 1.0, {}, false, false, true},  // operate staying on does not
             {20000, {}, 0.0, {}, false, false, true},
             {1, {}, kRemove, {}, false, false, true},  // a missing status reads as off
             {1, {}, 1.0, {}, false, true, false},      // so this is a switch-on
             {20000, {}, {}, 1.0, false, false, true},  // gas is not watched
         }},
        {"gas watched",
         false,
         true,
         100000,
         {
             {0, 5.0, 0.0, 0.0, false, true, false},
             {10001, {}, {}, 2.0, false, false, true},  // bit 0 clear: off
             {1, {}, {}, 3.0, false, true, false},      // bit 0 set: switched on
             {10001, {}, {}, 3.0, false, false, true},
             {1, {}, {}, std::numeric_limits<double>::quiet_NaN(), false, false, true},  // NaN: off
             {1, {}, {}, kRemove, false, false, true},
             {1, {}, {}, 1.0, false, true, false},
         }},
        {"active only while the window is open",
         true,
         false,
         100000,
         {
             {0, 5.0, 0.0, {}, false, false, true},    // open: tested
             {10000, {}, {}, {}, true, true, true},    // still open: tested, and the pass restarts it
             {10000, {}, {}, {}, false, false, true},
             {10001, {}, {}, {}, false, true, false},  // expired: passes untested
             {0, 7.0, {}, {}, false, false, true},
         }},
        {"across the tick counter's wrap",
         false,
         false,
         0xFFFFF000u,
         {
             {0, 5.0, 0.0, {}, false, true, false},
             {0x2000, {}, {}, {}, false, true, false},  // 8192 ms after the start, across the wrap
             {1808, {}, {}, {}, false, true, false},    // 10000 ms
             {1, {}, {}, {}, false, false, true},
         }},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        clock.SetTicks(sc.startTicks);
        // Assigning over the member empties handles and records but keeps its address, so the
        // library registered by the fixture stays valid.
        props = FakeProperties();
        // Zero equals what a new check remembers, so the set point of 5 in the first step is what
        // opens the window.
        props.Set("SP", 0);
        props.Set("RB", 0);
        auto test = boost::make_shared<RecordingTest>(NUMERIC_TEST);
        RioCheck check("SP", "RB", 10, sc.activeBeforeSettle, true, sc.activeWithGas);
        check.SetTest(test);
        int n = 0;
        for (const Step& s : sc.steps) {
            SCOPED_TRACE("step " + std::to_string(++n));
            clock.Advance(s.advanceMs);
            if (s.setPoint) {
                props.Set("SP", *s.setPoint);
                props.Set("RB", *s.setPoint);
            }
            if (s.operate) {
                if (*s.operate == kRemove)
                    props.Remove("OPERATE_STATUS");
                else
                    props.Set("OPERATE_STATUS", *s.operate);
            }
            if (s.gas) {
                if (*s.gas == kRemove)
                    props.Remove("APCI_GAS_STATUS");
                else
                    props.Set("APCI_GAS_STATUS", *s.gas);
            }
            test->SetAnswer(s.answer);
            // The test object lives through the scenario, so its record must be emptied for the
            // tested column to speak of this step alone.
            test->ClearCalls();
            EXPECT_EQ(s.expected, check.Apply());
            EXPECT_EQ(s.tested, !test->Calls().empty());
        }
        // Statuses that were not found are never read through handle 0, and gas only when watched.
        for (const std::string& r : props.reads) EXPECT_NE("#0", r);
        // Lookups are searched rather than reads, because a status that is absent is looked up but
        // never read.
        bool gasRead = false;
        for (const std::string& l : props.lookups) gasRead = gasRead || l == "APCI_GAS_STATUS";
        EXPECT_EQ(sc.activeWithGas, gasRead);
    }
}

// The order of the lines follows the evaluation: the change is seen first, then the timer
// restarts, then the open window gives the result.
TEST_F(RioCheckTest, SettleTraces)
{
    props.Set("SP", 5);
    props.Set("RB", 5);
    auto test = boost::make_shared<NumericTest>(1.0, TEST_LE);
    RioCheck silent("SP", "RB", 10, false, true, false);
    silent.SetTest(test);
    EXPECT_TRUE(silent.Apply());
    EXPECT_EQ((std::vector<std::string>{"State change in setting SP - before: 0.000000, now 5.000000",
                                        "Check for rio property SP restarting settle timer",
                                        "Check for rio property SP returning OK as settle timer running"}),
              Lines());
    host.ClearTraceLines();
    // Without a readback a changed value does not open the window, and the absent operate status
    // reads as off. The start stays at 0, and 100000 elapsed ms exceed the 10000 allowed.
    RioCheck active("SP", "", 10, true, true, false);
    active.SetTest(test);
    EXPECT_TRUE(active.Apply());  // started long after the counter's start: expired from the outset
    EXPECT_EQ(std::vector<std::string>{"Check for rio property SP returning OK as settle timer expired"}, Lines());
}

}  // namespace
}  // namespace VTL
