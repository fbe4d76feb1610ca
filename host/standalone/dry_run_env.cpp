/*
 * Records file changes in place of making them: each override packs its arguments into a HeldWrite
 * through Hold, which appends it under the mutex and answers true.
 */
#include "host/standalone/dry_run_env.h"

namespace VTL {
namespace standalone {

bool DryRunEnv::Hold(HeldWrite::Kind kind, const std::string& path, const std::string& data)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_held.push_back(HeldWrite{kind, path, data});
    return true;
}

bool DryRunEnv::AppendFile(const std::string& path, const std::string& data) { return Hold(HeldWrite::APPEND, path, data); }

bool DryRunEnv::WriteFile(const std::string& path, const std::string& data) { return Hold(HeldWrite::WRITE, path, data); }

bool DryRunEnv::RenameFile(const std::string& from, const std::string& to) { return Hold(HeldWrite::RENAME, from, to); }

bool DryRunEnv::RemoveFile(const std::string& path) { return Hold(HeldWrite::REMOVE, path, std::string()); }

// Nothing is created, so a second call for the same missing path is recorded and answered true
// again.
bool DryRunEnv::MakeDirectory(const std::string& path)
{
    platform::FileStatus status;
    if (Stat(path, status)) return false;  // exists: as the real call answers
    return Hold(HeldWrite::MAKE_DIRECTORY, path, std::string());
}

std::vector<HeldWrite> DryRunEnv::Held() const
{
    // The copy is made under the lock, so the caller can walk it while other threads add.
    std::lock_guard<std::mutex> g(m_mutex);
    return m_held;
}

}  // namespace standalone
}  // namespace VTL
