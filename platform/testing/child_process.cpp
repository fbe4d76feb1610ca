// ChildProcess, the part that is the same on every system: the child's environment, the arguments a test
// program is started with, and the waits for output and for the end, on the OS part's reads and polls
// (platform/testing/child_process_os.h).
#include "platform/testing/child_process.h"

#include <chrono>
#include <cstdlib>

#include "platform/testing/child_process_os.h"

namespace VTL {
namespace testing {

namespace {

using Steady = std::chrono::steady_clock;

// The longest one read waits while Wait also watches for the end.
constexpr int kReadSliceMs = 50;

int MsUntil(Steady::time_point end)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now()).count());
}

}  // namespace

struct ChildProcess::State {
    std::unique_ptr<OsChild> os;
    int exit = kStillRunning;
    std::string outText, errText;

    bool Running() const { return os && exit == kStillRunning; }
    bool ReadSome(int ms) { return os->ReadSome(ms, outText, errText); }
};

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& settings)
{
    std::vector<std::string> entries;
    for (const std::string& entry : CurrentEnvironment()) {
        // From 1: Windows keeps entries such as "=C:=C:\\dir", whose name starts with '='.
        const std::string key = entry.substr(0, entry.find('=', 1));
        if (settings.count(key) == 0 && key != "GTEST_OUTPUT") entries.push_back(entry);
    }
    for (const auto& kv : settings) entries.push_back(kv.first + "=" + kv.second);
    return entries;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options)
    : m_state(new State)
{
    m_state->os = OsChild::Start(program, args, options);
}

std::unique_ptr<ChildProcess> ChildProcess::StartTest(const std::string& test,
                                                      const std::map<std::string, std::string>& environment,
                                                      bool captureOutput)
{
    Options options;
    options.environment = environment;
    options.captureOutput = captureOutput;
    options.readyPipe = true;
    return std::make_unique<ChildProcess>(
        SelfProgram(),
        std::vector<std::string>{"--gtest_filter=" + test, "--gtest_also_run_disabled_tests", "--gtest_brief=1"},
        options);
}

ChildProcess::~ChildProcess()
{
    if (m_state->Running()) {
        Kill();
        Wait(10000);
    }
}

bool ChildProcess::Started() const { return m_state->os != nullptr; }

bool ChildProcess::Send(const std::string& text) { return m_state->os && m_state->os->Send(text); }

bool ChildProcess::AwaitReady(int timeoutMs) { return m_state->os && m_state->os->AwaitReady(timeoutMs); }

bool ChildProcess::WaitForOutput(const std::string& needle, std::size_t& from, int timeoutMs)
{
    const auto end = Steady::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string::size_type at = m_state->outText.find(needle, from);
        if (at != std::string::npos) {
            from = at + needle.size();
            return true;
        }
        const int left = MsUntil(end);
        if (!m_state->os || left <= 0 || !m_state->ReadSome(left)) return false;
    }
}

// Only while it runs: the system may have given an ended child's id to another process.
void ChildProcess::Signal(int sig)
{
    if (m_state->Running()) m_state->os->Signal(sig);
}

void ChildProcess::Kill()
{
    if (m_state->Running()) m_state->os->Kill();
}

int ChildProcess::Wait(int timeoutMs)
{
    if (!m_state->os) return -1;
    m_state->os->CloseInput();
    const auto end = Steady::now() + std::chrono::milliseconds(timeoutMs);
    while (m_state->exit == kStillRunning) {
        while (m_state->ReadSome(kReadSliceMs)) {
        }
        m_state->exit = m_state->os->PollExit();
        if (m_state->exit == kStillRunning && MsUntil(end) < 0) return -1;
    }
    while (m_state->ReadSome(0)) {
    }
    return m_state->exit;
}

const std::string& ChildProcess::Out() const { return m_state->outText; }
const std::string& ChildProcess::Err() const { return m_state->errText; }

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

}  // namespace testing
}  // namespace VTL
