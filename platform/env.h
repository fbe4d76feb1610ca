// Env: everything the engine takes from the operating system, behind one documented interface.
//
// The engine reaches the operating system only through GetEnv(): the clock and tick counter, calendar time
// in the local zone, files (status with sub-second times, whole reads and reads in pieces, appends, free space, writability,
// directories), folder watches, machine-wide named mutexes, the registry, the computer name and the
// debugger output. A host or a test installs one Env, once, with InstallEnv (or ScopedEnv); nothing installed
// means Env::Default(), this machine's operating system.
//
// Implementations:
// - Env::Default() and NewSystemEnv(): one per operating system, in platform/<os>/, chosen by the build.
// - MemoryEnv (platform/memory/): files, watches, mutexes, registry and clock held in memory, for tests.
// - FaultEnv (platform/fault/): forwards to another Env and fails chosen calls on command.
// - EnvWrapper (below): forwards every call to another Env, so a decorator overrides only what it changes.
//
// Paths given to the file members are native paths: map a path written for the original platform
// ("C:\Data\x.cal") with NativePath first.
//
// Threading: every member of every Env is safe to call from any thread at once, unless its comment says
// otherwise. Objects an Env hands out (a FolderWatch, a NamedMutex) carry their own contract. Errors are
// results (false, null, an error code), never exceptions.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "common/path.h"
#include "platform/clock.h"
#include "platform/folder_watch.h"
#include "platform/named_mutex.h"
#include "platform/registry.h"

namespace VTL {
namespace platform {

// Far above any real configuration or method file; keeps a hostile or mistaken path (/dev/zero, a
// growing log) from exhausting memory.
constexpr std::uint64_t kMaxReadFileBytes = 64u * 1024 * 1024;
// Why Env::ReadFile failed, from the errno it left (0 or unknown: "the file cannot be read").
std::string DescribeReadFailure(int error);

// A file read from its start to its end in pieces (Env::OpenSequentialFile), so that a large file need
// not be held whole. Used by one thread at a time.
class SequentialFile {
public:
    virtual ~SequentialFile() = default;
    // The file's size when it was opened (what a reader may reserve; the file may change while read).
    virtual std::uint64_t Size() const = 0;
    // The next bytes into `buffer`: it is filled unless the file ends first, `read` says how many (0 at the
    // end). False on failure with errno set: EFBIG once the file passes kMaxReadFileBytes, else the
    // system's reason (DescribeReadFailure).
    virtual bool Read(char* buffer, std::size_t size, std::size_t& read) = 0;
};

// All of `file` that is left, appended to `contents` (room reserved from its size). False when a read
// fails (errno set); `contents` then holds what was read.
bool ReadRest(SequentialFile& file, std::string& contents);

// The status of a file or directory.
struct FileStatus {
    bool isDirectory = false;
    std::int64_t size = 0;
    std::int64_t mtimeSeconds = 0;  // modification time, seconds since 1970
    long mtimeNanoseconds = 0;      // and its sub-second part, for change detection
    std::uint64_t device = 0;       // identity of the file: a save by rename gives a new one
    std::uint64_t inode = 0;
};

class Env {
public:
    virtual ~Env() = default;

    // This machine's operating system, with the default settings. Never destroyed; thread-safe.
    static Env& Default();

    // --- Clock ---
    // The clock that measures the engine's periods, settle windows and timed waits (see platform/clock.h).
    // The object lives as long as this Env.
    virtual Clock& GetClock() = 0;

    // --- Calendar time in the local time zone ---
    // Breaks `t` down as local time; false when it cannot be represented.
    virtual bool LocalTime(std::time_t t, std::tm& out) = 0;
    // Breaks `t` down as UTC; false when it cannot be represented.
    virtual bool UtcTime(std::time_t t, std::tm& out) = 0;
    // Seconds east of UTC of local time at `t` (+19800 for UTC+05:30), exact, summer time included.
    virtual long UtcOffsetSeconds(std::time_t t) = 0;
    // Calendar time of a broken-down local time, normalising `local` as mktime does; -1 when it cannot be
    // represented.
    virtual std::time_t MakeLocalTime(std::tm& local) = 0;

