/*
 * Starts a child program with pipes to its standard streams, collects what it writes and reports
 * how it ended, with one implementation for Windows and one for POSIX. A further pipe carries a
 * single byte: the child sends it with SignalReady and the parent waits for it in AwaitReady.
 * ReadSome moves output into two texts, and Wait keeps calling it, since a child blocks once a
 * pipe it writes to is full. The exit field stays at kStillRunning until Wait has collected the
 * child's end, so Running reports what was collected, not what the system knows.
 */
#include "common/testing/process.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

namespace VTL {
namespace testing {

namespace {

// Builds the child's environment: the parent's entries without the keys in unset and env, then the
// entries of env. A key named in both is therefore set, to the value in env.
std::vector<std::string> Environment(const ChildProgram::Options& options)
{
    std::vector<std::string> out;
    auto keep = [&](const std::string& entry) {
        // The search starts at index 1 because Windows keeps entries whose name itself begins with
        // '=', such as "=C:=C:\dir" with the key "=C:".
        const std::string key = entry.substr(0, entry.find('=', 1));
        for (const std::string& u : options.unset) {
            if (u == key) return;
        }
        if (options.env.count(key) == 0) out.push_back(entry);
    };
#ifdef _WIN32
    wchar_t* block = ::GetEnvironmentStringsW();
    // The block is a row of zero-terminated strings closed by an empty one, so each step passes
    // the text and its terminator.
    for (const wchar_t* e = block; e && *e; e += std::wcslen(e) + 1) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, e, -1, nullptr, 0, nullptr, nullptr);
        // The length -1 makes n count the terminator, which the string does not need as a
        // character of its own.
        std::string entry(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, e, -1, &entry[0], n, nullptr, nullptr);
        keep(entry);
    }
    if (block) ::FreeEnvironmentStringsW(block);
#else
    for (char** e = environ; *e; ++e) keep(*e);
#endif
    for (const auto& kv : options.env) out.push_back(kv.first + "=" + kv.second);
    return out;
}

}  // namespace

#ifdef _WIN32

