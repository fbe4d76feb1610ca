#include "model/tests.h"

#include <ctime>

#include <boost/date_time/gregorian/gregorian.hpp>

#include "common/format.h"
#include "platform/clock.h"
#include "platform/env.h"

namespace VTL {

namespace {

// Today's calendar date in local time, from the engine's clock. False when the clock's time cannot be
// broken down or lies outside the date library's years.
bool LocalToday(boost::gregorian::date& today)
{
    std::tm local{};
    if (!platform::GetEnv().LocalTime(platform::GetEnv().GetClock().Now(), local)) return false;
    // The date library's years are 1400 to 9999; checked first so the sum below cannot overflow.
    if (local.tm_year < 1400 - 1900 || local.tm_year > 9999 - 1900) return false;
    try {
        today = boost::gregorian::date(static_cast<unsigned short>(local.tm_year + 1900),
                                       static_cast<unsigned short>(local.tm_mon + 1),
                                       static_cast<unsigned short>(local.tm_mday));
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

// --- NumberComparison

// A range keeps both bounds; built for another logic, the comparison's threshold is 0.
NumberComparison::NumberComparison(double lowerBound, double upperBound, TestLogic logic)
    : m_first(logic == TEST_RANGE ? lowerBound : 0), m_upper(logic == TEST_RANGE ? upperBound : 0), m_logic(logic)
{
}

// A threshold; built for a range, both bounds are 0.
NumberComparison::NumberComparison(double threshold, TestLogic logic)
    : m_first(logic == TEST_RANGE ? 0 : threshold), m_logic(logic)
{
}

// Written so that NaN fails every logic: each comparison with NaN is false.
std::string NumberComparison::Describe(const char* head) const
{
    std::string text = head;
    switch (m_logic) {
    case TEST_LE: text += Format("Value <= %.16g", m_first); break;
    case TEST_EQ: text += Format("Value == %.16g", m_first); break;
    case TEST_GE: text += Format("Value >= %.16g", m_first); break;
    case TEST_RANGE: text += Format("%.16g>= Value >= %.16g", m_upper, m_first); break;
    default: break;
    }
    return text;
}

// --- BitTest

BitTest::BitTest(std::uint32_t bitPosition, std::uint32_t expectedValue, TestLogic logic)
    : m_bitPosition(bitPosition), m_expectedValue(expectedValue), m_logic(logic)
{
}

bool BitTest::ApplyInteger(int value) const
{
    if (m_logic != TEST_EQ) return false;
    const std::uint32_t shift = m_bitPosition & 31u;
    const std::uint32_t mask = 1u << shift;
    // Unsigned 32-bit throughout: a negative value is its two's-complement bit pattern, and the expected
    // value is shifted like the mask, losing the bits shifted past bit 31. So an expected value above 1
    // never matches unless only its lowest bit survives the shift (2 at position 31 reads as 0).
    return (static_cast<std::uint32_t>(value) & mask) == (m_expectedValue << shift);
}

std::string BitTest::Describe() const
{
    std::string text = Format("Bit, pos %u", static_cast<unsigned>(m_bitPosition));
    if (m_logic == TEST_EQ) text += Format(" Value == %u", static_cast<unsigned>(m_expectedValue));
    return text;
}

// --- DeltaTimeTest

bool DeltaTimeTest::ApplyString(const std::string& value) const
{
    if (value.empty()) return false;
    boost::gregorian::date date;
    try {
        date = boost::gregorian::from_string(value);
    } catch (...) {
        return false;  // not a date: the test fails, the caller never sees the exception
    }
    if (date.is_special()) return false;
    boost::gregorian::date today;
    if (!LocalToday(today)) return false;
    const long age = (today - date).days();
    return m_age.Passes(static_cast<double>(age));
}

// --- StringTest

StringTest::StringTest(const std::string& threshold, TestLogic logic) : m_threshold(threshold), m_logic(logic) {}

bool StringTest::ApplyString(const std::string& value) const
{
    switch (m_logic) {
    case TEST_LE: return value <= m_threshold;
    case TEST_EQ: return value == m_threshold;
    case TEST_GE: return value >= m_threshold;
    default: return false;
    }
}

std::string StringTest::Describe() const
{
    switch (m_logic) {
    case TEST_LE: return "String:Value <= " + m_threshold;
    case TEST_EQ: return "String:Value == " + m_threshold;
    case TEST_GE: return "String:Value >= " + m_threshold;
    default: return "String:";
    }
}

}  // namespace VTL