    // --- Paths ---
    // Sets `native` to the path by which this machine knows `path`, a path written for either platform: a
    // drive the settings map becomes its directory, separators become this system's. Answers false when
    // the path names no place on this machine (on POSIX: a drive letter the map does not name, a network
    // path); `native` is then still the best-effort form (separators converted), which names nothing.
    virtual bool NativePath(const std::string& path, std::string& native) = 0;
    // NativePath's `native`, for callers to whom a path with no place is one that does not exist.
    std::string NativePathOf(const std::string& path)
    {
        std::string native;
        NativePath(path, native);
        return native;
    }

    // --- Files ---
    // Status of `path` (a file or a directory, links followed). False when it does not exist or cannot be
    // examined; `status` is then unchanged.
    virtual bool Stat(const std::string& path, FileStatus& status) = 0;
    // The whole file, bytes as they are. Only a regular file of at most kMaxReadFileBytes is read: a
    // directory, FIFO, device or socket is refused without blocking, and so is a larger file (before it is
    // read whole). False when it cannot be opened or read; `contents` is then unchanged and errno says why:
    // EISDIR a directory, EINVAL not a regular file, EFBIG too large, else the system's reason (ENOENT,
    // EACCES, ...) in the C library's terms (DescribeReadFailure).
    virtual bool ReadFile(const std::string& path, std::string& contents) = 0;
    // The file ReadFile reads, with the same refusals and errno, to be read in pieces; null on failure.
    // By default it serves what ReadFile read whole, so an Env (or a decorator) that changes ReadFile
    // changes this too; an Env on a disk reads it piece by piece.
    virtual std::unique_ptr<SequentialFile> OpenSequentialFile(const std::string& path);
    // Appends `data` with a single write to the file opened for appending (created when missing), so a line
    // never tears or interleaves with another writer's, in this process or another. False on any failure
    // (a short write included).
    virtual bool AppendFile(const std::string& path, const std::string& data) = 0;
    // Replaces the file's contents with `data` (created when missing). False on any failure; the file may
    // then hold part of `data`. Callers that need all-or-nothing write a sibling and RenameFile it.
    virtual bool WriteFile(const std::string& path, const std::string& data) = 0;
    // Renames `from` to `to`, replacing a file at `to` at once (readers see the old or the new one). False
    // when it cannot, for example across volumes.
    virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
    // Deletes the file `path`; false when it is missing or cannot be deleted.
    virtual bool RemoveFile(const std::string& path) = 0;
    // Creates one directory level; false when it cannot (a missing parent included) or it exists.
    virtual bool MakeDirectory(const std::string& path) = 0;
    // Whether this process may change the existing file or directory `path` (create entries in a
    // directory). False when it may not or `path` does not exist.
    virtual bool IsWritable(const std::string& path) = 0;
    // Total free bytes of the volume holding `path`, found from the path itself or from its nearest existing
    // ancestor. False when no volume can be queried.
    virtual bool FreeBytes(const std::string& path, std::uint64_t& bytes) = 0;

    // --- Folder watch ---
    // Starts watching the entries of `folder` (see platform/folder_watch.h). Null when it cannot be watched:
    // an empty name, a missing folder, no rights, or the system's limit of watches reached.
    virtual std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder) = 0;

    // --- Machine-wide named mutex ---
    // The mutex known by `name` to every process of this machine that uses the same settings (see
    // platform/named_mutex.h). Never null: when the mutex cannot be made (a refused name, no place for it)
    // the object has no handle and every Lock answers false.
    virtual std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) = 0;

    // --- Registry ---
    // The registry store (see platform/registry.h). The object lives as long as this Env; on POSIX it is an
    // in-memory hive unless the Env was made with another.
    virtual Registry& GetRegistry() = 0;

    // --- Machine ---
    // This machine's name; empty when the system cannot tell.
    virtual std::string ComputerName() = 0;
    // Diagnostic text for a developer's debugger, apart from the host's trace lines. Never fails towards
    // the caller. On POSIX the text goes to the debug sink of the settings, or nowhere.
    virtual void DebugOutput(const std::string& text) = 0;
};

// Forwards every call to another Env. A decorator derives from it and overrides only what it changes.
// The target must outlive the wrapper. OpenSequentialFile is the one call not forwarded: it goes through
// the wrapper's ReadFile (Env's default), so that a decorator changing ReadFile changes both; one that
// leaves reads alone may forward it with ForwardSequentialFile.
class EnvWrapper : public Env {
public:
    explicit EnvWrapper(Env& target) : m_target(&target) {}
    Env& Target() const { return *m_target; }

