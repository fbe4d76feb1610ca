#include "host/trace.h"

#include <atomic>
#include <cstdarg>

#include "common/contain.h"
#include "common/format.h"

namespace VTL {

namespace {
std::atomic<ITraceFacility*> g_facility{nullptr};
}

void SetTraceFacility(ITraceFacility* facility) { g_facility.store(facility); }

int GetZoneTraceLogLevel(int zone)
{
    ITraceFacility* f = g_facility.load();
    return f ? f->GetZoneTraceLogLevel(zone) : 0;
}

int GetGlobalTraceLogLevel()
{
    ITraceFacility* f = g_facility.load();
    return f ? f->GetGlobalTraceLogLevel() : 0;
}

void TraceLine(const char* format, ...)
{
    ITraceFacility* f = g_facility.load();
    if (!f) return;
    va_list args;
    va_start(args, format);
    std::string line = FormatV(format, args);
    va_end(args);
    TraceString(line);
}

void TraceString(const std::string& text)
{
    ITraceFacility* f = g_facility.load();
    if (!f) return;
    // Tracing never fails towards the caller.
    IgnoreExceptions([&] { f->WriteLine(text); });
}

}  // namespace VTL
