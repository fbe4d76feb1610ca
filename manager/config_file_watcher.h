// ConfigFileWatcher: tells the configuration watcher when the configuration file has changed.
//
// It watches the file's folder and looks only at notifications that name the file. A change counts when
// it is finished: a writer closed the file, a file was renamed into its place, the file was deleted or
// renamed away, or its time stamps changed. The file's stamp (whether it exists, its modification time
// to the nanosecond, its size and its identity: device and inode) is then compared with the last one
// seen; a finished write after writes counts even when the stamp came out the same. So a save in place,
// a save by rename or re-creation, and two saves within one second are each seen once, and writing
// other files in the folder is not.
//
// Threads: owned and used by the watcher thread only; the watch it holds may be interrupted from any
// thread (platform/folder_watch.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/folder_watch.h"

namespace VTL {

// What the watcher compares: whether the file exists, its modification time to the nanosecond, its
// size and its identity (device and inode).
struct ConfigFileStamp {
    bool exists = false;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    std::int64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const ConfigFileStamp& o) const
    {
        return exists == o.exists && seconds == o.seconds && nanoseconds == o.nanoseconds && size == o.size &&
               device == o.device && inode == o.inode;
    }
    bool operator!=(const ConfigFileStamp& o) const { return !(*this == o); }

    // The stamp of the file at `path` now.
    static ConfigFileStamp Of(const std::string& path);
};

class ConfigFileWatcher {
public:
    // `path` is a native path. Takes `loaded` (the file as the last load found it) as the last stamp
    // seen, and tries to watch its folder; a change made since that load is then found by ChangedNow.
    ConfigFileWatcher(const std::string& path, const ConfigFileStamp& loaded);

    // The folder watch, or nullptr when the folder cannot be watched (no folder part, a missing folder).
    const std::shared_ptr<platform::FolderWatch>& Watch() const { return m_watch; }
    // Tries again to watch the folder, when it is not watched or its watch broke; true when watched.
    bool TryWatch();
    // Drops a broken watch.
    void DropWatch() { m_watch.reset(); }

    // True when the file changed since the last stamp seen (which it then becomes). With a watch, only
    // a finished change of the file is examined; without one (the folder could not be watched) the file
    // is examined every time.
    bool Changed();
    // The same for notifications already taken from the watch.
    bool Changed(const std::vector<platform::FolderEvent>& events);
    // Examines the file whatever the notifications say (a watch just made, or one that broke); the
    // notifications waiting are dropped.
    bool ChangedNow();

    const std::string& Folder() const { return m_folder; }
    const std::string& Name() const { return m_name; }

private:

    std::string m_path;
    std::string m_folder;
    std::string m_name;
    ConfigFileStamp m_last;
    bool m_written = false;  // writes into the file seen since the last finished change
    std::shared_ptr<platform::FolderWatch> m_watch;
};

}  // namespace VTL