namespace {

// Wait reports this code as -1, so a child that ends with it by itself also reads as killed.
constexpr UINT kKilledExitCode = 0xDEAD;
// Holds the value of the ready pipe's write handle as decimal text; an inherited handle has the
// same value in the child.
const char kReadyVariable[] = "VANTREL_TEST_READY_HANDLE";

std::wstring Wide(const std::string& s)
{
    // MultiByteToWideChar fails on a length of 0, so an empty text never reaches it.
    if (s.empty()) return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

// One argument quoted as the C runtime's command-line parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty()) line += L' ';
    // An empty argument must be written as a pair of quotes, or it would vanish from the command
    // line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    // Backslashes are escapes only in front of a quote, so each run is counted first and written
    // according to what follows it.
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++slashes;
        }
        if (i == arg.size()) {
            // The closing quote comes next, so the run is doubled; otherwise its last backslash
            // would escape that quote.
            line.append(slashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            // The run is doubled and one more backslash escapes the quote: one backslash and a
            // quote become three backslashes and a quote.
            line.append(slashes * 2 + 1, L'\\');
        } else {
            line.append(slashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

// Clears the handle as well, so a second call does nothing. Both null and INVALID_HANDLE_VALUE
// count as no handle, because CreateFileW reports failure with the latter.
void CloseIf(HANDLE& h)
{
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
}

}  // namespace

struct ChildProgram::State {
    PROCESS_INFORMATION pi{};
    HANDLE in = nullptr;
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    HANDLE ready = nullptr;
    int exit = kStillRunning;
    std::string outText;
    std::string errText;

    // Moves what a pipe holds now into `text`; false when it held nothing. A pipe whose writer is gone
    // is closed.
    bool Drain(HANDLE& pipe, std::string& text)
    {
        if (!pipe) return false;
        bool got = false;
        for (;;) {
            DWORD available = 0;
            // The peek does not wait, whereas ReadFile on an empty pipe would block until the
            // child writes. A failed peek is taken to mean that the child's end is gone.
            if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
                CloseIf(pipe);
                return got;
            }
            if (available == 0) return got;
            char buf[4096];
            DWORD n = 0;
            if (!::ReadFile(pipe, buf, available < sizeof buf ? available : sizeof buf, &n, nullptr) || n == 0) {
                CloseIf(pipe);
                return got;
            }
            text.append(buf, n);
            got = true;
        }
    }
};

ChildProgram::ChildProgram() : m_state(new State) {}
ChildProgram::ChildProgram(ChildProgram&&) noexcept = default;
ChildProgram& ChildProgram::operator=(ChildProgram&&) noexcept = default;

ChildProgram::~ChildProgram()
{
    // A null state, as a moved-from object can have, holds no child and no handles.
    if (!m_state) return;
    if (Running()) {
        Kill();
        Wait(10000);
    }
    CloseIf(m_state->in);
    CloseIf(m_state->out);
    CloseIf(m_state->err);
    CloseIf(m_state->ready);
    CloseIf(m_state->pi.hProcess);
    CloseIf(m_state->pi.hThread);
}

bool ChildProgram::Start(const std::string& program, const std::vector<std::string>& args, const Options& options)
{
    // CreatePipe gives both ends the same inheritance, so all start inheritable and the parent's
    // ends are taken out again below.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
           errWrite = nullptr, readyRead = nullptr, readyWrite = nullptr;
    auto fail = [&] {
        // The handles start as null and CloseIf skips null, so this can run at any stage of the
        // setup.
        for (HANDLE* h : {&inRead, &inWrite, &outRead, &outWrite, &errRead, &errWrite, &readyRead, &readyWrite}) CloseIf(*h);
        return false;
    };
    if (!::CreatePipe(&inRead, &inWrite, &inherit, 0) || !::CreatePipe(&errRead, &errWrite, &inherit, 0) ||
        !::CreatePipe(&readyRead, &readyWrite, &inherit, 0)) {
        return fail();
    }
    if (options.discardOutput) {
        outWrite = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        if (outWrite == INVALID_HANDLE_VALUE) return fail();
    } else if (!::CreatePipe(&outRead, &outWrite, &inherit, 0)) {
        return fail();
    }
    // The parent's ends stay with the parent.
    for (HANDLE h : {inWrite, outRead, errRead, readyRead}) {
        // A child that inherited the write end of its own input would never see that input end.
        // outRead is null when output is discarded.
        if (h) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }
    Options withReady = options;
    withReady.env[kReadyVariable] = std::to_string(reinterpret_cast<std::uintptr_t>(readyWrite));
    std::wstring block;
    for (const std::string& e : Environment(withReady)) {
        block += Wide(e);
        block += L'\0';
    }
    // Each entry ends with a zero, and one more zero ends the block.
    block += L'\0';
    std::wstring line;
    AppendQuoted(line, Wide(program));
    for (const std::string& a : args) AppendQuoted(line, Wide(a));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!::CreateProcessW(Wide(program).c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          &block[0], nullptr, &si, &m_state->pi)) {
        return fail();
    }
    // The child has its own copies now. If the parent kept a write end, the pipe would never read
    // as closed after the child is gone.
    CloseIf(inRead);
    CloseIf(outWrite);
    CloseIf(errWrite);
    CloseIf(readyWrite);
    if (!options.input.empty()) {
        DWORD n = 0;
        ::WriteFile(inWrite, options.input.data(), static_cast<DWORD>(options.input.size()), &n, nullptr);
    }
    if (options.keepInputOpen) {
        m_state->in = inWrite;
    } else {
        CloseIf(inWrite);
    }
    m_state->out = outRead;
    m_state->err = errRead;
    m_state->ready = readyRead;
    m_state->exit = kStillRunning;
    return true;
}

// The process handle stays open until the destructor, so the id is still given after the child has
// ended; 0 means no child was started.
long ChildProgram::Pid() const { return m_state && m_state->pi.hProcess ? static_cast<long>(m_state->pi.dwProcessId) : 0; }
bool ChildProgram::Running() const { return Pid() > 0 && m_state->exit == kStillRunning; }

// False as well when the input was not kept open, or was closed by CloseInput or Wait, and when
// only part of the text was written.
bool ChildProgram::Send(const std::string& text)
{
    DWORD n = 0;
    return m_state->in && ::WriteFile(m_state->in, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) &&
           n == text.size();
}

void ChildProgram::CloseInput() { CloseIf(m_state->in); }

bool ChildProgram::AwaitReady(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        DWORD available = 0;
        // When the child ends without a signal, its write end closes and the peek fails, so the
        // caller need not wait out the time.
        if (!m_state->ready || !::PeekNamedPipe(m_state->ready, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available > 0) {
            char c;
            DWORD n = 0;
            return ::ReadFile(m_state->ready, &c, 1, &n, nullptr) && n == 1;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        // An anonymous pipe cannot be waited on for data, so it is looked at every 2 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool ChildProgram::ReadSome(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        bool got = m_state->Drain(m_state->out, m_state->outText);
        // Drain stands before the || so that it runs even when output has already arrived; the
        // other way round it would be skipped.
        got = m_state->Drain(m_state->err, m_state->errText) || got;
        if (got) return true;
        if (!m_state->out && !m_state->err) {
            // The pause keeps a caller that loops on ReadSome from spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? ms : 20));
            return false;  // both ends closed: nothing more will come
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int ChildProgram::Wait(int ms)
{
    if (Pid() == 0) return -1;
    // A child that reads its input to the end can only finish once it sees that end.
    CloseInput();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_state->exit == kStillRunning) {
        ReadSome(0);
        if (::WaitForSingleObject(m_state->pi.hProcess, 5) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(m_state->pi.hProcess, &code);
            // A kill, or an exception that ended it (codes 0xC0000000 and up), is no normal end.
            m_state->exit = code == kKilledExitCode || code >= 0xC0000000u ? -1 : static_cast<int>(code);
            break;
        }
        // On a timeout the child goes on running, with its input already closed; Wait can be
        // called again.
        if (std::chrono::steady_clock::now() > end) return kStillRunning;
    }
    // Text written just before the child ended may still be in the pipes.
    while (ReadSome(0)) {
    }
    return m_state->exit;
}

void ChildProgram::Kill()
{
    if (Running()) ::TerminateProcess(m_state->pi.hProcess, kKilledExitCode);
}

bool ChildProgram::Signal(int) { return false; }

std::string SelfProgram()
{
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    path.resize(n);
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(len), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), &out[0], len, nullptr, nullptr);
    return out;
}

void SignalReady()
{
    const char* v = std::getenv(kReadyVariable);
    if (!v) return;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(v, nullptr, 10)));
    char c = 'r';
    DWORD n = 0;
    ::WriteFile(h, &c, 1, &n, nullptr);
}