    Clock& GetClock() override { return m_target->GetClock(); }
    bool LocalTime(std::time_t t, std::tm& out) override { return m_target->LocalTime(t, out); }
    bool UtcTime(std::time_t t, std::tm& out) override { return m_target->UtcTime(t, out); }
    long UtcOffsetSeconds(std::time_t t) override { return m_target->UtcOffsetSeconds(t); }
    std::time_t MakeLocalTime(std::tm& local) override { return m_target->MakeLocalTime(local); }
    bool NativePath(const std::string& path, std::string& native) override
    {
        return m_target->NativePath(path, native);
    }
    bool Stat(const std::string& path, FileStatus& status) override { return m_target->Stat(path, status); }
    bool ReadFile(const std::string& path, std::string& contents) override
    {
        return m_target->ReadFile(path, contents);
    }
    std::unique_ptr<SequentialFile> ForwardSequentialFile(const std::string& path)
    {
        return m_target->OpenSequentialFile(path);
    }
    bool AppendFile(const std::string& path, const std::string& data) override
    {
        return m_target->AppendFile(path, data);
    }
    bool WriteFile(const std::string& path, const std::string& data) override
    {
        return m_target->WriteFile(path, data);
    }
    bool RenameFile(const std::string& from, const std::string& to) override
    {
        return m_target->RenameFile(from, to);
    }
    bool RemoveFile(const std::string& path) override { return m_target->RemoveFile(path); }
    bool MakeDirectory(const std::string& path) override { return m_target->MakeDirectory(path); }
    bool IsWritable(const std::string& path) override { return m_target->IsWritable(path); }
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override
    {
        return m_target->FreeBytes(path, bytes);
    }
    std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder) override
    {
        return m_target->WatchFolder(folder);
    }
    std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) override
    {
        return m_target->OpenNamedMutex(name);
    }
    Registry& GetRegistry() override { return m_target->GetRegistry(); }
    std::string ComputerName() override { return m_target->ComputerName(); }
    void DebugOutput(const std::string& text) override { m_target->DebugOutput(text); }

private:
    Env* m_target;
};

// The settings of an operating-system Env. Every field has a default that needs nothing.
struct SystemEnvSettings {
    // Drives of paths written for the original platform, mapped to directories (NativePath).
    DriveMap drives;
    // Where named mutexes live, where the system keeps them in a folder (POSIX: lock files). Empty: the
    // system's default (POSIX: /run/lock/vantrel when /run/lock is writable, else a private folder under
    // /tmp). Created one level when missing. Where mutexes are kernel objects (Win32) it names a namespace
    // of their own instead, so that Envs of different folders keep apart.
    std::string lockDirectory;
    // The local time zone as a TZ text ("CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"). Empty: the system's.
    std::string timeZone;
    // The registry store; null: the system's (POSIX: an in-memory hive kept for the process). Not owned.
    Registry* registry = nullptr;
    // The clock; null: the system's monotonic clock. Not owned.
    Clock* clock = nullptr;
    // Receives the debugger output in place of the system's channel; empty: the system's (POSIX: none).
    std::function<void(const std::string&)> debugSink;

    // Builders, so that a caller names only what it sets: SystemEnvSettings().WithClock(c).WithTimeZone("UTC0").
    SystemEnvSettings& WithDrives(DriveMap map) { drives = std::move(map); return *this; }
    SystemEnvSettings& WithLockDirectory(std::string dir) { lockDirectory = std::move(dir); return *this; }
    SystemEnvSettings& WithTimeZone(std::string tz) { timeZone = std::move(tz); return *this; }
    SystemEnvSettings& WithRegistry(Registry& r) { registry = &r; return *this; }
    SystemEnvSettings& WithClock(Clock& c) { clock = &c; return *this; }
    SystemEnvSettings& WithDebugSink(std::function<void(const std::string&)> sink)
    {
        debugSink = std::move(sink);
        return *this;
    }
};

// A new Env of this machine's operating system with `settings`. Thread-safe.
std::unique_ptr<Env> NewSystemEnv(const SystemEnvSettings& settings);

// The installed Env: Env::Default() unless a host or a test installed another. Thread-safe.
Env& GetEnv();
// Installs `env` (nullptr restores Env::Default()). REQUIRES: no engine thread runs and no engine object
// holds a handle, watch or mutex of the Env being replaced; `env` outlives its installation.
void InstallEnv(Env* env);

// Installs an Env for the life of the object and then restores the one installed before.
class ScopedEnv {
public:
    explicit ScopedEnv(Env& env);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    Env* m_previous;
};

}  // namespace platform
}  // namespace VTL
