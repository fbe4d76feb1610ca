/*
 * Turns a message into one stamped, labelled line and appends it to standard error or to an opened
 * file. The text is built before the writer's mutex is taken; that mutex covers both the choice of
 * destination and the write, so a switch cannot split a line. Thread labels sit in a process-wide
 * table under a second mutex, shared by every writer, and the two mutexes are never held together.
 */
#include "host/standalone/trace_writer.h"

#include "platform/utf8_path.h"

#include <cerrno>
#include <cstring>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

#include "common/format.h"
#include "platform/env.h"

namespace VTL {
namespace standalone {

namespace {

// Never destroyed, so a thread that traces while the process ends still finds them.
std::mutex& g_threadsMutex = *new std::mutex;
std::map<std::thread::id, std::string>& g_threadNames = *new std::map<std::thread::id, std::string>;
// Counts automatic labels only and never goes down, so a forgotten thread's number is not given
// out again.
int g_threadCount = 0;

}  // namespace

void TraceWriter::UseStderr()
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_file.is_open()) m_file.close();
    m_toFile = false;
}

bool TraceWriter::UseFile(const std::string& path, std::string& error)
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_file.is_open()) m_file.close();
    m_file.clear();
    // Cleared so that a value left by an earlier call is not reported as the reason; if it stays
    // 0, the message gives none.
    errno = 0;
    m_file.open(platform::PathFromUtf8(path), std::ios::out | std::ios::app | std::ios::binary);
    if (!m_file) {
        const int why = errno;
        error = path + ": cannot be opened for writing" + (why ? std::string(" (") + std::strerror(why) + ")" : std::string());
        // The previous file is already closed by now, so after a failure lines go to standard
        // error.
        m_toFile = false;
        return false;
    }
    m_toFile = true;
    return true;
}

void TraceWriter::Write(const std::string& line)
{
    const std::string text = Now() + " [" + ThreadLabel() + "] " + line + "\n";
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_toFile) {
        m_file << text;
        // Flushed per line, so that finished lines do not wait in the stream's buffer.
        m_file.flush();
    } else {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
}

std::string TraceWriter::TimeStamp(std::time_t seconds, int millis)
{
    std::tm local{};
    if (!platform::GetEnv().LocalTime(seconds, local)) return "0000-00-00T00:00:00.000+00:00";
    long offset = platform::GetEnv().UtcOffsetSeconds(seconds);
    // The sign is taken before the offset is made positive: -12600 gives '-', then 3 hours and 30
    // minutes, "-03:30".
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    return Format("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis, sign, offset / 3600,
                  (offset % 3600) / 60);
}

std::string TraceWriter::Now()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    return TimeStamp(static_cast<std::time_t>(ms / 1000), static_cast<int>(ms % 1000));
}

std::string TraceWriter::ThreadLabel()
{
    std::lock_guard<std::mutex> g(g_threadsMutex);
    auto it = g_threadNames.find(std::this_thread::get_id());
    if (it != g_threadNames.end()) return it->second;
    std::string label = "thread-" + std::to_string(++g_threadCount);
    g_threadNames[std::this_thread::get_id()] = label;
    return label;
}

void TraceWriter::NameThisThread(const std::string& name)
{
    std::lock_guard<std::mutex> g(g_threadsMutex);
    g_threadNames[std::this_thread::get_id()] = name;
}

void TraceWriter::ForgetThisThread()
{
    std::lock_guard<std::mutex> g(g_threadsMutex);
    g_threadNames.erase(std::this_thread::get_id());
}

}  // namespace standalone
}  // namespace VTL
