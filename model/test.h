// Test: judges one value that a check has read. Tests never change after construction, so one test may be
// applied from several threads at once.
#pragma once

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

}  // namespace VTL
