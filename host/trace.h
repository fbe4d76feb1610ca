// The host's trace facility. The engine calls the plain functions below; a host installs its
// implementation once with SetTraceFacility. All functions are safe to call from any thread.
// With no facility installed every level reads 0 and lines are discarded.
#pragma once

#include <string>

#include "common/trace.h"  // the plain functions the engine calls

namespace VTL {

class ITraceFacility {
public:
    virtual ~ITraceFacility() = default;
    virtual int GetZoneTraceLogLevel(int zone) = 0;
    virtual int GetGlobalTraceLogLevel() = 0;
    // One finished trace line. Never throws towards the caller.
    virtual void WriteLine(const std::string& line) = 0;
    // True when the facility calls TraceLevelsChanged after every change of its levels, and they change
    // in no other way: the engine then tests its own copy of them before each line instead of calling
    // the two level functions. False (the default): they are called before each line.
    virtual bool TellsLevelChanges() const { return false; }
};

// Installs the facility (nullptr uninstalls). The facility must outlive every engine thread.
void SetTraceFacility(ITraceFacility* facility);
// Called by a facility that tells its level changes, after each one: the engine's copy of the installed
// facility's levels is read again.
void TraceLevelsChanged();

void TraceString(const std::string& text);

}  // namespace VTL
