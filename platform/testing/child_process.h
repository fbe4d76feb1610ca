// ChildProcess: the one way tests start other processes. A fresh program is started (never a fork of the
// threaded test program, so it behaves under sanitizers), with pipes for its standard streams as asked, and
// optionally a ready pipe on which the child tells the parent it has got to a point (SignalReady).
// Implemented by the operating system's folder (platform/<os>/testing/). Tests only.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VTL {
namespace testing {

class ChildProcess {
public:
    struct Options {
        std::map<std::string, std::string> environment;  // set in the child, over this process's
        std::string input;              // the child's standard input, closed after it unless keepInputOpen
        bool keepInputOpen = false;     // Send writes more; Wait closes it
        bool captureOutput = true;      // keep standard output and error (else output to nowhere, errors here)
        bool readyPipe = false;         // the child may call SignalReady
    };

    // Starts `program` with `args` (not counting the program itself). Started() says whether it did.
    ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options);
    // Starts this test program running only the (disabled) test `test`, "Suite.DISABLED_Name", with
    // `environment` added and a ready pipe; its output is kept when `captureOutput`, else dropped (its
    // errors still show here).
    static std::unique_ptr<ChildProcess> StartTest(const std::string& test,
                                                   const std::map<std::string, std::string>& environment,
                                                   bool captureOutput = false);
    // Kills a child still running and waits for it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const;
    // Writes to the child's standard input when it was kept open; false when it cannot.
    bool Send(const std::string& text);
    // Waits (real time, at most `timeoutMs`) for the child's SignalReady.
    bool AwaitReady(int timeoutMs = 30000);
    // Reads output until standard output, from `from` on, holds `needle`; false after `timeoutMs`. On
    // success `from` moves past the needle, so successive waits find successive events.
    bool WaitForOutput(const std::string& needle, std::size_t& from, int timeoutMs = 60000);
    // Sends signal `sig` (the C library's number: SIGINT, SIGTERM, ...) when the child still runs. Where
    // there are no signals (Windows) only SIGKILL does anything: it is Kill.
    void Signal(int sig);
    // Ends the child at once.
    void Kill();
    // Closes the standard input and waits for the end, reading what is left; the exit code, or -1 (killed, or still running after
    // `timeoutMs`).
    int Wait(int timeoutMs = 60000);
    const std::string& Out() const;
    const std::string& Err() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// In a child started with a ready pipe: tells the parent it is ready.
void SignalReady();
// The environment variable `name`, or `fallback` when it is not set.
std::string EnvOr(const char* name, const std::string& fallback = std::string());

}  // namespace testing
}  // namespace VTL
