// Runs the vantrel command in a child process for the end-to-end tests: to completion with its output
// and exit code, or in the background, reading its standard output as it comes and sending it signals.
// Also makes scratch copies of setup folders. Header-only; shared by the tests/cli_*_test.cpp files.
#pragma once

#include <chrono>
#include <csignal>
#ifndef _WIN32
#define VANTREL_TEST_SIGNALS 1
#endif
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/process.h"
#include "common/testing/scratch.h"

namespace VTL {
namespace testing {

#ifdef _WIN32
inline std::string VantrelBinary() { return std::string(VANTREL_BINARY_DIR) + "/cli/vantrel.exe"; }
#else
inline std::string VantrelBinary() { return std::string(VANTREL_BINARY_DIR) + "/cli/vantrel"; }
#endif
inline std::string ExamplesFolder() { return std::string(VANTREL_SOURCE_DIR) + "/examples"; }

// A folder of its own under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder() : m_path(MakeScratchDir("vantrel-cli")) {}
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A copy of the bundled example setup in `to`, without its state (hive, trace, alarm log).
inline std::string CopyExamples(const ScratchFolder& to)
{
    const std::string dest = to / "setup";
    std::filesystem::copy(ExamplesFolder(), dest, std::filesystem::copy_options::recursive);
    std::error_code ec;
    std::filesystem::remove_all(dest + "/state", ec);
    return dest;
}

// Replaces the first `from` in the file with `to`.
inline void EditFile(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = ReadText(path);
    const std::string::size_type at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " is not in " << path;
    text.replace(at, from.size(), to);
    WriteText(path, text);
}

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not end normally
    std::string out;
    std::string err;
};

class VantrelProcess {
public:
    // Starts the command with `args`; `input` is the start of its standard input, which stays open for
    // the commands of Stop and Scan unless `closeInput` (then it is all of it).
    explicit VantrelProcess(const std::vector<std::string>& args, const std::string& input = std::string(),
                            bool closeInput = false)
    {
        ChildProgram::Options options;
        options.input = input;
        options.keepInputOpen = !closeInput;
        m_program.Start(VantrelBinary(), args, options);
    }

    // Reads output until standard output, from `from` on, holds `needle`; false after `timeoutMs`.
    // On success `from` moves past the needle, so successive waits find successive events.
    bool WaitForOutput(const std::string& needle, size_t& from, int timeoutMs = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::string::size_type at = m_program.Out().find(needle, from);
            if (at != std::string::npos) {
                from = at + needle.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !m_program.ReadSome(static_cast<int>(left.count()))) return false;
        }
    }

    // Stops `vantrel run` as a user would: a stop signal (SIGTERM, or SIGINT as Ctrl-C sends) where there
    // are signals, else the q command.
    enum StopBy { kTerminate, kInterrupt };
    void Stop(StopBy by = kTerminate)
    {
#ifdef VANTREL_TEST_SIGNALS
        m_program.Signal(by == kTerminate ? SIGTERM : SIGINT);
#else
        (void)by;
        m_program.Send("q\n");
#endif
    }
    // Starts a scan of `vantrel run`: SIGUSR1 where there are signals, else the s command. The scan's
    // event names its cause (kScanCause).
#ifdef VANTREL_TEST_SIGNALS
    static constexpr const char* kScanCause = "signal";
#else
    static constexpr const char* kScanCause = "typed";
#endif
    void Scan()
    {
#ifdef VANTREL_TEST_SIGNALS
        m_program.Signal(SIGUSR1);
#else
        m_program.Send("s\n");
#endif
    }

    // Waits for the end and reads everything left; the exit code, or -1 (killed, or still running
    // after `timeoutMs`).
    int Wait(int timeoutMs = 60000)
    {
        const int code = m_program.Wait(timeoutMs);
        return code == ChildProgram::kStillRunning ? -1 : code;
    }

    const std::string& Out() const { return m_program.Out(); }
    const std::string& Err() const { return m_program.Err(); }

private:
    ChildProgram m_program;
};

// Runs the command to its end.
inline ProcessResult RunVantrel(const std::vector<std::string>& args, const std::string& input = std::string())
{
    VantrelProcess p(args, input, true);
    ProcessResult r;
    r.exitCode = p.Wait(120000);
    r.out = p.Out();
    r.err = p.Err();
    return r;
}

}  // namespace testing
}  // namespace VTL
