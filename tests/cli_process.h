// Runs the vantrel command in a child process for the end-to-end tests: to completion with its output
// and exit code, or in the background, reading its standard output as it comes and sending it signals.
// Also makes scratch copies of setup folders. Header-only; shared by the tests/cli_*_test.cpp files.
// Real time: these tests run the real program, whose engine runs on the real clock. They wait for the
// output they expect with a generous deadline (a minute by default), never for a period to pass, so a
// loaded machine makes them slower, not failing.
#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/child_process.h"
#include "platform/testing/system.h"
#include "platform/utf8_path.h"

namespace VTL {
namespace testing {

inline std::string VantrelBinary() { return ProgramFile(std::string(VANTREL_BINARY_DIR) + "/cli/vantrel"); }
// The committed example setup, copied by the build (cmake/committed_examples.cmake): never the working
// copy of examples/, which a person may be editing.
inline std::string ExamplesFolder() { return VANTREL_TEST_EXAMPLES_DIR; }

// A folder of its own under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::filesystem::path p =
                std::filesystem::temp_directory_path() / ("vantrel-cli-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) m_path = platform::GenericUtf8Of(p);
        }
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(platform::PathFromUtf8(m_path), ec);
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
    std::filesystem::create_directories(platform::PathFromUtf8(path).parent_path());
    std::ofstream out(platform::PathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A copy of the bundled example setup at `dest` (its parents made), without its state (hive, trace, alarm log).
inline std::string CopyExamplesTo(const std::string& dest)
{
    const std::filesystem::path to = platform::PathFromUtf8(dest);
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy(platform::PathFromUtf8(ExamplesFolder()), to, std::filesystem::copy_options::recursive);
    std::error_code ec;
    std::filesystem::remove_all(to / "state", ec);
    return dest;
}
inline std::string CopyExamples(const ScratchFolder& to) { return CopyExamplesTo(to / "setup"); }

// Replaces the first `from` in the file with `to`.
inline void EditFile(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = ReadText(path);
    const std::string::size_type at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " is not in " << path;
    text.replace(at, from.size(), to);
    WriteText(path, text);
}

// Names the rows of a table test after their `name` field, letters and digits kept, the rest '_'.
struct RowName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        std::string n = info.param.name;
        for (char& c : n)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return n;
    }
};

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not end normally
    std::string out;
    std::string err;
};

// The command in a child process (platform/testing/child_process.h).
class VantrelProcess {
public:
    // Starts the command with `args`; `input` is the start of its standard input, which stays open for
    // the typed commands of Stop and Scan unless `closeInput` (then it is all of it).
    explicit VantrelProcess(const std::vector<std::string>& args, const std::string& input = std::string(),
                            bool closeInput = false)
    {
        ChildProcess::Options options;
        options.input = input;
        options.keepInputOpen = !closeInput;
        m_child = std::make_unique<ChildProcess>(VantrelBinary(), args, options);
    }

    // Stops `vantrel run` as a user would: a stop signal (SIGTERM, or SIGINT as Ctrl-C sends) where there
    // are signals, else the typed q.
    enum StopBy { kTerminate, kInterrupt };
    void Stop(StopBy by = kTerminate)
    {
        if (HasSignals())
            m_child->Signal(StopSignal(by == kInterrupt));
        else
            m_child->Send("q\n");
    }
    // Starts a scan of `vantrel run`: SIGUSR1 where there are signals, else the typed s. The scan's event
    // names its cause, ScanCause().
    static const char* ScanCause() { return HasSignals() ? "signal" : "typed"; }
    void Scan()
    {
        if (HasSignals())
            m_child->Signal(ScanSignal());
        else
            m_child->Send("s\n");
    }

    // Reads output until standard output, from `from` on, holds `needle`; false after `timeoutMs`.
    // On success `from` moves past the needle, so successive waits find successive events.
    bool WaitForOutput(const std::string& needle, size_t& from, int timeoutMs = 60000)
    {
        return m_child->WaitForOutput(needle, from, timeoutMs);
    }
    void Signal(int sig) { m_child->Signal(sig); }
    // Ends it at once, as kill -9 does.
    void Kill() { m_child->Kill(); }
    // Waits for the end and reads everything left; the exit code, or -1 (killed, or still running
    // after `timeoutMs`).
    int Wait(int timeoutMs = 60000) { return m_child->Wait(timeoutMs); }
    const std::string& Out() const { return m_child->Out(); }
    const std::string& Err() const { return m_child->Err(); }

private:
    std::unique_ptr<ChildProcess> m_child;  // killed and waited for when still running at the end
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
