// ContainExceptions: runs a piece of engine work so that nothing it throws goes further. An exception is
// traced at global level 2 as "<what>: <its text>", or "<what>." when it is not a std::exception, and the
// call answers false. For engine threads and host queries, which must never end the process.
//
// Threads: as the work it runs.
#pragma once

#include <exception>

#include "common/trace.h"

namespace VTL {

// `what` is a literal of the engine naming the work ("VTL: automatic repair failed").
template <typename Work>
bool ContainExceptions(const char* what, Work&& work)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        VTL_TRACE_GLOBAL(2, "%s: %s", what, e.what());
    } catch (...) {
        VTL_TRACE_GLOBAL(2, "%s.", what);
    }
    return false;
}

}  // namespace VTL
