// The engine's trace wrappers. "Trace at zone 2, level L" writes a line only when the host's zone-2 level
// is at least L; "trace at global level L" tests the global level. The level is read anew before every
// line that is written, and below it nothing is formatted: the macros do not even evaluate their
// arguments. Lines of one short piece of work may share one read that finds the level below them (an
// item's application and its rules' lines: a change during it shows from the next).
// The format is always a literal of the engine (checked by the compiler); data goes in as arguments.
// Thread-safe.
#pragma once

#include <atomic>
#include <climits>

#include "common/printf_format.h"

namespace VTL {

// The trace facility's plain functions, which the host's facility serves (host/trace.h installs one,
// host/trace.cpp defines these). With no facility installed every level reads 0 and lines are discarded.
int GetZoneTraceLogLevel(int zone);
int GetGlobalTraceLogLevel();
// printf-style; the format is always a literal of the engine, never data.
void TraceLine(const char* format, ...) VTL_PRINTF_FORMAT(1, 2);

constexpr int kEngineTraceZone = 2;

// The installed facility's zone-2 and global levels as it last told them (host/trace.cpp keeps them),
// or kAskFacility for a facility that does not tell its changes; 0 without a facility.
constexpr int kAskFacility = INT_MAX;
struct KnownTraceLevels {
    std::atomic<int> zone{0};
    std::atomic<int> global{0};
};
extern KnownTraceLevels g_knownTraceLevels;

#ifndef VANTREL_NO_TRACE
// kAskFacility is above every level, so a known level below the line's answers with one load.
inline bool ZoneTraceOn(int level)
{
    const int known = g_knownTraceLevels.zone.load(std::memory_order_relaxed);
    return known >= level && (known != kAskFacility || GetZoneTraceLogLevel(kEngineTraceZone) >= level);
}
inline bool GlobalTraceOn(int level)
{
    const int known = g_knownTraceLevels.global.load(std::memory_order_relaxed);
    return known >= level && (known != kAskFacility || GetGlobalTraceLogLevel() >= level);
}
#else
// A build without trace calls (the benchmarks' measure of what tracing below its level costs): every
// test is false at compile time, and the lines are compiled out with their arguments.
constexpr bool ZoneTraceOn(int) { return false; }
constexpr bool GlobalTraceOn(int) { return false; }
#endif

}  // namespace VTL

#define VTL_TRACE(level, ...)                                  \
    do {                                                       \
        if (::VTL::ZoneTraceOn(level)) ::VTL::TraceLine(__VA_ARGS__); \
    } while (0)

#define VTL_TRACE_GLOBAL(level, ...)                             \
    do {                                                         \
        if (::VTL::GlobalTraceOn(level)) ::VTL::TraceLine(__VA_ARGS__); \
    } while (0)
