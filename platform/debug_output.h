// The debugger output: diagnostic text for a developer, apart from the host's trace lines. By default
// the text goes nowhere; a host (or a test) sets a sink to receive it. Named so that it never meets the
// original platform's macro of the same purpose. Thread-safe; the sink runs under no lock of this layer.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VTL {
namespace platform {

void WriteDebugOutput(const std::string& text);
// nullptr discards the output again.
void SetDebugOutputSink(std::function<void(const std::string&)> sink);

// Collects the debugger output for the life of the object (tests).
class ScopedDebugCapture {
public:
    ScopedDebugCapture();
    ~ScopedDebugCapture();
    ScopedDebugCapture(const ScopedDebugCapture&) = delete;
    ScopedDebugCapture& operator=(const ScopedDebugCapture&) = delete;
    std::vector<std::string> Lines();

private:
    // Shared with the sink, which a writer may still be running while the capture ends.
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<State> m_state;
};

}  // namespace platform
}  // namespace VTL
