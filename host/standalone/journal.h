// Journal: a file of lines, one event each, appended as they happen and rotated by size, so a running
// engine's history survives the process and takes bounded room.
//
// The current file is PATH; when a line would take it beyond `maxBytes`, it becomes PATH.1, PATH.1
// becomes PATH.2, and so on; PATH.(files - 1) is the oldest kept, so at most `files` files exist. Each
// line goes to the file in one write of the whole line with its end, on a file opened for appending:
// once Append returns, a crash or kill of the process cannot tear it or lose it (a power cut still can,
// as for any file the system has not written out).
//
// Threads: Append may be called from any thread; lines from several threads never interleave.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace VTL {
namespace standalone {

struct JournalOptions {
    std::uint64_t maxBytes = 1024 * 1024;  // per file
    unsigned int files = 5;                // the current one and the rotated ones
};

class Journal {
public:
    explicit Journal(const std::string& path, const JournalOptions& options = JournalOptions());

    // Appends `line` and a line end ("\n"); a line end inside `line` is replaced by a space, so the
    // file keeps one event per line. False with a message when the file cannot be written; the next
    // line tries again.
    bool Append(const std::string& line, std::string& error);

    const std::string& Path() const { return m_path; }
    const JournalOptions& Options() const { return m_options; }

    // The journal's files that exist, oldest first (PATH.n ... PATH.1, PATH).
    static std::vector<std::string> Files(const std::string& path, unsigned int files = JournalOptions().files);
    // Every line of those files, oldest first, without line ends. A last line without its end (the
    // system went down while writing it) is left out. False with a message when a file exists but
    // cannot be read.
    static bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                          unsigned int files = JournalOptions().files);

private:
    bool Rotate(std::string& error);

    const std::string m_path;
    const JournalOptions m_options;
    std::mutex m_mutex;
    bool m_sized = false;
    std::uint64_t m_size = 0;  // of the current file, as far as this object wrote it
};

}  // namespace standalone
}  // namespace VTL
