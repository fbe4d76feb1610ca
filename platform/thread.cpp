/*
 * Runs a body on a std::thread and pairs it with a shared end flag, because std::thread has no
 * timed join.
 */
#include "platform/thread.h"

#include <chrono>

namespace VTL {
namespace platform {

Thread::~Thread() { Join(); }

void Thread::Start(std::function<void()> body)
{
    // Assigning to a std::thread that is still joinable calls std::terminate.
    Join();
    m_done = std::make_shared<Done>();
    // The worker holds its own reference, so the flag survives this object once Join has detached.
    std::shared_ptr<Done> done = m_done;
    m_thread = std::thread([body = std::move(body), done] {
        body();
        std::lock_guard<std::mutex> g(done->mutex);
        done->ended = true;
        done->cv.notify_all();
    });
}

bool Thread::WaitForEnd(std::uint32_t ms)
{
    if (!m_thread.joinable()) return true;
    if (IsCurrent()) return false;
    {
        std::unique_lock<std::mutex> lock(m_done->mutex);
        if (!m_done->cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_done->ended; }))
            return false;
    }
    // The body has already returned, so this join waits only for the thread's last steps.
    m_thread.join();
    return true;
}

void Thread::Join()
{
    if (!m_thread.joinable()) return;
    if (IsCurrent()) {
        m_thread.detach();  // a thread cannot wait for itself; it is ending anyway
        return;
    }
    m_thread.join();
}

void SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace platform
}  // namespace VTL
