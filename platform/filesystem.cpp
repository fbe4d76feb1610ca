/*
 * Forwards file-system calls to the wrapped object, counting examinations, reads and appends in
 * atomics on the way; directory creation and free-space queries pass uncounted.
 */
#include "platform/filesystem.h"

namespace VTL {
namespace platform {

bool CountingFileSystem::Stat(const std::string& path, FileStatus& status)
{
    // Counted before the call is forwarded, so failed calls count too.
    ++m_stats;
    return m_inner.Stat(path, status);
}

bool CountingFileSystem::MakeDirectory(const std::string& path) { return m_inner.MakeDirectory(path); }

bool CountingFileSystem::FreeBytes(const std::string& path, std::uint64_t& bytes)
{
    return m_inner.FreeBytes(path, bytes);
}

bool CountingFileSystem::ReadFile(const std::string& path, std::string& contents)
{
    ++m_reads;
    return m_inner.ReadFile(path, contents);
}

bool CountingFileSystem::AppendFile(const std::string& path, const std::string& data)
{
    ++m_appends;
    return m_inner.AppendFile(path, data);
}

}  // namespace platform
}  // namespace VTL
