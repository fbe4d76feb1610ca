// SignalWatch on the console control handler: Ctrl-C, Ctrl-Break and the console's closing are stop
// requests, handed to the callback on the thread the system makes for the handler. Windows has no scan
// signal.
#include "platform/signal_watch.h"

#include <windows.h>

#include <mutex>

namespace VTL {
namespace platform {

namespace {

std::mutex g_mutex;  // guards g_callback; the handler runs on a thread of the system's
std::function<void(SignalWatch::Signal)>* g_callback = nullptr;

BOOL WINAPI OnConsoleControl(DWORD type)
{
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    std::lock_guard<std::mutex> g(g_mutex);
    if (!g_callback) return FALSE;
    (*g_callback)(SignalWatch::kStop);
    return TRUE;
}

class ConsoleControlWatch : public SignalWatch {
public:
    explicit ConsoleControlWatch(std::function<void(Signal)> onSignal) : m_onSignal(std::move(onSignal))
    {
        std::lock_guard<std::mutex> g(g_mutex);
        g_callback = &m_onSignal;
    }
    ~ConsoleControlWatch() override
    {
        ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
        std::lock_guard<std::mutex> g(g_mutex);
        g_callback = nullptr;
    }

private:
    std::function<void(Signal)> m_onSignal;
};

}  // namespace

std::unique_ptr<SignalWatch> SignalWatch::Start(std::function<void(Signal)> onSignal)
{
    std::unique_ptr<SignalWatch> watch(new ConsoleControlWatch(std::move(onSignal)));
    if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE)) return nullptr;
    return watch;
}

}  // namespace platform
}  // namespace VTL
