/*
 * Supplies the process-wide registry and clock, each built on first call and never destroyed, so
 * code running at exit can still use them, and copies settings with upper-case drive letters.
 */
#include "platform/system_env_defaults.h"

#include "common/text.h"
#include "registry_store/hive.h"

namespace VTL {
namespace platform {

Registry& ProcessRegistry()
{
    static Registry* hive = CreateMemoryHive().release();
    return *hive;
}

Clock& ProcessClock()
{
    static SystemClock* clock = new SystemClock();
    return *clock;
}

SystemEnvSettings NormalisedSettings(const SystemEnvSettings& settings)
{
    SystemEnvSettings out = settings;
    out.drives.clear();
    for (const auto& e : settings.drives)
        out.drives[AsciiUpper(e.first)] = e.second;
    return out;
}

}  // namespace platform
}  // namespace VTL
