// Thread: a worker thread with a bounded wait for its end (real time, not the injectable clock, since it
// bounds how long a caller may be kept). Not thread-safe itself: one owner starts and waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace VTL {
namespace platform {

class Thread {
public:
    Thread() = default;
    ~Thread();  // waits for the thread without limit: a thread never outlives its owner
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread. REQUIRES: no thread of this object is running.
    void Start(std::function<void()> body);
    // Waits at most `ms` milliseconds for the thread to end; true when it has ended (or never started).
    bool WaitForEnd(std::uint32_t ms);
    // Waits without limit.
    void Join();
    bool Started() const { return m_thread.joinable(); }
    // True when called on this object's thread.
    bool IsCurrent() const { return m_thread.get_id() == std::this_thread::get_id(); }

private:
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool ended = false;
    };
    std::shared_ptr<Done> m_done;
    std::thread m_thread;
};

void SleepMs(std::uint32_t ms);

}  // namespace platform
}  // namespace VTL
