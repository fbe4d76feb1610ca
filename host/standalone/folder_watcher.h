// FolderWatcher: a thread that waits on the platform's watch of one folder (platform/folder_watch.h) and
// calls back when something in the folder changed, so it wakes only when the system reports a change.
// When the folder cannot be watched (missing, no rights, the system's limit of watches) it looks again
// every `fallbackMs` and calls back each time with no events; a watch that breaks (the folder went away)
// is opened again in the same way.
//
// Threads: Start and Stop are called by one owner thread. The callback runs on the watcher's thread, one
// call at a time, with no lock of the watcher held; it must not call Stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/folder_watch.h"

namespace VTL {
namespace standalone {

class FolderWatcher {
public:
    // `events` is empty for a look made without notifications (the fallback, or a watch opened anew).
    using Callback = std::function<void(const std::vector<platform::FolderEvent>& events)>;

    FolderWatcher() = default;
    ~FolderWatcher() { Stop(); }
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Starts watching `folder` on a thread labelled `threadName` (trace lines). Does nothing while it runs.
    // The watch is opened before Start returns, so a change made after it returns is always reported.
    void Start(const std::string& folder, const std::string& threadName, Callback callback,
               std::uint32_t fallbackMs = 500);
    // Ends the watch at once and waits for the thread (and a callback under way).
    void Stop();

private:
    void Loop(std::string folder, std::string threadName, Callback callback, std::uint32_t fallbackMs,
              std::shared_ptr<platform::FolderWatch> watch);

    std::mutex m_mutex;  // guards what follows
    std::condition_variable m_cv;
    bool m_stop = false;
    std::shared_ptr<platform::FolderWatch> m_watch;
    std::thread m_thread;
};

// True when `events` end some change of the folder: anything but a write in progress (kModified) or a
// creation whose writer may still be writing (kCreated), whose finish (kWritten, or the rename into
// place) follows. No events (a look made without notifications) count as a change. A file saved in place
// is empty or half written until its writer closes it: whoever reads it on a write in progress sees that.
bool EndsAChange(const std::vector<platform::FolderEvent>& events);

}  // namespace standalone
}  // namespace VTL
