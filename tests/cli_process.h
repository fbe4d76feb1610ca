// Runs the vantrel command in a child process for the end-to-end tests: to completion with its output
// and exit code, or in the background, reading its standard output as it comes and sending it signals.
// Also makes scratch copies of setup folders. Header-only; shared by the tests/cli_*_test.cpp files.
// Real time: these tests run the real program, whose engine runs on the real clock. They wait for the
// output they expect with a generous deadline (a minute by default), never for a period to pass, so a
// loaded machine makes them slower, not failing.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace VTL {
namespace testing {

inline std::string VantrelBinary() { return std::string(VANTREL_BINARY_DIR) + "/cli/vantrel"; }
// The committed example setup, copied by the build (cmake/committed_examples.cmake): never the working
// copy of examples/, which a person may be editing.
inline std::string ExamplesFolder() { return VANTREL_TEST_EXAMPLES_DIR; }

// A folder of its own under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-cli-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        if (made) m_path = made;
    }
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

class VantrelProcess {
public:
    // Starts the command with `args`; `input` is its whole standard input (closed after it).
    explicit VantrelProcess(const std::vector<std::string>& args, const std::string& input = std::string())
    {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            std::vector<std::string> all{VantrelBinary()};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (!input.empty()) {
            ssize_t n = write(in[1], input.data(), input.size());
            (void)n;
        }
        close(in[1]);
    }

    ~VantrelProcess()
    {
        if (m_pid > 0 && m_exit == kRunning) {
            kill(m_pid, SIGKILL);
            Wait(10000);
        }
        if (m_out >= 0) close(m_out);
        if (m_err >= 0) close(m_err);
    }

    VantrelProcess(const VantrelProcess&) = delete;
    VantrelProcess& operator=(const VantrelProcess&) = delete;

    // Reads output until standard output, from `from` on, holds `needle`; false after `timeoutMs`.
    // On success `from` moves past the needle, so successive waits find successive events.
    bool WaitForOutput(const std::string& needle, size_t& from, int timeoutMs = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::string::size_type at = m_outText.find(needle, from);
            if (at != std::string::npos) {
                from = at + needle.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
        }
    }

    void Signal(int sig)
    {
        if (m_pid > 0 && m_exit == kRunning) kill(m_pid, sig);
    }

    // Waits for the end and reads everything left; the exit code, or -1 (killed, or still running
    // after `timeoutMs`).
    int Wait(int timeoutMs = 60000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_exit == kRunning) {
            while (ReadSome(50)) {
            }
            int status = 0;
            pid_t r = waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
        }
        while (ReadSome(0)) {
        }
        return m_exit;
    }

    const std::string& Out() const { return m_outText; }
    const std::string& Err() const { return m_errText; }

private:
    static constexpr int kRunning = -1000;

    // Reads what is there within `ms`; false when nothing came.
    bool ReadSome(int ms)
    {
        pollfd fds[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
        if (m_out < 0 && m_err < 0) {
            poll(nullptr, 0, ms < 20 ? ms : 20);
            return false;
        }
        if (poll(fds, 2, ms) <= 0) return false;
        bool got = false;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? m_outText : m_errText).append(buf, static_cast<size_t>(n));
                got = true;
            } else {
                close(fds[i].fd);
                (i == 0 ? m_out : m_err) = -1;
            }
        }
        return got;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    int m_exit = kRunning;
    std::string m_outText;
    std::string m_errText;
};

// Runs the command to its end.
inline ProcessResult RunVantrel(const std::vector<std::string>& args, const std::string& input = std::string())
{
    VantrelProcess p(args, input);
    ProcessResult r;
    r.exitCode = p.Wait(120000);
    r.out = p.Out();
    r.err = p.Err();
    return r;
}

}  // namespace testing
}  // namespace VTL
