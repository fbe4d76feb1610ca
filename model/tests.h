// The five tests. Each judges the one value form of its type and fails every other form; each describes
// itself in one line for trace lines and for the host's description of configurable tests.
// Immutable after construction and therefore safe to apply from several threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "model/test.h"

namespace VTL {

// A number against a threshold (le, eq, ge) or an inclusive range: how the numeric and the age-of-date
// tests judge. Comparisons are exact; NaN fails every logic, as its comparisons do.
class NumberComparison {
public:
    // For TEST_RANGE.
    NumberComparison(double lowerBound, double upperBound, TestLogic logic);
    // For the other logics.
    NumberComparison(double threshold, TestLogic logic);

    // Inline: the numeric test of every pass.
    bool Passes(double value) const
    {
        switch (m_logic) {
        case TEST_LE: return value <= m_first;
        case TEST_EQ: return value == m_first;
        case TEST_GE: return value >= m_first;
        case TEST_RANGE: return value >= m_first && value <= m_upper;
        default: return false;
        }
    }
    // `head` and the comparison: "Numeric:Value <= 5".
    std::string Describe(const char* head) const;

private:
    // The threshold, or a range's lower bound; and a range's upper bound. One its constructor was not
    // given is 0 (never read by a test built as the reader builds it). Two numbers, not three: every
    // numeric test keeps one, in the stretch of memory a pass walks.
    double m_first = 0;
    double m_upper = 0;
    TestLogic m_logic;
};

// The number a check read, compared.
class NumericTest : public Test {
public:
    // For TEST_RANGE.
    NumericTest(double lowerBound, double upperBound, TestLogic logic) : m_comparison(lowerBound, upperBound, logic) {}
    // For the other logics.
    NumericTest(double threshold, TestLogic logic) : m_comparison(threshold, logic) {}

    bool ApplyNumber(double value) const override { return m_comparison.Passes(value); }
    TestType GetType() const override { return NUMERIC_TEST; }
    std::string Describe() const override { return m_comparison.Describe("Numeric:"); }

private:
    NumberComparison m_comparison;
};

// One bit of a 32-bit integer. Only TEST_EQ judges; the position is taken modulo 32.
class BitTest : public Test {
public:
    BitTest(std::uint32_t bitPosition, std::uint32_t expectedValue, TestLogic logic);

    bool ApplyInteger(int value) const override;
    TestType GetType() const override { return BIT_TEST; }
    std::string Describe() const override;

private:
    std::uint32_t m_bitPosition;
    std::uint32_t m_expectedValue;
    TestLogic m_logic;
};

// The age in whole days of a date read from a text (year, month, day: 2004-02-03 or 2004/02/03), against
// "today" in local time taken from the engine's clock (platform::GetEnv().GetClock()). A date in the future has a
// negative age. Empty or unreadable texts fail; nothing is thrown.
class DeltaTimeTest : public Test {
public:
    // For TEST_RANGE; bounds in days.
    DeltaTimeTest(double lowerBound, double upperBound, TestLogic logic) : m_age(lowerBound, upperBound, logic) {}
    // For the other logics; threshold in days.
    DeltaTimeTest(double threshold, TestLogic logic) : m_age(threshold, logic) {}

    bool ApplyString(const std::string& value) const override;
    TestType GetType() const override { return DELTA_TIME_TEST; }
    std::string Describe() const override { return m_age.Describe("DeltaTime:"); }

private:
    NumberComparison m_age;  // in days
};

// A text against a threshold text: byte-wise, case-sensitive std::string order. TEST_RANGE fails.
class StringTest : public Test {
public:
    StringTest(const std::string& threshold, TestLogic logic);

    bool ApplyString(const std::string& value) const override;
    TestType GetType() const override { return STRING_TEST; }
    std::string Describe() const override;

private:
    std::string m_threshold;
    TestLogic m_logic;
};

// Presence only: the check decides without consulting the test, so every judging operation fails.
class ExistanceTest : public Test {
public:
    ExistanceTest() = default;

    virtual bool ApplyPresence() const { return true; }
    TestType GetType() const override { return EXISTANCE_TEST; }
    std::string Describe() const override { return "Existance:"; }
};

}  // namespace VTL
