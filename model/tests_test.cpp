/*
 * Exercises the value tests through table-driven cases: each row pairs a built test with an input
 * and the expected verdict, and a loop applies it and names the failing row. Numeric, bit and text
 * rows depend only on their arguments. Date rows also depend on today, so they run with a
 * simulated clock installed through scoped overlays, with the fixture pinning the time zone as
 * well, and the time is set before a date is judged. The last case applies shared instances from
 * several threads.
 */
#include "model/tests.h"

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/overlay_env.h"
#include "platform/env.h"
#include "platform/memory/simulated_clock.h"

namespace VTL {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// Outside the named 0 to 3, yet well defined because the enumeration has a fixed underlying type.
// It drives the default branches, where comparisons fail and descriptions stop after the head.
const TestLogic kBadLogic = static_cast<TestLogic>(7);

// A shared base pointer lets one table hold tests of different classes and reach them through the
// virtual calls.
typedef boost::shared_ptr<Test> T;

T Numeric(double threshold, TestLogic logic) { return T(new NumericTest(threshold, logic)); }
// The bounds are not put in order: with 20 and 10, a value of 15 fails at 15 >= 20, so a reversed
// range accepts nothing.
T NumericRange(double lower, double upper) { return T(new NumericTest(lower, upper, TEST_RANGE)); }

TEST(NumericTest, ComparesExactlyByLogic)
{
    // The mismatched constructor rows use values that tell a zeroed bound from a kept one. With
    // (-2, 5, TEST_GE) the threshold is 0, so -1 fails, whereas a kept -2 would let it pass.
    struct Case {
        T test;
        double value;
        bool passes;
    } cases[] = {
        {NumericRange(10, 20), 10, true},       {NumericRange(10, 20), 20, true},
        {NumericRange(10, 20), 9.999, false},   {NumericRange(10, 20), 20.001, false},
        {NumericRange(10, 20), kNaN, false},    {NumericRange(20, 10), 15, false},
        {Numeric(5, TEST_LE), 5, true},         {Numeric(5, TEST_LE), 5.000001, false},
        {Numeric(5, TEST_LE), -kInf, true},     {Numeric(5, TEST_LE), kNaN, false},
        {Numeric(5, TEST_EQ), 5, true},         {Numeric(5, TEST_EQ), 5.0000000001, false},
        {Numeric(5, TEST_EQ), kNaN, false},     {Numeric(kNaN, TEST_EQ), kNaN, false},
        {Numeric(5, TEST_GE), 5, true},         {Numeric(5, TEST_GE), 4.999, false},
        {Numeric(5, TEST_GE), kInf, true},      {Numeric(5, TEST_GE), kNaN, false},
        {Numeric(5, kBadLogic), 5, false},      {Numeric(-0.0, TEST_EQ), 0.0, true},
        // Built for another logic than its constructor's, a comparison's threshold or bounds are 0.
        {T(new NumericTest(2, 5, TEST_LE)), 0, true},  {T(new NumericTest(2, 5, TEST_LE)), 1, false},
        {T(new NumericTest(-2, 5, TEST_GE)), -1, false}, {T(new NumericTest(3, TEST_RANGE)), 0, true},
        {T(new NumericTest(3, TEST_RANGE)), 3, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.passes, c.test->ApplyNumber(c.value)) << c.test->Describe() << " with " << c.value;
    }
}

TEST(Tests, Describe)
{
    // Numbers print with up to 16 significant digits, enough for a third to show sixteen 3s while
    // 0.1 still reads as 0.1. A range prints its upper bound first. The bit position is printed as
    // given, not reduced modulo 32.
    struct Case {
        T test;
        const char* text;
    } cases[] = {
        {NumericRange(10, 20), "Numeric:20>= Value >= 10"},
        {Numeric(5, TEST_LE), "Numeric:Value <= 5"},
        {Numeric(0.1, TEST_LE), "Numeric:Value <= 0.1"},
        {Numeric(1.0 / 3.0, TEST_LE), "Numeric:Value <= 0.3333333333333333"},
        {Numeric(-2.5, TEST_EQ), "Numeric:Value == -2.5"},
        {Numeric(1e20, TEST_GE), "Numeric:Value >= 1e+20"},
        {Numeric(5, kBadLogic), "Numeric:"},
        {T(new DeltaTimeTest(30, TEST_GE)), "DeltaTime:Value >= 30"},
        {T(new DeltaTimeTest(0.5, 7, TEST_RANGE)), "DeltaTime:7>= Value >= 0.5"},
        {T(new StringTest("abc", TEST_EQ)), "String:Value == abc"},
        {T(new StringTest("abd", TEST_LE)), "String:Value <= abd"},
        {T(new StringTest("x y", TEST_GE)), "String:Value >= x y"},
        {T(new StringTest("abc", TEST_RANGE)), "String:"},
        {T(new BitTest(3, 1, TEST_EQ)), "Bit, pos 3 Value == 1"},
        {T(new BitTest(3, 1, TEST_GE)), "Bit, pos 3"},
        {T(new BitTest(4000000000u, 0, TEST_EQ)), "Bit, pos 4000000000 Value == 0"},
        {T(new ExistanceTest), "Existance:"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, c.test->Describe());
}

// Each class judges one value form; the others fail, whatever the value.
TEST(Tests, OtherValueFormsFailAndTypesAreFixed)
{
    struct Case {
        T test;
        TestType type;
        bool judgesString, judgesInteger, judgesNumber;
    } cases[] = {
        {Numeric(5, TEST_EQ), NUMERIC_TEST, false, false, true},
        {T(new BitTest(0, 1, TEST_EQ)), BIT_TEST, false, true, false},
        {T(new DeltaTimeTest(-1e9, 1e9, TEST_RANGE)), DELTA_TIME_TEST, true, false, false},
        {T(new StringTest("5", TEST_EQ)), STRING_TEST, true, false, false},
        {T(new ExistanceTest), EXISTANCE_TEST, false, false, false},
    };
    // Needed by the date row, which asks the installed environment for today. No time is set here:
    // bounds of a billion days either way accept the age whatever valid date the clock gives.
    platform::SimulatedClock clock;
    platform::ScopedOverlay installed{platform::SystemEnvSettings().WithClock(clock)};
    for (const Case& c : cases) {
        EXPECT_EQ(c.type, c.test->GetType());
        // Values that would pass if the form were judged.
        EXPECT_EQ(c.judgesString, c.test->ApplyString(c.type == DELTA_TIME_TEST ? "2004-02-03" : "5"));
        // 5 has bit 0 set, so the bit row passes: 5 & 1 equals 1 << 0.
        EXPECT_EQ(c.judgesInteger, c.test->ApplyInteger(5));
        EXPECT_EQ(c.judgesNumber, c.test->ApplyNumber(5));
    }
    // Called on the concrete class because the base class does not declare this operation.
    EXPECT_TRUE(ExistanceTest().ApplyPresence());
}

TEST(BitTest, TestsOneBitAsUnsigned)
{
    // The masked bit is compared with the expected value shifted to the same place. Position 35
    // becomes 35 & 31 = 3, so 8 matches. Expecting 2 at position 3 compares with 16, while the
    // mask leaves only 0 or 8. -1 has all bits set, and INT_MIN has bit 31 alone.
    struct Case {
        std::uint32_t position, expected;
        TestLogic logic;
        int value;
        bool passes;
    } cases[] = {
        {3, 1, TEST_EQ, 8, true},         {3, 1, TEST_EQ, 7, false},       {3, 0, TEST_EQ, 7, true},
        {3, 0, TEST_EQ, 8, false},        {3, 1, TEST_EQ, -1, true},       {0, 1, TEST_EQ, 1, true},
        {31, 1, TEST_EQ, INT_MIN, true},  {31, 0, TEST_EQ, INT_MAX, true}, {31, 1, TEST_EQ, INT_MAX, false},
        {35, 1, TEST_EQ, 8, true},  // position taken modulo 32
        {3, 2, TEST_EQ, 8, false},        {3, 2, TEST_EQ, 16, false},  // an expected value above 1 never matches
        {3, 1, TEST_LE, 8, false},        {3, 1, kBadLogic, 8, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.passes, BitTest(c.position, c.expected, c.logic).ApplyInteger(c.value))
            << "pos " << c.position << " expected " << c.expected << " logic " << c.logic << " value " << c.value;
    }
}

TEST(StringTest, ComparesBytewiseAndCaseSensitive)
{
    // A prefix sorts before the longer text, so "ab" is below both "abc" and "abd", and a trailing
    // space is enough to break equality.
    struct Case {
        const char* threshold;
        TestLogic logic;
        const char* value;
        bool passes;
    } cases[] = {
        {"abc", TEST_EQ, "abc", true},  {"abc", TEST_EQ, "ABC", false},  {"abc", TEST_EQ, "abc ", false},
        {"abd", TEST_LE, "abc", true},  {"abd", TEST_LE, "ab", true},    {"abd", TEST_LE, "abe", false},
        {"abd", TEST_LE, "abd", true},  {"abc", TEST_GE, "abd", true},   {"abc", TEST_GE, "ab", false},
        {"abc", TEST_GE, "\xe9", true},  // bytes compare as unsigned: 0xE9 sorts after 'a'
        {"abd", TEST_LE, "\xe9", false}, {"", TEST_LE, "", true},         {"abc", TEST_RANGE, "abc", false},
        {"abc", kBadLogic, "abc", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.passes, StringTest(c.threshold, c.logic).ApplyString(c.value))
            << c.threshold << " logic " << c.logic << " '" << c.value << "'";
    }
}

// "Today" is fixed through the simulated clock and the process's time zone.
class DeltaTimeFixture : public ::testing::Test {
protected:
    // May be called after a test is built, since a date test reads the clock on each application,
    // not at construction.
    void SetNowUtc(std::time_t t) { clock.SetNow(t); }

    // Declared before the overlay that uses it: members are destroyed in reverse order, so the
    // overlay is gone before the clock.
    platform::SimulatedClock clock;
    platform::ScopedOverlay installed{platform::SystemEnvSettings().WithClock(clock)};
    // Sets only the zone; the cases rely on the clock installed just above staying in effect
    // beneath it.
    platform::ScopedOverlay utc{platform::SystemEnvSettings().WithTimeZone("UTC0")};
};

const std::time_t k20240315_1030Utc = 1710498600;

TEST_F(DeltaTimeFixture, JudgesAgeInDays)
{
    SetNowUtc(k20240315_1030Utc);
    // Leap days count: 14 February is 15 days before the 29th, plus 15 in March, giving 30, so 13
    // February is 31 and out of range. Twenty years back is 20 * 365 + 5 = 7305.
    struct Case {
        T test;
        const char* date;
        bool passes;
    } cases[] = {
        {T(new DeltaTimeTest(30, TEST_GE)), "2024-02-14", true},   // 30 days (across 29 February)
        {T(new DeltaTimeTest(30, TEST_GE)), "2024-03-14", false},  // yesterday
        {T(new DeltaTimeTest(0, TEST_LE)), "2024-03-16", true},    // the future: age -1
        {T(new DeltaTimeTest(-1, TEST_EQ)), "2024-03-16", true},
        {T(new DeltaTimeTest(0, TEST_EQ)), "2024-03-15", true},
        {T(new DeltaTimeTest(1, 30, TEST_RANGE)), "2024/02/14", true},
        {T(new DeltaTimeTest(1, 30, TEST_RANGE)), "2024-02-13", false},
        {T(new DeltaTimeTest(1, 30, TEST_RANGE)), "2024-03-15", false},
        {T(new DeltaTimeTest(7305, TEST_EQ)), "2004-03-15", true},
        {T(new DeltaTimeTest(0, kBadLogic)), "2024-03-15", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.passes, c.test->ApplyString(c.date)) << c.test->Describe() << " " << c.date;
}

TEST_F(DeltaTimeFixture, ReadsDelimitedDatesAndFailsOnAnythingElse)
{
    SetNowUtc(1075896000);  // 2004-02-04 12:00 UTC
    // An exact age of one day also catches swapped fields: read as 2 March, the first text would
    // have age -27.
    DeltaTimeTest oneDay(1, TEST_EQ);
    for (const char* text : {"2004-02-03", "2004/02/03", "2004.02.03", "2004 02 03", "2004-Feb-03"}) {
        EXPECT_TRUE(oneDay.ApplyString(text)) << text;
    }
    // Accepts any date that can be read, so a false result below means the reading failed, not the
    // comparison.
    DeltaTimeTest anyAge(-1e9, 1e9, TEST_RANGE);
    for (const char* text : {"", " ", "yesterday", "2004-02-30", "2004-13-01", "2004", "20040203",
                             "2004-02-03x", "10000-01-01", "not-a-date-time"}) {
        // Starts as true so that the false seen below must have come from the call.
        bool result = true;
        EXPECT_NO_THROW(result = anyAge.ApplyString(text)) << text;
        EXPECT_FALSE(result) << "'" << text << "'";
    }
}

// When the clock's time has no local date in the date library's years, or none at all, the test fails.
TEST_F(DeltaTimeFixture, FailsWhenTodayCannotBeFormed)
{
    const DeltaTimeTest anyAge(-1e12, 1e12, TEST_RANGE);
    // The first two rows sit just past the edges of the year check: tm_year 8100 against a limit
    // of 8099, and -501 against -500. The third passes only because that check precedes the
    // addition of 1900. The values need a 64-bit time_t.
    const std::time_t cases[] = {
        253402300800,                             // 10000-01-01: beyond the library's last year
        -17987443201,                             // 1399-12-31 23:59:59: before its first
        67768036191676799,                        // the last second with a year in int: the year plus 1900 overflows
        std::numeric_limits<std::time_t>::max(),  // no local time at all
    };
    for (std::time_t now : cases) {
        SetNowUtc(now);
        bool result = true;
        EXPECT_NO_THROW(result = anyAge.ApplyString("2024-03-15")) << now;
        EXPECT_FALSE(result) << now;
    }
    // The same instance and text pass once the clock is back in range, so the failures above came
    // from today's date alone and left nothing behind.
    SetNowUtc(k20240315_1030Utc);
    EXPECT_TRUE(anyAge.ApplyString("2024-03-15"));
}

// Today is the local date: far from UTC the day differs from the UTC day.
TEST_F(DeltaTimeFixture, TodayIsTheLocalDate)
{
    struct Case {
        const char* zone;
        std::time_t now;
        const char* today;
    } cases[] = {
        {"KIT-14", k20240315_1030Utc, "2024-03-16"},  // UTC+14: 00:30 on the 16th
        {"BIT+12", k20240315_1030Utc, "2024-03-14"},  // UTC-12: 22:30 on the 14th
        {"UTC0", 1710547199, "2024-03-15"},           // 23:59:59 UTC
        {"UTC0", 1710547200, "2024-03-16"},           // midnight
    };
    // One instance serves all zones, because the local date is worked out anew on each
    // application.
    DeltaTimeTest today(0, TEST_EQ);
    for (const Case& c : cases) {
        // POSIX zone strings give the offset to add to local time to reach UTC, so a minus sign
        // means east of Greenwich. The overlay lasts one iteration and then yields to the
        // fixture's UTC.
        platform::ScopedOverlay zone{platform::SystemEnvSettings().WithTimeZone(c.zone)};
        SetNowUtc(c.now);
        EXPECT_TRUE(today.ApplyString(c.today)) << c.zone << " " << c.now;
    }
}

// Tests have no changing state: one instance may be applied from several threads at once.
TEST_F(DeltaTimeFixture, OneTestAppliedFromSeveralThreads)
{
    // Set before any thread starts; from then on the threads only read the clock.
    SetNowUtc(k20240315_1030Utc);
    const DeltaTimeTest age(0, TEST_EQ);
    const NumericTest number(10, 20, TEST_RANGE);
    std::vector<std::thread> threads;
    // One slot per thread, sized up front, so the counters need no lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Mixes a passing date, an unreadable one and a number, so the failing path of
                // date reading runs concurrently too.
                if (!age.ApplyString("2024-03-15") || age.ApplyString("bad") || !number.ApplyNumber(15)) {
                    ++failures[t];
                }
            }
        });
    }
    // Joining comes before the counters are read, which makes each thread's writes visible here.
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(std::vector<int>(4, 0), failures);
}

}  // namespace
}  // namespace VTL
