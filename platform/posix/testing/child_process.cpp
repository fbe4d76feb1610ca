// ChildProcess on POSIX: posix_spawn with pipes for the standard streams and the ready pipe on descriptor 3.
#include "platform/testing/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace VTL {
namespace testing {

namespace {

// The descriptor on which a child finds the write end of its ready pipe.
constexpr int kReadyFd = 3;
constexpr int kRunning = -1000;

void CloseFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

struct ChildProcess::State {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1, ready = -1;
    int exit = kRunning;
    std::string outText, errText;

    // Reads what is there within `ms`; false when nothing came.
    bool ReadSome(int ms)
    {
        if (out < 0 && err < 0) {
            ::poll(nullptr, 0, ms < 20 ? ms : 20);
            return false;
        }
        pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
        if (::poll(fds, 2, ms) <= 0) return false;
        bool got = false;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? outText : errText).append(buf, static_cast<size_t>(n));
                got = true;
            } else if (n == 0 || errno != EINTR) {
                CloseFd(i == 0 ? out : err);
            }
        }
        return got;
    }
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options)
    : m_state(new State)
{
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, ready[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {in, out, err, ready}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    const bool pipes = ::pipe2(in, O_CLOEXEC) == 0 &&
                       (!options.captureOutput || (::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0)) &&
                       (!options.readyPipe || ::pipe2(ready, O_CLOEXEC) == 0);
    if (!pipes) {
        closeAll();
        return;
    }
    if (ready[1] >= 0 && ready[1] <= kReadyFd) {  // out of the way of the descriptors the child is given
        const int moved = ::fcntl(ready[1], F_DUPFD_CLOEXEC, kReadyFd + 1);
        CloseFd(ready[1]);
        ready[1] = moved;
    }

    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        if (options.environment.count(key) == 0 && key != "GTEST_OUTPUT") envText.push_back(entry);
    }
    for (const auto& kv : options.environment) envText.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (std::string& s : envText) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (options.captureOutput) {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (options.readyPipe) posix_spawn_file_actions_adddup2(&actions, ready[1], kReadyFd);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    CloseFd(ready[1]);
    if (rc != 0) {
        closeAll();
        return;
    }
    m_state->pid = pid;
    m_state->out = out[0];
    m_state->err = err[0];
    m_state->ready = ready[0];
    std::size_t done = 0;
    while (done < options.input.size()) {
        const ssize_t n = ::write(in[1], options.input.data() + done, options.input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (options.keepInputOpen) {
        // A child that ends without reading must not end the test with SIGPIPE at a later Send.
        ::signal(SIGPIPE, SIG_IGN);
        m_state->in = in[1];
        in[1] = -1;
    }
    CloseFd(in[1]);
}

bool ChildProcess::Send(const std::string& text)
{
    if (m_state->in < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(m_state->in, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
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
        "/proc/self/exe",
        std::vector<std::string>{"--gtest_filter=" + test, "--gtest_also_run_disabled_tests", "--gtest_brief=1"},
        options);
}

ChildProcess::~ChildProcess()
{
    if (m_state->pid > 0 && m_state->exit == kRunning) {
        ::kill(m_state->pid, SIGKILL);
        Wait(10000);
    }
    CloseFd(m_state->in);
    CloseFd(m_state->out);
    CloseFd(m_state->err);
    CloseFd(m_state->ready);
}

bool ChildProcess::Started() const { return m_state->pid > 0; }

bool ChildProcess::AwaitReady(int timeoutMs)
{
    if (m_state->ready < 0) return false;
    pollfd p{m_state->ready, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r != 1) return false;
    char c;
    return ::read(m_state->ready, &c, 1) == 1;
}

bool ChildProcess::WaitForOutput(const std::string& needle, std::size_t& from, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string::size_type at = m_state->outText.find(needle, from);
        if (at != std::string::npos) {
            from = at + needle.size();
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !m_state->ReadSome(static_cast<int>(left.count()))) return false;
    }
}

void ChildProcess::Signal(int sig)
{
    if (m_state->pid > 0 && m_state->exit == kRunning) ::kill(m_state->pid, sig);
}

void ChildProcess::Kill() { Signal(SIGKILL); }

int ChildProcess::Wait(int timeoutMs)
{
    if (m_state->pid <= 0) return -1;
    CloseFd(m_state->in);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_state->exit == kRunning) {
        while (m_state->ReadSome(50)) {
        }
        int status = 0;
        const pid_t r = ::waitpid(m_state->pid, &status, WNOHANG);
        if (r == m_state->pid) {
            m_state->exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (r < 0 && errno != EINTR) {
            m_state->exit = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > end) return -1;
    }
    while (m_state->ReadSome(0)) {
    }
    return m_state->exit;
}

const std::string& ChildProcess::Out() const { return m_state->outText; }
const std::string& ChildProcess::Err() const { return m_state->errText; }

void SignalReady()
{
    const char c = 'r';
    (void)!::write(kReadyFd, &c, 1);
}

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

}  // namespace testing
}  // namespace VTL
