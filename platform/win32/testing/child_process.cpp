// ChildProcess on Windows: CreateProcessW with pipes for the standard streams; the ready pipe's write end
// is inherited and named to the child in VANTREL_TEST_READY_HANDLE. Anonymous pipes cannot be waited on,
// so reads poll them (PeekNamedPipe) every few milliseconds.
#include "platform/testing/child_process.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace VTL {
namespace testing {

namespace {

constexpr int kRunning = -1000;
constexpr UINT kKilledExitCode = 0xDEAD;
const char kReadyVariable[] = "VANTREL_TEST_READY_HANDLE";

std::wstring Wide(const std::string& s)
{
    if (s.empty()) return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::string Narrow(const wchar_t* w, int length)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, w, length, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, w, length, &s[0], n, nullptr, nullptr);
    return s;
}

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

void CloseIf(HANDLE& h)
{
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    h = nullptr;
}

}  // namespace

struct ChildProcess::State {
    PROCESS_INFORMATION pi{};
    HANDLE in = nullptr, out = nullptr, err = nullptr, ready = nullptr;
    int exit = kRunning;
    std::string outText, errText;

    // Moves what a pipe holds now into `text`; false when it held nothing. A pipe whose writer is gone
    // is closed.
    static bool Drain(HANDLE& pipe, std::string& text)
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

    // Reads what is there within `ms`; false when nothing came.
    bool ReadSome(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            bool got = Drain(out, outText);
            got = Drain(err, errText) || got;
            if (got) return true;
            if (!out && !err) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms < 20 ? ms : 20));
                return false;  // both closed: nothing more will come
            }
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args, const Options& options)
    : m_state(new State)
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
        return;
    }
    // The parent's ends stay with the parent.
    for (HANDLE h : {inWrite, outRead, errRead, readyRead}) {
        if (h) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    }

    std::map<std::string, std::string> environment = options.environment;
    if (readyWrite) environment[kReadyVariable] = std::to_string(reinterpret_cast<std::uintptr_t>(readyWrite));
    std::wstring block;
    wchar_t* current = ::GetEnvironmentStringsW();
    for (const wchar_t* e = current; e && *e; e += std::wcslen(e) + 1) {
        const std::string entry = Narrow(e, static_cast<int>(std::wcslen(e)));
        const std::string key = entry.substr(0, entry.find('=', 1));
        if (environment.count(key) == 0 && key != "GTEST_OUTPUT") {
            block += e;
            block += L'\0';
        }
    }
    if (current) ::FreeEnvironmentStringsW(current);
    for (const auto& kv : environment) {
        block += Wide(kv.first + "=" + kv.second);
        block += L'\0';
    }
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
    if (!::CreateProcessW(Wide(program).c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                          &block[0], nullptr, &si, &m_state->pi)) {
        closeAll();
        m_state->pi = PROCESS_INFORMATION{};
        return;
    }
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
        inWrite = nullptr;
    }
    CloseIf(inWrite);
    m_state->out = outRead;
    m_state->err = errRead;
    m_state->ready = readyRead;
}

std::unique_ptr<ChildProcess> ChildProcess::StartTest(const std::string& test,
                                                      const std::map<std::string, std::string>& environment,
                                                      bool captureOutput)
{
    Options options;
    options.environment = environment;
    options.captureOutput = captureOutput;
    options.readyPipe = true;
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size())));
    return std::make_unique<ChildProcess>(
        Narrow(self.data(), static_cast<int>(self.size())),
        std::vector<std::string>{"--gtest_filter=" + test, "--gtest_also_run_disabled_tests", "--gtest_brief=1"},
        options);
}

ChildProcess::~ChildProcess()
{
    if (Started() && m_state->exit == kRunning) {
        Kill();
        Wait(10000);
    }
    for (HANDLE* h : {&m_state->in, &m_state->out, &m_state->err, &m_state->ready, &m_state->pi.hProcess, &m_state->pi.hThread})
        CloseIf(*h);
}

bool ChildProcess::Started() const { return m_state->pi.hProcess != nullptr; }

bool ChildProcess::Send(const std::string& text)
{
    DWORD n = 0;
    return m_state->in && ::WriteFile(m_state->in, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) &&
           n == text.size();
}

bool ChildProcess::AwaitReady(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        DWORD available = 0;
        if (!m_state->ready || !::PeekNamedPipe(m_state->ready, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available > 0) {
            char c;
            DWORD n = 0;
            return ::ReadFile(m_state->ready, &c, 1, &n, nullptr) && n == 1;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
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
    // No signals here; a stop is asked through the program's own input (see the tests' VantrelProcess).
    if (sig == 9) Kill();
}

void ChildProcess::Kill()
{
    if (Started() && m_state->exit == kRunning) ::TerminateProcess(m_state->pi.hProcess, kKilledExitCode);
}

int ChildProcess::Wait(int timeoutMs)
{
    if (!Started()) return -1;
    CloseIf(m_state->in);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_state->exit == kRunning) {
        m_state->ReadSome(0);
        if (::WaitForSingleObject(m_state->pi.hProcess, 5) == WAIT_OBJECT_0) {
            DWORD code = 0;
            ::GetExitCodeProcess(m_state->pi.hProcess, &code);
            // A kill, or an exception that ended it (codes 0xC0000000 and up), is no normal end.
            m_state->exit = code == kKilledExitCode || code >= 0xC0000000u ? -1 : static_cast<int>(code);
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
    const char* v = std::getenv(kReadyVariable);
    if (!v) return;
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(v, nullptr, 10)));
    const char c = 'r';
    DWORD n = 0;
    ::WriteFile(h, &c, 1, &n, nullptr);
}

std::string EnvOr(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : fallback;
}

}  // namespace testing
}  // namespace VTL
