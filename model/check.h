// Check: a value source with a test attached. A check reads one value, applies its test and traces what
// it saw. A check is applied by one thread at a time (its rule's item is).
#pragma once

#include <boost/shared_ptr.hpp>

#include "model/test.h"

namespace VTL {

class Check {
public:
    virtual ~Check() = default;
    // True when the check passes; false when no test is attached or the value cannot be read.
    virtual bool Apply() = 0;
    // True when a watched setting changed during the last Apply.
    virtual bool HasSettingChanged() { return false; }

    void SetTest(boost::shared_ptr<Test> test) { m_test = test; }

protected:
    const boost::shared_ptr<Test>& GetTest() const { return m_test; }

private:
    boost::shared_ptr<Test> m_test;
};

typedef boost::shared_ptr<Check> CheckPtr;

}  // namespace VTL