#else  // POSIX

namespace {
// The descriptor on which a child finds the write end of its ready pipe.
constexpr int kChildReadyFd = 3;

// Resetting to -1 keeps a second call from closing a number that the system has since given to
// another file.
void CloseIf(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}
}  // namespace

struct ChildProgram::State {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
    int ready = -1;
    int exit = kStillRunning;
    std::string outText;
    std::string errText;
};

ChildProgram::ChildProgram() : m_state(new State) {}
ChildProgram::ChildProgram(ChildProgram&&) noexcept = default;
ChildProgram& ChildProgram::operator=(ChildProgram&&) noexcept = default;

ChildProgram::~ChildProgram()
{
    if (!m_state) return;
    if (Running()) {
        Kill();
        // Collects the killed child, which would otherwise stay a zombie for as long as this
        // process runs.
        Wait(10000);
    }
    CloseIf(m_state->in);
    CloseIf(m_state->out);
    CloseIf(m_state->err);
    CloseIf(m_state->ready);
}

bool ChildProgram::Start(const std::string& program, const std::vector<std::string>& args, const Options& options)
{
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, ready[2] = {-1, -1};
    auto fail = [&] {
        for (int* fd : {&in[0], &in[1], &out[0], &out[1], &err[0], &err[1], &ready[0], &ready[1]}) CloseIf(*fd);
        return false;
    };
    // O_CLOEXEC keeps these descriptors out of the child; the copies made by dup2 below lose the
    // flag and are the ones it gets.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) return fail();
    if (!options.discardOutput && ::pipe2(out, O_CLOEXEC) != 0) return fail();
    std::vector<std::string> envText = Environment(options);
    // envp and argv point into the strings of envText and all, so neither vector may change before
    // posix_spawn returns. Both arrays must end with a null pointer.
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
    if (options.discardOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // This copy comes last because descriptor 3 may itself be one of the pipe ends copied above,
    // and it is overwritten here.
    posix_spawn_file_actions_adddup2(&actions, ready[1], kChildReadyFd);
    pid_t pid = -1;
    // posix_spawn does not search PATH, and it returns its error number instead of setting errno.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // As long as the parent held a write end, reading would never reach the end of the child's
    // output.
    CloseIf(in[0]);
    CloseIf(out[1]);
    CloseIf(err[1]);
    CloseIf(ready[1]);
    if (rc != 0) return fail();
    // A child that ends without reading its input must not end the test with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    if (!options.input.empty()) (void)!::write(in[1], options.input.data(), options.input.size());
    if (options.keepInputOpen) {
        m_state->in = in[1];
        in[1] = -1;
    } else {
        CloseIf(in[1]);
    }
    m_state->pid = pid;
    m_state->out = out[0];
    m_state->err = err[0];
    m_state->ready = ready[0];
    m_state->exit = kStillRunning;
    return true;
}

long ChildProgram::Pid() const { return m_state && m_state->pid > 0 ? static_cast<long>(m_state->pid) : 0; }
bool ChildProgram::Running() const { return Pid() > 0 && m_state->exit == kStillRunning; }

bool ChildProgram::Send(const std::string& text)
{
    return m_state->in >= 0 && ::write(m_state->in, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProgram::CloseInput() { CloseIf(m_state->in); }

bool ChildProgram::AwaitReady(int ms)
{
    pollfd p{m_state->ready, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    if (r != 1) return false;
    char c;
    // poll also reports a pipe whose writer has gone; read then returns 0 and the answer is false.
    return ::read(m_state->ready, &c, 1) == 1;
}

bool ChildProgram::ReadSome(int ms)
{
    // poll ignores a negative descriptor, so a pipe already closed can keep its place here.
    pollfd fds[2] = {{m_state->out, POLLIN, 0}, {m_state->err, POLLIN, 0}};
    if (m_state->out < 0 && m_state->err < 0) {
        ::poll(nullptr, 0, ms < 20 ? ms : 20);
        return false;
    }
    if (::poll(fds, 2, ms) <= 0) return false;
    bool got = false;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
        // A hang-up can come with data still in the pipe, so it is read like data, and the pipe is
        // closed only when read returns nothing.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            (i == 0 ? m_state->outText : m_state->errText).append(buf, static_cast<size_t>(n));
            got = true;
        } else {
            CloseIf(i == 0 ? m_state->out : m_state->err);
        }
    }
    return got;
}

int ChildProgram::Wait(int ms)
{
    if (Pid() == 0) return -1;
    CloseInput();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_state->exit == kStillRunning) {
        // Besides emptying the pipes, the 20 ms wait paces the outer loop, as waitpid with WNOHANG
        // returns at once.
        while (ReadSome(20)) {
        }
        int status = 0;
        const pid_t r = ::waitpid(m_state->pid, &status, WNOHANG);
        if (r == m_state->pid) {
            // A child ended by a signal has no exit status and gives -1.
            m_state->exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        // The child cannot be waited for, for instance because it was collected elsewhere; its
        // status is lost, and -1 ends the loop.
        if (r < 0 && errno != EINTR) {
            m_state->exit = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > end) return kStillRunning;
    }
    while (ReadSome(0)) {
    }
    return m_state->exit;
}

void ChildProgram::Kill()
{
    // Running guards the number: once the child is collected its pid may pass to another process,
    // and a pid of -1 would address every process this one may signal.
    if (Running()) ::kill(m_state->pid, SIGKILL);
}

bool ChildProgram::Signal(int signal)
{
    if (!Running()) return false;
    return ::kill(m_state->pid, signal) == 0;
}

std::string SelfProgram()
{
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("/proc/self/exe");
}

void SignalReady()
{
    // No environment variable is needed here, because Start puts the pipe on a fixed descriptor.
    char c = 'r';
    (void)!::write(kChildReadyFd, &c, 1);
}

#endif

// Both texts hold what ReadSome has collected so far, whether called directly or by Wait, so
// output still in a pipe is not in them.
const std::string& ChildProgram::Out() const { return m_state->outText; }
const std::string& ChildProgram::Err() const { return m_state->errText; }

}  // namespace testing
}  // namespace VTL
