// OverlayEnv: another Env with some settings laid over it. Every setting given (a drive map, a lock
// directory, a time zone, a registry, a clock, a debug sink) replaces that part of the target; everything
// else is the target's. A host lays its settings over the Env it found installed (so a test's clock or time
// zone stays), and a test lays a simulated clock or a fault registry over the system.
//
// Paths: a drive the overlay's map names is mapped here and the result handed to the target's NativePath
// (for its separators); any other path goes to the target as it is.
// Thread-safe as its target is; the settings never change after construction.
#pragma once

#include <memory>
#include <string>

#include "platform/env.h"

namespace VTL {
namespace platform {

class OverlayEnv : public EnvWrapper {
public:
    // Lays `settings` over `target` (by default the Env installed now). `target` must outlive the overlay.
    explicit OverlayEnv(const SystemEnvSettings& settings, Env& target = GetEnv());
    ~OverlayEnv() override;

    Clock& GetClock() override;
    bool LocalTime(std::time_t t, std::tm& out) override;
    long UtcOffsetSeconds(std::time_t t) override;
    std::time_t MakeLocalTime(std::tm& local) override;
    bool NativePath(const std::string& path, std::string& native) override;
    // Reads are the target's own.
    std::unique_ptr<SequentialFile> OpenSequentialFile(const std::string& path) override
    {
        return ForwardSequentialFile(path);
    }
    std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) override;
    Registry& GetRegistry() override;
    void DebugOutput(const std::string& text) override;

private:
    SystemEnvSettings m_settings;
    std::unique_ptr<Env> m_system;  // the system with the overlay's zone and lock directory, when it has them
};

// Lays `settings` over the installed Env and installs the result for the life of the object (tests).
class ScopedOverlay {
public:
    explicit ScopedOverlay(const SystemEnvSettings& settings) : m_env(settings), m_installed(m_env) {}
    Env& Get() { return m_env; }

private:
    OverlayEnv m_env;
    ScopedEnv m_installed;
};

}  // namespace platform
}  // namespace VTL
