// ChildProcess's Windows part: CreateProcessW with pipes for the standard streams; the ready pipe's
// write end is inherited and named to the child in VANTREL_TEST_READY_HANDLE. Anonymous pipes cannot be
// waited on, so reads poll them (PeekNamedPipe) every few milliseconds.
#include "platform/testing/child_process_os.h"
#include "platform/win32/wide.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <cstdio>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace VTL {
namespace testing {

namespace {

constexpr UINT kKilledExitCode = 0xDEAD;
const char kReadyVariable[] = "VANTREL_TEST_READY_HANDLE";

using platform::os::Narrow;
using platform::os::Widen;

// One argument quoted as the C runtime's command-line parser reads it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') {
            ++i;
            ++slashes;
        }
        if (i == arg.size()) {
            line.append(slashes * 2, L'\\');
            break;
        }
        line.append(arg[i] == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        line += arg[i];
    }
    line += L'"';
}

// A test program started by StartTest (the ready variable is set) writes its output as it is, "\n" line
// ends kept as on POSIX: its parent waits for lines ending in "\n", which the C runtime's text mode would
// turn into "\r\n".
const bool kChildOutputIsBinary = [] {
    if (std::getenv(kReadyVariable)) {
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
    return true;
}();

void CloseIf(HANDLE& h)
{
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
}

// Moves what a pipe holds now into `text`; false when it held nothing. A pipe whose writer is gone is
// closed.
bool Drain(HANDLE& pipe, std::string& text)
{
    if (!pipe) return false;
    bool got = false;
    for (;;) {
        DWORD available = 0;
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

class Win32Child : public OsChild {
public:
    Win32Child(const PROCESS_INFORMATION& pi, HANDLE in, HANDLE out, HANDLE err, HANDLE ready)
        : m_pi(pi), m_in(in), m_out(out), m_err(err), m_ready(ready)
    {
    }
    ~Win32Child() override
    {
        for (HANDLE* h : {&m_in, &m_out, &m_err, &m_ready, &m_pi.hProcess, &m_pi.hThread}) CloseIf(*h);
    }

    bool Send(const std::string& text) override
    {
        DWORD n = 0;
        return m_in && ::WriteFile(m_in, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) &&
               n == text.size();
    }
    void CloseInput() override { CloseIf(m_in); }

    bool AwaitReady(int timeoutMs) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            DWORD available = 0;
            if (!m_ready || !::PeekNamedPipe(m_ready, nullptr, 0, nullptr, &available, nullptr)) return false;
            if (available > 0) {
                char c;
                DWORD n = 0;
                return ::ReadFile(m_ready, &c, 1, &n, nullptr) && n == 1;
            }
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    bool ReadSome(int ms, std::string& out, std::string& err) override
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            bool got = Drain(m_out, out);
            got = Drain(m_err, err) || got;
            if (got) return true;
            if (!m_out && !m_err) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? ms : 20));
                return false;  // both closed: nothing more will come
            }
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // No signals here; a stop is asked through the program's own input (see the tests' VantrelProcess).
    void Signal(int sig) override
    {
        if (sig == 9) Kill();
    }
    void Kill() override { ::TerminateProcess(m_pi.hProcess, kKilledExitCode); }

    int PollExit() override
    {
        if (::WaitForSingleObject(m_pi.hProcess, 0) != WAIT_OBJECT_0) return kStillRunning;
        DWORD code = 0;
        ::GetExitCodeProcess(m_pi.hProcess, &code);
        // A kill, or an exception that ended it (codes 0xC0000000 and up), is no normal end.
        return code == kKilledExitCode || code >= 0xC0000000u ? -1 : static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION m_pi;
    HANDLE m_in, m_out, m_err, m_ready;  // the parent's ends; null once closed
};

}  // namespace

std::unique_ptr<OsChild> OsChild::Start(const std::string& program, const std::vector<std::string>& args,
                                        const ChildProcess::Options& options)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errRead = nullptr,
           errWrite = nullptr, readyRead = nullptr, readyWrite = nullptr;
    auto closeAll = [&] {
        for (HANDLE* h : {&inRead, &inWrite, &outRead, &outWrite, &errRead, &errWrite, &readyRead, &readyWrite}) CloseIf(*h);
    };
    bool ok = ::CreatePipe(&inRead, &inWrite, &inherit, 0) != 0;
    if (ok && options.captureOutput) {
        ok = ::CreatePipe(&outRead, &outWrite, &inherit, 0) && ::CreatePipe(&errRead, &errWrite, &inherit, 0);
    } else if (ok) {
        // Output to nowhere, errors here.
        outWrite = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
        ok = outWrite != INVALID_HANDLE_VALUE &&
             ::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_ERROR_HANDLE), ::GetCurrentProcess(), &errWrite,
                               0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    if (ok && options.readyPipe) ok = ::CreatePipe(&readyRead, &readyWrite, &inherit, 0) != 0;
    if (!ok) {
        closeAll();
        return nullptr;
    }
    // The parent's ends stay with the parent.
    for (HANDLE h : {inWrite, outRead, errRead, readyRead}) {
        if (h) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }

    std::map<std::string, std::string> environment = options.environment;
    if (readyWrite) environment[kReadyVariable] = std::to_string(reinterpret_cast<std::uintptr_t>(readyWrite));
    std::wstring block;
    for (const std::string& entry : ChildEnvironment(environment)) {
        block += Widen(entry);
        block += L'\0';
    }
    block += L'\0';
    std::wstring line;
    AppendQuoted(line, Widen(program));
    for (const std::string& a : args) AppendQuoted(line, Widen(a));

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(Widen(program).c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          &block[0], nullptr, &si, &pi)) {
        closeAll();
        return nullptr;
    }
    CloseIf(inRead);
    CloseIf(outWrite);
    CloseIf(errWrite);
    CloseIf(readyWrite);
    if (!options.input.empty()) {
        DWORD n = 0;
        ::WriteFile(inWrite, options.input.data(), static_cast<DWORD>(options.input.size()), &n, nullptr);
    }
    if (!options.keepInputOpen) CloseIf(inWrite);
    return std::make_unique<Win32Child>(pi, inWrite, outRead, errRead, readyRead);
}

std::string SelfProgram()
{
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size())));
    return Narrow(self);
}

std::vector<std::string> CurrentEnvironment()
{
    std::vector<std::string> entries;
    wchar_t* current = ::GetEnvironmentStringsW();
    for (const wchar_t* e = current; e && *e; e += std::wcslen(e) + 1)
        entries.push_back(Narrow(e, std::wcslen(e)));
    if (current) ::FreeEnvironmentStringsW(current);
    return entries;
}

void SignalReady()
{
    const char* v = std::getenv(kReadyVariable);
    if (!v) return;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(v, nullptr, 10)));
    const char c = 'r';
    DWORD n = 0;
    ::WriteFile(h, &c, 1, &n, nullptr);
}

}  // namespace testing
}  // namespace VTL
