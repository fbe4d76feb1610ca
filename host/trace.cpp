#include "host/trace.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "common/contain.h"
#include "common/format.h"

namespace VTL {

KnownTraceLevels g_knownTraceLevels;

namespace {
std::atomic<ITraceFacility*> g_facility{nullptr};
// Orders the copies of the levels, so that the last change told is the one kept.
std::mutex g_levelsMutex;

void CopyLevels(ITraceFacility* facility)
{
    int zone = 0;
    int global = 0;
    if (facility && facility->TellsLevelChanges()) {
        zone = facility->GetZoneTraceLogLevel(kEngineTraceZone);
        global = facility->GetGlobalTraceLogLevel();
    } else if (facility) {
        zone = global = kAskFacility;
    }
    g_knownTraceLevels.zone.store(zone, std::memory_order_relaxed);
    g_knownTraceLevels.global.store(global, std::memory_order_relaxed);
}
}  // namespace

void SetTraceFacility(ITraceFacility* facility)
{
    std::lock_guard<std::mutex> g(g_levelsMutex);
    // Asked while the facility changes, so that no line is tested against the levels of the one before.
    g_knownTraceLevels.zone.store(kAskFacility, std::memory_order_relaxed);
    g_knownTraceLevels.global.store(kAskFacility, std::memory_order_relaxed);
    g_facility.store(facility);
    CopyLevels(facility);
}

void TraceLevelsChanged()
{
    std::lock_guard<std::mutex> g(g_levelsMutex);
    CopyLevels(g_facility.load());
}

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
