// TraceWriter: where the standalone host's trace lines go when a person runs the engine. Each line is
// written whole, with a local ISO 8601 time stamp (milliseconds and UTC offset) and the thread that wrote
// it, for example
//   2024-06-30T14:05:09.123+01:00 [worker-3] VTL: Applying periodic checks.
// Threads that were given a name with NameThisThread show it; others show "thread-N", numbered in the
// order they first wrote. Thread-safe: lines of different threads never interleave.
#pragma once

#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace VTL {
namespace standalone {

class TraceWriter {
public:
    TraceWriter() = default;
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    // Lines go to standard error (the default).
    void UseStderr();
    // Lines are appended to `path`; false with a reason when it cannot be opened.
    bool UseFile(const std::string& path, std::string& error);
    void Write(const std::string& line);

    // "YYYY-MM-DDThh:mm:ss.mmm+hh:mm" for `seconds` (calendar time) and `millis`, in local time.
    static std::string TimeStamp(std::time_t seconds, int millis);
    // The current time's stamp.
    static std::string Now();
    // The label of the calling thread.
    static std::string ThreadLabel();
    // Names the calling thread in trace lines (and in the vantrel command's output).
    static void NameThisThread(const std::string& name);
    // Drops the calling thread's label, so that a later thread given the same id is not taken for it.
    static void ForgetThisThread();

private:
    std::mutex m_mutex;
    std::ofstream m_file;
    bool m_toFile = false;
};

// Names the calling thread for the life of the object.
class ScopedThreadName {
public:
    explicit ScopedThreadName(const std::string& name) { TraceWriter::NameThisThread(name); }
    ~ScopedThreadName() { TraceWriter::ForgetThisThread(); }
    ScopedThreadName(const ScopedThreadName&) = delete;
    ScopedThreadName& operator=(const ScopedThreadName&) = delete;
};

}  // namespace standalone
}  // namespace VTL
