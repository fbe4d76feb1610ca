/*
 * Answers a call from the overlay's settings where one applies and from the target otherwise. A
 * time zone or lock directory needs a working system Env behind it, so the constructor builds a
 * private one for those two. The local-time and mutex methods then choose between it and the
 * target.
 */
#include "platform/overlay_env.h"

#include "common/contain.h"
#include "common/path.h"

namespace VTL {
namespace platform {

OverlayEnv::OverlayEnv(const SystemEnvSettings& settings, Env& target) : EnvWrapper(target), m_settings(settings)
{
    if (!settings.timeZone.empty() || !settings.lockDirectory.empty()) {
        SystemEnvSettings system;
        system.timeZone = settings.timeZone;
        system.lockDirectory = settings.lockDirectory;
        m_system = NewSystemEnv(system);
    }
}

OverlayEnv::~OverlayEnv() = default;

Clock& OverlayEnv::GetClock() { return m_settings.clock ? *m_settings.clock : Target().GetClock(); }

bool OverlayEnv::LocalTime(std::time_t t, std::tm& out)
{
    // The setting is tested rather than m_system: with only a lock directory given, m_system
    // exists but carries no zone from the overlay, so the target must answer. A zone that is given
    // guarantees that the constructor made m_system.
    return m_settings.timeZone.empty() ? Target().LocalTime(t, out) : m_system->LocalTime(t, out);
}

long OverlayEnv::UtcOffsetSeconds(std::time_t t)
{
    return m_settings.timeZone.empty() ? Target().UtcOffsetSeconds(t) : m_system->UtcOffsetSeconds(t);
}

std::time_t OverlayEnv::MakeLocalTime(std::tm& local)
{
    return m_settings.timeZone.empty() ? Target().MakeLocalTime(local) : m_system->MakeLocalTime(local);
}

bool OverlayEnv::NativePath(const std::string& path, std::string& native)
{
    const PathParts parts = SplitPath(path);
    if (!parts.drive.empty()) {
        std::string mapped;
        // A drive the map does not name falls through, and the target gets the path unchanged.
        if (MapDrivePath(m_settings.drives, path, '/', true, mapped)) return Target().NativePath(mapped, native);
    }
    return Target().NativePath(path, native);
}

std::unique_ptr<NamedMutex> OverlayEnv::OpenNamedMutex(const std::string& name)
{
    return m_settings.lockDirectory.empty() ? Target().OpenNamedMutex(name) : m_system->OpenNamedMutex(name);
}

Registry& OverlayEnv::GetRegistry() { return m_settings.registry ? *m_settings.registry : Target().GetRegistry(); }

void OverlayEnv::DebugOutput(const std::string& text)
{
    if (!m_settings.debugSink) return Target().DebugOutput(text);
    // Debugger output never fails towards the caller.
    IgnoreExceptions([&] { m_settings.debugSink(text); });
}

}  // namespace platform
}  // namespace VTL
