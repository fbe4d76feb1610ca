// FolderWatch: change notifications for the entries of one folder (not its subfolders).
//
// Env::WatchFolder starts watching; Wait blocks until something happened in the folder, Interrupt was called, or the
// time ran out; TakeEvents hands over what happened since the last call, entry by entry. The watch
// reports finished writes (a file opened for writing was closed), writes in progress, entries created,
// deleted or renamed into or out of the folder, and attribute changes (a touch). It reports kBroken when
// the folder itself went away (deleted, renamed, unmounted): open a new watch then.
//
// Threads: Interrupt may be called from any thread at any time, also while another thread waits; it is
// sticky, so every later Wait returns kInterrupted at once. Wait and TakeEvents are used by one thread.
// Waits are in real time: the watch stands for the operating system's notification, which no simulated
// clock drives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VTL {
namespace platform {

struct FolderEvent {
    enum Kind {
        kWritten,     // a writer closed the entry (a finished write)
        kModified,    // a write into the entry, possibly one of many
        kCreated,     // the entry was created (its writer may still be writing)
        kDeleted,
        kMovedIn,     // renamed into place
        kMovedOut,    // renamed away
        kAttributes,  // its time stamps or rights changed
        kOverflow,    // the system dropped notifications: anything may have changed
    };
    Kind kind;
    std::string name;  // the entry's name within the folder; empty for kOverflow
};

class FolderWatch {
public:
    enum WaitResult { kEvents, kInterrupted, kTimeout, kBroken };
    static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

    virtual ~FolderWatch() = default;
    // kInterrupted once Interrupt was called; kEvents when notifications are waiting for TakeEvents;
    // kBroken when the folder went away; kTimeout after `ms` milliseconds.
    virtual WaitResult Wait(std::uint32_t ms) = 0;
    // Everything that happened since the last call, in order; does not block.
    virtual std::vector<FolderEvent> TakeEvents() = 0;
    // Makes the current and every later Wait answer kInterrupted. Any thread, any time.
    virtual void Interrupt() = 0;
    // True once the watch reported kBroken. Any thread.
    virtual bool Broken() const = 0;
};

}  // namespace platform
}  // namespace VTL
