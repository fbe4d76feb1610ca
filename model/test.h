// Test: judges one value that a check has read. Tests never change after construction, so one test may be
// applied from several threads at once.
#pragma once

#include <optional>
#include <string>

#include <boost/shared_ptr.hpp>

namespace VTL {

// Fixed underlying types: a value outside the named ones (a corrupt or future configuration) is still a
// valid value of the enumeration, and every operation gives it a defined result.
enum TestType : int { NUMERIC_TEST = 0, BIT_TEST = 1, DELTA_TIME_TEST = 2, STRING_TEST = 3, EXISTANCE_TEST = 4 };

// A logic outside 0 to 3 makes every comparison fail.
enum TestLogic : int { TEST_LE = 0, TEST_EQ = 1, TEST_GE = 2, TEST_RANGE = 3 };

class Test {
public:
    virtual ~Test() = default;
    // Each judging operation returns false unless the class overrides it.
    virtual bool ApplyString(const std::string& value) const;
    virtual bool ApplyInteger(int value) const;
    virtual bool ApplyNumber(double value) const;
    virtual TestType GetType() const = 0;
    virtual std::string Describe() const = 0;
};

typedef boost::shared_ptr<Test> TestPtr;

// The one switch over the test types that the checks share: hands the test to the reading of the form
// its type judges. Each reading is a callable taking the test and answering its result, or
// std::nullopt when the value the check read has no such form (not a number, say). A type outside the
// named ones judges nothing: std::nullopt.
template <typename Number, typename Integer, typename Text, typename Presence>
std::optional<bool> ApplyByType(const Test& test, Number&& number, Integer&& integer, Text&& text,
                                Presence&& presence)
{
    switch (test.GetType()) {
    case NUMERIC_TEST: return number(test);
    case BIT_TEST: return integer(test);
    case DELTA_TIME_TEST:
    case STRING_TEST: return text(test);
    case EXISTANCE_TEST: return presence(test);
    }
    return std::nullopt;
}

// For the checks that read a number: a numeric test judges `number`, a bit test `integer` (the check's
// own integer of it); every other type judges nothing (std::nullopt).
std::optional<bool> ApplyToNumber(const Test& test, double number, int integer);

}  // namespace VTL
