/*
 * Reports whether one file has changed, using folder notifications to decide when to look and file
 * stamps to decide the answer. Each examination stores the fresh stamp in m_last, so the same
 * difference is not reported twice. ChangedNow skips the notifications and compares stamps
 * directly.
 */
#include "manager/config_file_watcher.h"

#include "platform/env.h"
#include "common/path.h"

namespace VTL {

ConfigFileWatcher::ConfigFileWatcher(const std::string& path, const ConfigFileStamp& loaded)
    : m_path(path), m_last(loaded)
{
    const PathParts parts = SplitPath(path);
    m_folder = parts.drive + parts.directory;
    m_name = parts.name + parts.extension;
    TryWatch();
}

bool ConfigFileWatcher::TryWatch()
{
    // A replacement watch has no record of earlier changes; only a ChangedNow after it finds them.
    if (m_watch && !m_watch->Broken()) return true;
    m_watch = platform::GetEnv().WatchFolder(m_folder);
    return m_watch != nullptr;
}

ConfigFileStamp ConfigFileStamp::Of(const std::string& path)
{
    ConfigFileStamp s;
    platform::FileStatus st;
    // A failed Stat leaves the default stamp, so a file missing twice in a row counts as
    // unchanged.
    if (!platform::GetEnv().Stat(path, st)) return s;
    s.exists = true;
    s.seconds = st.mtimeSeconds;
    s.nanoseconds = st.mtimeNanoseconds;
    s.size = st.size;
    s.device = st.device;
    s.inode = st.inode;
    return s;
}

bool ConfigFileWatcher::Changed()
{
    if (!m_watch) return ChangedNow();  // without a watch every examination looks at the file
    return Changed(m_watch->TakeEvents());
}

bool ConfigFileWatcher::ChangedNow()
{
    // Emptied before the stamp is read, so a save made after the reading still leaves its
    // notification.
    if (m_watch) m_watch->TakeEvents();
    m_written = false;
    const ConfigFileStamp now = ConfigFileStamp::Of(m_path);
    const bool changed = now != m_last;
    m_last = now;
    return changed;
}

bool ConfigFileWatcher::Changed(const std::vector<platform::FolderEvent>& events)
{
    bool finished = false;
    bool closedAfterWrites = false;
    for (const platform::FolderEvent& ev : events) {
        if (ev.kind == platform::FolderEvent::kOverflow) {
            // Notifications were lost, perhaps this file's, so the stamp has to be compared.
            finished = true;
            continue;
        }
        if (ev.name != m_name) continue;
        switch (ev.kind) {
        case platform::FolderEvent::kModified:
            m_written = true;
            break;
        case platform::FolderEvent::kCreated:
            // The creator is still writing; its close (or the rename that follows) finishes it.
            break;
        case platform::FolderEvent::kWritten:
            // The write may have been seen in an earlier call, as m_written outlives each batch.
            if (m_written) closedAfterWrites = true;
            m_written = false;
            finished = true;
            break;
        default:
            finished = true;
            break;
        }
    }
    if (m_watch && m_watch->Broken()) finished = true;  // the folder went away, and the file with it
    if (!finished) return false;
    const ConfigFileStamp now = ConfigFileStamp::Of(m_path);
    // Two 20-byte saves with equal time stamps compare equal; closedAfterWrites still reports the
    // second.
    const bool changed = now != m_last || closedAfterWrites;
    m_last = now;
    return changed;
}

}  // namespace VTL
