// ChildProcess's POSIX part: posix_spawn with pipes for the standard streams and the ready pipe on
// descriptor 3.
#include "platform/testing/child_process_os.h"

#include <cerrno>
#include <csignal>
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

// Setting the caller's variable to -1 makes a second call do nothing, so a descriptor number the
// system has since handed out again is not closed by mistake.
void CloseFd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

class PosixChild : public OsChild {
public:
    PosixChild(pid_t pid, int in, int out, int err, int ready) : m_pid(pid), m_in(in), m_out(out), m_err(err), m_ready(ready) {}
    ~PosixChild() override
    {
        for (int* fd : {&m_in, &m_out, &m_err, &m_ready}) CloseFd(*fd);
    }

    bool Send(const std::string& text) override { return m_in >= 0 && WriteAll(m_in, text); }
    void CloseInput() override { CloseFd(m_in); }

    bool AwaitReady(int timeoutMs) override
    {
        if (m_ready < 0) return false;
        pollfd p{m_ready, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r != 1) return false;
        char c;
        // poll also returns 1 when the child has closed its end without writing. The read then
        // gives 0 and the answer is false, before the time-out is over.
        return ::read(m_ready, &c, 1) == 1;
    }

    bool ReadSome(int ms, std::string& out, std::string& err) override
    {
        // With both streams closed there is nothing to wait on; the sleep, cut to 20 ms for longer
        // waits, keeps a caller's polling loop from spinning.
        if (m_out < 0 && m_err < 0) {
            ::poll(nullptr, 0, ms < 20 ? ms : 20);
            return false;
        }
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (::poll(fds, 2, ms) <= 0) return false;
        bool got = false;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as readable: the read of 0 bytes that follows is how the end of the
            // stream is noticed and its descriptor closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? out : err).append(buf, static_cast<size_t>(n));
                got = true;
            } else if (n == 0 || errno != EINTR) {
                CloseFd(i == 0 ? m_out : m_err);
            }
        }
        return got;
    }

    void Signal(int sig) override { ::kill(m_pid, sig); }
    void Kill() override { Signal(SIGKILL); }

    int PollExit() override
    {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        // A child ended by a signal has no exit code and answers -1.
        if (r == m_pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0 && errno != EINTR) return -1;
        return kStillRunning;
    }

private:
    pid_t m_pid;
    int m_in, m_out, m_err, m_ready;  // the parent's ends; -1 once closed
};

}  // namespace

std::unique_ptr<OsChild> OsChild::Start(const std::string& program, const std::vector<std::string>& args,
                                        const ChildProcess::Options& options)
{
    // -1 marks an end that is not open, so closeAll can run after any partial failure and
    // PosixChild sees unused pipes as closed.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, ready[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {in, out, err, ready}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    // Close-on-exec keeps the original descriptors out of the child; only the copies made by dup2
    // below stay open there. If the child kept in[1], it would not see the end of its own input.
    const bool pipes = ::pipe2(in, O_CLOEXEC) == 0 &&
                       (!options.captureOutput || (::pipe2(out, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0)) &&
                       (!options.readyPipe || ::pipe2(ready, O_CLOEXEC) == 0);
    if (!pipes) {
        closeAll();
        return nullptr;
    }
    if (ready[1] >= 0 && ready[1] <= kReadyFd) {  // out of the way of the descriptors the child is given
        // At 1, say, the write end would be replaced by the child's standard output before it
        // could be copied to 3. F_DUPFD_CLOEXEC picks the lowest free number from 4 up.
        const int moved = ::fcntl(ready[1], F_DUPFD_CLOEXEC, kReadyFd + 1);
        CloseFd(ready[1]);
        ready[1] = moved;
    }

    // envp and argv hold pointers into envText and all, so both vectors must stay unchanged until
    // posix_spawn returns.
    std::vector<std::string> envText = ChildEnvironment(options.environment);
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
    // The parent gives up the child's ends; while it held a write end itself, reading would find
    // no end of file after the child exits.
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    CloseFd(ready[1]);
    if (rc != 0) {
        closeAll();
        return nullptr;
    }
    WriteAll(in[1], options.input);
    if (options.keepInputOpen) {
        // A child that ends without reading must not end the test with SIGPIPE at a later Send.
        ::signal(SIGPIPE, SIG_IGN);
    } else {
        CloseFd(in[1]);
    }
    return std::make_unique<PosixChild>(pid, in[1], out[0], err[0], ready[0]);
}

// The link is followed in the new process, which still runs this program's image until the exec,
// so a test starts itself again.
std::string SelfProgram() { return "/proc/self/exe"; }

std::vector<std::string> CurrentEnvironment()
{
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) entries.push_back(*e);
    return entries;
}

// The child's half of AwaitReady, which counts the byte and ignores its value.
void SignalReady()
{
    const char c = 'r';
    (void)!::write(kReadyFd, &c, 1);
}

}  // namespace testing
}  // namespace VTL
