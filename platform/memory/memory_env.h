// MemoryEnv: an Env held entirely in memory, for tests. Nothing it does reaches the operating system's files,
// mutexes, registry or clock:
// - files and directories in a map: "/" exists; a file or directory needs its parent directory; each write
//   gives the file a new modification time (the clock's seconds and a nanosecond part that grows with every
//   write, so two saves within one second differ) and a rename keeps the file's identity (inode);
// - folder watches that report the writes, creations, renames and deletions made through this Env, and
//   report kBroken when the folder is removed (RemoveDirectory) or BreakWatches is called;
// - named mutexes shared by the objects of this Env only (an in-process table), waits in real time;
// - its own registry (a fresh in-memory hive unless one is given);
// - a SimulatedClock (SimClock()), the local time zone of `timeZone` (default UTC), a settable computer name,
//   free space and writability, and the debugger output collected for the test to read.
// Paths: a drive the drive map names is mapped; any other drive letter or network path has no place here.
// Thread-safe: every member may be called from any thread at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/memory/simulated_clock.h"

namespace VTL {
namespace platform {

class MemoryEnv : public Env {
public:
    struct Settings {
        DriveMap drives;
        std::string timeZone = "UTC0";
        Registry* registry = nullptr;  // null: a fresh in-memory hive owned by the Env
        std::uint32_t ticks = 100000;   // the simulated clock's start
        std::time_t now = 1700000000;
    };
    MemoryEnv();
    explicit MemoryEnv(const Settings& settings);
    ~MemoryEnv() override;
    MemoryEnv(const MemoryEnv&) = delete;
    MemoryEnv& operator=(const MemoryEnv&) = delete;

    // --- Env ---
    Clock& GetClock() override { return m_clock; }
    bool LocalTime(std::time_t t, std::tm& out) override;
    bool UtcTime(std::time_t t, std::tm& out) override;
    long UtcOffsetSeconds(std::time_t t) override;
    std::time_t MakeLocalTime(std::tm& local) override;
    bool NativePath(const std::string& path, std::string& native) override;
    bool Stat(const std::string& path, FileStatus& status) override;
    bool ReadFile(const std::string& path, std::string& contents) override;
    bool AppendFile(const std::string& path, const std::string& data) override;
    bool WriteFile(const std::string& path, const std::string& data) override;
    bool RenameFile(const std::string& from, const std::string& to) override;
    bool RemoveFile(const std::string& path) override;
    bool MakeDirectory(const std::string& path) override;
    bool IsWritable(const std::string& path) override;
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override;
    std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder) override;
    std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) override;
    Registry& GetRegistry() override { return *m_registry; }
    std::string ComputerName() override;
    void DebugOutput(const std::string& text) override;

    // --- For the test ---
    SimulatedClock& SimClock() { return m_clock; }
    // Creates `path` and every missing directory above it; false when a file stands in the way.
    bool MakeDirectories(const std::string& path);
    // Writes `data` to `path`, creating the missing directories above it first.
    bool PutFile(const std::string& path, const std::string& data);
    // Sets the modification time of an existing entry (a touch: its folder's watches see kAttributes).
    bool SetModified(const std::string& path, std::int64_t seconds, long nanoseconds);
    // Removes the directory `path` with everything below it; its watches (and those below) break.
    bool RemoveDirectory(const std::string& path);
    // Every watch of `folder` (every watch, when empty) reports kBroken from now on.
    void BreakWatches(const std::string& folder = std::string());
    // An entry that is not writable (IsWritable false, writes and removals into or of it fail).
    void SetWritable(const std::string& path, bool writable);
    // Free bytes of every volume; by default 1 TiB.
    void SetFreeBytes(std::uint64_t bytes);
    void SetComputerName(const std::string& name);
    // The debugger output so far, one text per call.
    std::vector<std::string> DebugLines();
    // How many times `path` was read whole.
    int Reads(const std::string& path);
    // The number of watches open now.
    int OpenWatches();

private:
    struct Entry {
        bool directory = false;
        std::string data;
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        std::uint64_t inode = 0;
    };
    class Watch;
    class Mutexes;

    // REQUIRES: m_mutex held.
    bool ParentIsDirectory(const std::string& path) const;
    bool WritableLocked(const std::string& path) const;
    void Touch(Entry& e);
    void Notify(const std::string& path, int kind);  // kind: FolderEvent::Kind
    bool Put(const std::string& path, const std::string& data, bool append);

    SimulatedClock m_clock;
    Settings m_settings;
    std::unique_ptr<Registry> m_ownRegistry;
    Registry* m_registry;
    std::unique_ptr<Env> m_zone;  // the system's time rules for the zone of the settings
    std::shared_ptr<Mutexes> m_mutexes;

    std::mutex m_mutex;  // guards what follows
    std::map<std::string, Entry> m_entries;
    std::set<std::string> m_readOnly;
    std::map<std::string, int> m_reads;
    std::vector<std::weak_ptr<Watch>> m_watches;
    std::vector<std::string> m_debug;
    std::uint64_t m_freeBytes = 1ull << 40;
    std::string m_computerName = "VANTREL-TEST";
    std::uint64_t m_nextInode = 1;
    long m_writes = 0;
};

}  // namespace platform
}  // namespace VTL
