// A child program for the tests that need other processes, alike on every platform: its standard input
// given whole (then closed), its standard output and error collected as they come, and a "ready" pipe the
// child writes one byte to (SignalReady) once it is set up. Waits are in real time: they bound how long a
// test waits for another program. Used by one thread. Tests only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VTL {
namespace testing {

class ChildProgram {
public:
    struct Options {
        std::map<std::string, std::string> env;  // added to (or replacing in) this process's environment
        std::vector<std::string> unset;          // left out of it
        std::string input;                       // the standard input (all of it unless keepInputOpen)
        bool keepInputOpen = false;              // Send writes more; Wait closes it
        bool discardOutput = false;              // standard output goes nowhere rather than to Out()
    };

    ChildProgram();
    ~ChildProgram();  // a child still running is killed and waited for
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ChildProgram(ChildProgram&&) noexcept;
    ChildProgram& operator=(ChildProgram&&) noexcept;

    // Starts `program` with `args`; false when it could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& args, const Options& options);
    // The child's process id; 0 before a start or after a failed one.
    long Pid() const;
    bool Running() const;

    // Writes to the child's standard input when it was kept open; CloseInput ends it.
    bool Send(const std::string& text);
    void CloseInput();
    // Waits at most `ms` for the child's ready byte.
    bool AwaitReady(int ms);
    // Collects what the child wrote within `ms`; false when nothing came.
    bool ReadSome(int ms);
    // Closes the standard input and waits at most `ms` for the end, collecting the output; the exit code, -1 when the child was killed
    // or crashed, kStillRunning when it did not end in time.
    static constexpr int kStillRunning = -1000;
    int Wait(int ms);
    void Kill();
    // Asks the child to stop as a terminal's interrupt would (POSIX: a signal); false where there is none.
    bool Signal(int signal);

    const std::string& Out() const;
    const std::string& Err() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// This test program's own path, for a child that runs some of its tests.
std::string SelfProgram();

// In a child: tells the parent that it is ready.
void SignalReady();

}  // namespace testing
}  // namespace VTL
