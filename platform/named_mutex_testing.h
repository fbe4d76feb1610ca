// Test support for tests that need other processes: runs one disabled test of the running test program as
// a child process, a fresh program rather than a fork of a threaded one, so it behaves under sanitizers.
// Tests only.
#pragma once

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <utility>

#include "common/testing/process.h"

namespace VTL {
namespace testing {

struct ChildProcess {
    long pid = -1;  // the child's process id; -1 when it could not be started
    ChildProgram program;

    // Waits (real time, at most `timeoutMs`) for the child to say it is ready.
    bool AwaitReady(int timeoutMs = 30000) { return program.AwaitReady(timeoutMs); }

    // Waits for the child's end; its exit code, or -1 when it did not exit normally. What it wrote to
    // its standard error (a failure's report) is passed on.
    int Wait()
    {
        const int code = program.Wait(24 * 3600 * 1000);
        if (!program.Err().empty()) std::cerr << program.Err();
        pid = -1;
        return code == ChildProgram::kStillRunning ? -1 : code;
    }

    void Kill() { program.Kill(); }
};

// Starts this test program running only `test` (a full name, "Suite.DISABLED_Name"), with `env` added to
// the environment. pid stays -1 on failure. The child says it is ready with SignalReady().
inline ChildProcess SpawnTestChild(const std::string& test, const std::map<std::string, std::string>& env)
{
    ChildProcess child;
    ChildProgram::Options options;
    options.env = env;
    options.unset = {"GTEST_OUTPUT"};
    // The child's own test report would only clutter the parent's; failures show on stderr and in its status.
    options.discardOutput = true;
    if (child.program.Start(SelfProgram(), {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests", "--gtest_brief=1"},
                            options)) {
        child.pid = child.program.Pid();
    }
    return child;
}

inline std::string EnvOr(const char* name, const std::string& fallback = std::string())
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

}  // namespace testing
}  // namespace VTL
