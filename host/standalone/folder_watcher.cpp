#include "host/standalone/folder_watcher.h"

#include <chrono>

#include "host/standalone/trace_writer.h"
#include "platform/env.h"

namespace VTL {
namespace standalone {

bool EndsAChange(const std::vector<platform::FolderEvent>& events)
{
    if (events.empty()) return true;
    for (const platform::FolderEvent& e : events)
        if (e.kind != platform::FolderEvent::kModified && e.kind != platform::FolderEvent::kCreated) return true;
    return false;
}

void FolderWatcher::Start(const std::string& folder, const std::string& threadName, Callback callback,
                          std::uint32_t fallbackMs)
{
    if (m_thread.joinable()) return;
    // Opened here, not on the thread: a save made just after Start returns would be missed otherwise.
    std::shared_ptr<platform::FolderWatch> opened = platform::Env::Default().WatchFolder(folder);
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = false;
        m_watch = opened;
    }
    m_thread = std::thread([this, folder, threadName, callback, fallbackMs, opened] {
        Loop(folder, threadName, callback, fallbackMs, opened);
    });
}

void FolderWatcher::Stop()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
        if (m_watch) m_watch->Interrupt();
    }
    m_cv.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void FolderWatcher::Loop(std::string folder, std::string threadName, Callback callback, std::uint32_t fallbackMs,
                         std::shared_ptr<platform::FolderWatch> watch)
{
    ScopedThreadName name(threadName);
    // The folder is this machine's, whatever Env the engine was given.
    platform::Env& system = platform::Env::Default();
    if (watch) {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            if (m_stop) return;
        }
        // What changed before the watch was opened is looked at once.
        callback(std::vector<platform::FolderEvent>());
    }
    for (;;) {
        if (!watch) {
            std::shared_ptr<platform::FolderWatch> opened = system.WatchFolder(folder);
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_stop) return;
                if (!opened) {
                    // Real time on purpose: this looks at files a person edits, not at engine time.
                    m_cv.wait_for(lock, std::chrono::milliseconds(fallbackMs), [this] { return m_stop; });
                    if (m_stop) return;
                }
                m_watch = opened;
            }
            watch = opened;
            // What changed while there was no watch is looked at once.
            callback(std::vector<platform::FolderEvent>());
            continue;
        }
        const platform::FolderWatch::WaitResult r = watch->Wait(platform::FolderWatch::kInfinite);
        if (r == platform::FolderWatch::kInterrupted) return;
        if (r == platform::FolderWatch::kBroken) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_watch.reset();
            watch.reset();
            continue;
        }
        if (r == platform::FolderWatch::kEvents) callback(watch->TakeEvents());
    }
}

}  // namespace standalone
}  // namespace VTL
