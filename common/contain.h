// ContainExceptions: runs a piece of engine work so that nothing it throws goes further. An exception is
// traced at global level 2 as "<what>: <its text>", or "<what>." when it is not a std::exception, and the
// call answers false. For engine threads and host queries, which must never end the process.
// ContainExceptionsWith is the same containment for work that reports its failure in words of its own:
// `failed(text)` gets the exception's text, or nullptr when it is not a std::exception. IgnoreExceptions
// is it for work whose failure has nowhere to go (tracing itself, a debugger sink, a host's observer).
//
// Threads: as the work it runs.
#pragma once

#include <exception>

#include "common/trace.h"

namespace VTL {

template <typename Work, typename Failed>
bool ContainExceptionsWith(Work&& work, Failed&& failed)
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        failed(e.what());
    } catch (...) {
        failed(static_cast<const char*>(nullptr));
    }
    return false;
}

// `what` is a literal of the engine naming the work ("VTL: automatic repair failed").
template <typename Work>
bool ContainExceptions(const char* what, Work&& work)
{
    return ContainExceptionsWith(work, [what](const char* text) {
        if (text)
            VTL_TRACE_GLOBAL(2, "%s: %s", what, text);
        else
            VTL_TRACE_GLOBAL(2, "%s.", what);
    });
}

// For work that must never fail towards its caller and whose failure nobody could be told of.
template <typename Work>
bool IgnoreExceptions(Work&& work)
{
    return ContainExceptionsWith(work, [](const char*) {});
}

}  // namespace VTL
