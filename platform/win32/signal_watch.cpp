// SignalWatch on Windows: the console's Ctrl-C, Ctrl-Break and close are the stop; there is no scan
// signal (the command's typed s starts a scan). The system calls the console handler on a thread of its
// own, which is the watch's thread here.
#include "platform/signal_watch.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace VTL {
namespace platform {

namespace {

std::mutex g_mutex;
std::function<void(SignalWatch::Signal)> g_onSignal;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    std::function<void(SignalWatch::Signal)> call;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        call = g_onSignal;
    }
    if (!call) return FALSE;
    call(SignalWatch::kStop);
    return TRUE;  // handled: the process is not ended
}

class ConsoleWatch : public SignalWatch {
public:
    ~ConsoleWatch() override
    {
        ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
        std::lock_guard<std::mutex> g(g_mutex);
        g_onSignal = nullptr;
    }
};

}  // namespace

std::unique_ptr<SignalWatch> SignalWatch::Start(std::function<void(Signal)> onSignal)
{
    {
        std::lock_guard<std::mutex> g(g_mutex);
        if (g_onSignal) return nullptr;  // one watch per process
        g_onSignal = std::move(onSignal);
    }
    if (!::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        std::lock_guard<std::mutex> g(g_mutex);
        g_onSignal = nullptr;
        return nullptr;
    }
    return std::make_unique<ConsoleWatch>();
}

}  // namespace platform
}  // namespace VTL
