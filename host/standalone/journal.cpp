#include "host/standalone/journal.h"

#include "platform/env.h"

namespace VTL {
namespace standalone {

namespace {
std::string Numbered(const std::string& path, unsigned int n) { return path + "." + std::to_string(n); }
}  // namespace

Journal::Journal(const std::string& path, const JournalOptions& options) : m_path(path), m_options(options) {}

bool Journal::Append(const std::string& line, std::string& error)
{
    std::string data = line;
    for (char& c : data)
        if (c == '\n' || c == '\r') c = ' ';
    data += '\n';

    std::lock_guard<std::mutex> g(m_mutex);
    platform::Env& fs = platform::GetEnv();
    bool cut = false;
    if (!m_sized) {
        platform::FileStatus status;
        m_size = fs.Stat(m_path, status) ? static_cast<std::uint64_t>(status.size) : 0;
        m_sized = true;
        // A writer stopped mid-line (a power cut, a full disk) left a last line without its end: end it
        // first, or this line would be glued to it and lost with it.
        std::string text;
        cut = m_size > 0 && fs.ReadFile(m_path, text) && !text.empty() && text.back() != '\n';
    }
    // A line longer than a whole file still goes in, alone in a fresh file.
    if (m_size > 0 && m_size + data.size() + (cut ? 1 : 0) > m_options.maxBytes) {
        if (!Rotate(error)) return false;
        cut = false;
    }
    if (cut) data.insert(data.begin(), '\n');
    if (!fs.AppendFile(m_path, data)) {
        error = "cannot append to " + m_path;
        m_sized = false;  // look at the file again next time
        return false;
    }
    m_size += data.size();
    return true;
}

bool Journal::Rotate(std::string& error)
{
    // Oldest first, so every rename has a free place; a missing file is a gap and is skipped.
    platform::Env& env = platform::GetEnv();
    platform::FileStatus status;
    bool ok = true;
    if (m_options.files <= 1) {
        ok = env.RemoveFile(m_path);
    } else {
        const std::string oldest = Numbered(m_path, m_options.files - 1);
        if (env.Stat(oldest, status)) ok = env.RemoveFile(oldest);
        for (unsigned int n = m_options.files - 1; ok && n > 1; --n)
            if (env.Stat(Numbered(m_path, n - 1), status)) ok = env.RenameFile(Numbered(m_path, n - 1), Numbered(m_path, n));
        ok = ok && env.RenameFile(m_path, Numbered(m_path, 1));
    }
    if (!ok) {
        error = "cannot rotate " + m_path;
        m_sized = false;
        return false;
    }
    m_size = 0;
    return true;
}

std::vector<std::string> Journal::Files(const std::string& path, unsigned int files)
{
    std::vector<std::string> out;
    platform::Env& env = platform::GetEnv();
    platform::FileStatus status;
    for (unsigned int n = files > 0 ? files - 1 : 0; n >= 1; --n)
        if (env.Stat(Numbered(path, n), status) && !status.isDirectory) out.push_back(Numbered(path, n));
    if (env.Stat(path, status) && !status.isDirectory) out.push_back(path);
    return out;
}

bool Journal::ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error,
                        unsigned int files)
{
    for (const std::string& file : Files(path, files)) {
        std::string text;
        if (!platform::GetEnv().ReadFile(file, text)) {
            error = "cannot read " + file;
            return false;
        }
        std::string::size_type from = 0;
        for (std::string::size_type end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
            if (end > from) lines.push_back(text.substr(from, end - from));
    }
    return true;
}

}  // namespace standalone
}  // namespace VTL
