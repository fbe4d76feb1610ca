// Support for the checks' tests: an installed in-memory host with routine tracing on, and a test double
// that records how a check handed it the value.
#pragma once

#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "host/standalone/standalone_host.h"
#include "model/test.h"

namespace VTL {
namespace testing {

class HostFixture : public ::testing::Test {
protected:
    HostFixture()
    {
        host.Install();
        host.SetTraceLevels(3, 3);
    }
    ~HostFixture() override { host.Uninstall(); }

    std::vector<std::string> Lines() { return host.TraceLines(); }

    standalone::StandaloneHost host;
};

// A test of any type that answers a fixed result and remembers the calls made to it.
class RecordingTest : public Test {
public:
    explicit RecordingTest(TestType type, bool answer = true) : m_type(type), m_answer(answer) {}

    bool ApplyString(const std::string& v) const override { return Record("string:" + v); }
    bool ApplyInteger(int v) const override { return Record("integer:" + std::to_string(v)); }
    bool ApplyNumber(double v) const override { return Record("number:" + std::to_string(v)); }
    TestType GetType() const override { return m_type; }
    std::string Describe() const override { return "Recording:"; }

    void SetAnswer(bool answer) { m_answer = answer; }
    const std::vector<std::string>& Calls() const { return m_calls; }
    void ClearCalls() { m_calls.clear(); }

private:
    bool Record(const std::string& call) const
    {
        m_calls.push_back(call);
        return m_answer;
    }
    TestType m_type;
    bool m_answer;
    mutable std::vector<std::string> m_calls;
};

}  // namespace testing
}  // namespace VTL
