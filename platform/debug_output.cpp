#include "platform/debug_output.h"

#include <memory>

#ifdef _WIN32
#include "platform/win32/debugger.h"
#endif

namespace VTL {
namespace platform {

namespace {
std::mutex g_mutex;
std::shared_ptr<std::function<void(const std::string&)>> g_sink;
}  // namespace

void WriteDebugOutput(const std::string& text)
{
    std::shared_ptr<std::function<void(const std::string&)>> sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sink = g_sink;
    }
#ifdef _WIN32
    // A debugger attached to the process sees the text, as the system's own debugger output.
    win32::WriteToDebugger(text);
#endif
    if (!sink) return;
    try {
        (*sink)(text);
    } catch (...) {
        // Debugger output never fails towards the caller.
    }
}

void SetDebugOutputSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sink = sink ? std::make_shared<std::function<void(const std::string&)>>(std::move(sink)) : nullptr;
}

ScopedDebugCapture::ScopedDebugCapture() : m_state(std::make_shared<State>())
{
    std::shared_ptr<State> state = m_state;
    SetDebugOutputSink([state](const std::string& text) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->lines.push_back(text);
    });
}

ScopedDebugCapture::~ScopedDebugCapture() { SetDebugOutputSink(nullptr); }

std::vector<std::string> ScopedDebugCapture::Lines()
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lines;
}

}  // namespace platform
}  // namespace VTL
