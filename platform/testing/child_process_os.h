// The operating system's part of a ChildProcess (platform/<os>/testing/child_process.cpp): starting the
// program with its pipes, reading them, signalling and reaping it. What is the same on every system
// (the child's environment, the test program's own arguments, the waits for output and for the end) is
// platform/testing/child_process.cpp. Tests only.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/child_process.h"

namespace VTL {
namespace testing {

// PollExit's answer while the child runs.
constexpr int kStillRunning = -1000;

class OsChild {
public:
    // Starts `program` with `args`; null when it could not be started. The child's environment is
    // ChildEnvironment of the options' (and of the system's own additions).
    static std::unique_ptr<OsChild> Start(const std::string& program, const std::vector<std::string>& args,
                                          const ChildProcess::Options& options);
    // Closes what is still open; the child has ended or runs on unwatched.
    virtual ~OsChild() = default;

    // Writes to the child's standard input when it was kept open; false when it cannot.
    virtual bool Send(const std::string& text) = 0;
    virtual void CloseInput() = 0;
    // Waits (real time, at most `timeoutMs`) for the child's SignalReady.
    virtual bool AwaitReady(int timeoutMs) = 0;
    // Appends what the child writes within `ms` to `out` and `err`; false when nothing came (after `ms`,
    // or, when both streams are closed and nothing more can come, after a pause of at most 20 ms, so that
    // a caller's loop does not spin).
    virtual bool ReadSome(int ms, std::string& out, std::string& err) = 0;
    // Sends the C library's signal `sig`; where there are no signals only SIGKILL does anything.
    virtual void Signal(int sig) = 0;
    virtual void Kill() = 0;
    // The exit code once the child has ended (-1: killed, or no normal end), else kStillRunning. Does not
    // wait; after an answer other than kStillRunning it is not called again.
    virtual int PollExit() = 0;
};

// This test program's executable.
std::string SelfProgram();
// This process's environment, entries "NAME=value" (OS part).
std::vector<std::string> CurrentEnvironment();
// The environment of a child: this process's, without the entries `settings` names and without
// GTEST_OUTPUT (a child's report must not overwrite its parent's), then `settings`.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& settings);

}  // namespace testing
}  // namespace VTL
