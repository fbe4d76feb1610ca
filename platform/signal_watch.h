// SignalWatch: the process's stop and scan signals, handed to a callback on a thread of its own instead
// of interrupting whatever runs, so that a program can wait for them together with its other inputs and
// wake only when one comes.
//
// Stop is SIGINT or SIGTERM on POSIX (Ctrl-C, kill); scan is SIGUSR1. While a watch exists these signals
// no longer end the process: each is handed to the callback, once per delivery (several deliveries of
// one signal before the thread takes them may be handed over as one).
//
// REQUIRES: Start is called before the process starts any other thread, as only threads started after it
// leave the signals to the watch. One watch per process. The callback runs on the watch's thread and must
// not destroy the watch. The destructor stops the thread and gives the signals back to their defaults.
#pragma once

#include <functional>
#include <memory>

namespace VTL {
namespace platform {

class SignalWatch {
public:
    enum Signal { kStop, kScan };

    // Null when the system refuses (the signals then keep their default behaviour).
    static std::unique_ptr<SignalWatch> Start(std::function<void(Signal)> onSignal);
    virtual ~SignalWatch() = default;
};

}  // namespace platform
}  // namespace VTL
