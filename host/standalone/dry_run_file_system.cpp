/*
 * Queues appends and new directories in m_writes and passes the other calls to the inner file
 * system, so data appended here does not show up in a later ReadFile.
 */
#include "host/standalone/dry_run_file_system.h"

namespace VTL {
namespace standalone {

bool DryRunFileSystem::Stat(const std::string& path, platform::FileStatus& status) { return m_inner.Stat(path, status); }

bool DryRunFileSystem::MakeDirectory(const std::string& path)
{
    platform::FileStatus status;
    // Asked before the lock is taken: the mutex guards only m_writes and is not held during a file
    // system call.
    if (m_inner.Stat(path, status)) return false;  // exists: as the real call answers
    std::lock_guard<std::mutex> g(m_mutex);
    m_writes.push_back(HeldWrite{path, std::string(), true});
    return true;
}

bool DryRunFileSystem::FreeBytes(const std::string& path, std::uint64_t& bytes) { return m_inner.FreeBytes(path, bytes); }

bool DryRunFileSystem::ReadFile(const std::string& path, std::string& contents) { return m_inner.ReadFile(path, contents); }

bool DryRunFileSystem::AppendFile(const std::string& path, const std::string& data)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_writes.push_back(HeldWrite{path, data, false});
    return true;
}

// Returns a snapshot; later writes do not reach it.
std::vector<HeldWrite> DryRunFileSystem::Writes() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_writes;
}

}  // namespace standalone
}  // namespace VTL
