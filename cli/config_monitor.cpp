/*
 * Compares file stamps between calls to report a change once it has settled; the caller's polling
 * interval sets how long the file must stay unchanged.
 */
#include "cli/config_monitor.h"

#include "platform/env.h"

namespace VTL {
namespace cli {

ConfigurationMonitor::ConfigurationMonitor(const std::string& path) : m_path(platform::GetEnv().NativePathOf(path))
{
    m_seen = Now();
}

ConfigurationMonitor::Stamp ConfigurationMonitor::Now() const
{
    Stamp stamp;
    platform::FileStatus status;
    // A failed Stat gives the default stamp, so a file that disappears or comes back counts as
    // changed.
    if (m_path.empty() || !platform::GetEnv().Stat(m_path, status)) return stamp;
    stamp.exists = true;
    stamp.size = status.size;
    stamp.mtimeNs = status.mtimeSeconds * 1000000000LL + status.mtimeNanoseconds;
    stamp.inode = status.inode;
    return stamp;
}

bool ConfigurationMonitor::ChangedAndSettled()
{
    const Stamp now = Now();
    // Each further change restarts the wait: looks at A, B, C, C, C answer false, false, false,
    // true, false when A was the stamp at construction.
    if (now != m_seen) {
        m_seen = now;
        m_pending = true;
        return false;
    }
    const bool settled = m_pending;
    m_pending = false;
    return settled;
}

}  // namespace cli
}  // namespace VTL
