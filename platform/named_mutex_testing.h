// Test support for tests that need other processes: runs one disabled test of the running test program as
// a child process, a fresh program rather than a fork of a threaded one, so it behaves under sanitizers.
// Tests only.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace VTL {
namespace testing {

// The descriptor on which a child finds the write end of its ready pipe.
constexpr int kChildReadyFd = 3;

struct ChildProcess {
    pid_t pid = -1;
    int readyFd = -1;  // read end of the child's ready pipe

    // Waits (real time, at most `timeoutMs`) for the child to write one byte to its ready pipe.
    bool AwaitReady(int timeoutMs = 30000)
    {
        pollfd p{readyFd, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r != 1) return false;
        char c;
        return ::read(readyFd, &c, 1) == 1;
    }

    // Waits for the child's end; its exit status, or -1 when it did not exit normally.
    int Wait()
    {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        pid = -1;
        if (readyFd >= 0) ::close(readyFd);
        readyFd = -1;
        if (r < 0 || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    void Kill()
    {
        if (pid > 0) ::kill(pid, SIGKILL);
    }
};

// Starts this test program running only `test` (a full name, "Suite.DISABLED_Name"), with `env` added to
// the environment. The child finds its ready pipe on kChildReadyFd. pid stays -1 on failure.
inline ChildProcess SpawnTestChild(const std::string& test, const std::map<std::string, std::string>& env)
{
    ChildProcess child;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return child;
    if (fds[1] == kChildReadyFd) {  // dup2 onto itself would keep close-on-exec
        int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kChildReadyFd + 1);
        ::close(fds[1]);
        fds[1] = moved;
    }
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        if (env.count(key) == 0 && key != "GTEST_OUTPUT") envText.push_back(entry);
    }
    for (const auto& kv : env) envText.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string filter = "--gtest_filter=" + test;
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string brief = "--gtest_brief=1";
    std::string self = "/proc/self/exe";
    std::vector<char*> argv{&self[0], &filter[0], &disabled[0], &brief[0], nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kChildReadyFd);
    // The child's own test report would only clutter the parent's; failures show on stderr and in its status.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return child;
    }
    child.pid = pid;
    child.readyFd = fds[0];
    return child;
}

// In a child: tells the parent it is ready.
inline void SignalReady()
{
    char c = 'r';
    (void)!::write(kChildReadyFd, &c, 1);
}

inline std::string EnvOr(const char* name, const std::string& fallback = std::string())
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

}  // namespace testing
}  // namespace VTL
