// FaultEnv: another Env that fails chosen calls on command, for the failure paths of the engine's users of
// the seam. Everything not made to fail passes through to the target.
//
// - FailCall(call, nth, count): the nth call of that kind from now (1: the very next) and the count - 1 after
//   it fail: a file call answers false with errno set, WatchFolder answers null, OpenNamedMutex gives a
//   mutex without a handle.
// - BreakWatches(): every watch made through this Env and open now reports kBroken (a waiter wakes at once);
//   watches made later work.
// - TimeOutMutexes(): every named mutex made through this Env times out at once, as if another process held
//   it, until TimeOutMutexes(false).
// - Faults(): the registry is the target's behind a FaultRegistry (FailNextOpens, FailNextWrites, ...).
// - Calls(call): how many calls of that kind were made through this Env.
// Thread-safe: faults may be set from any thread while other threads call the Env.
#pragma once

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/env.h"
#include "platform/fault/fault_registry.h"

namespace VTL {
namespace platform {

class FaultEnv : public EnvWrapper {
public:
    enum Call {
        kStat,
        kRead,
        kAppend,
        kWrite,
        kRename,
        kRemove,
        kMakeDirectory,
        kFreeBytes,
        kWatch,
        kMutex,
        kCallKinds
    };

    // Fails calls made to `target` (by default the Env installed now) through this object.
    explicit FaultEnv(Env& target = GetEnv());
    ~FaultEnv() override;

    void FailCall(Call call, int nth = 1, int count = 1, int error = EIO);
    void BreakWatches();
    void TimeOutMutexes(bool timeOut = true);
    FaultRegistry& Faults() { return m_registry; }
    // Clears every fault (the registry's too); counts stay.
    void ClearFaults();
    int Calls(Call call) const { return m_calls[call].load(); }

    bool Stat(const std::string& path, FileStatus& status) override;
    bool ReadFile(const std::string& path, std::string& contents) override;
    bool AppendFile(const std::string& path, const std::string& data) override;
    bool WriteFile(const std::string& path, const std::string& data) override;
    bool RenameFile(const std::string& from, const std::string& to) override;
    bool RemoveFile(const std::string& path) override;
    bool MakeDirectory(const std::string& path) override;
    bool FreeBytes(const std::string& path, std::uint64_t& bytes) override;
    std::shared_ptr<FolderWatch> WatchFolder(const std::string& folder) override;
    std::unique_ptr<NamedMutex> OpenNamedMutex(const std::string& name) override;
    Registry& GetRegistry() override { return m_registry; }

    struct Shared;  // what the watches and mutexes handed out share with this object

private:
    // Counts a call of `call`; true (with errno set) when it is to fail.
    bool Fails(Call call);

    struct Plan {
        int skip = 0;   // calls still to pass before the failures
        int count = 0;  // failures still to come
        int error = EIO;
    };
    FaultRegistry m_registry;
    std::shared_ptr<Shared> m_shared;
    std::mutex m_mutex;  // guards m_plans
    Plan m_plans[kCallKinds];
    std::atomic<int> m_calls[kCallKinds] = {};
};

}  // namespace platform
}  // namespace VTL
