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
};

// Installs the facility (nullptr uninstalls). The facility must outlive every engine thread.
void SetTraceFacility(ITraceFacility* facility);

void TraceString(const std::string& text);

}  // namespace VTL
