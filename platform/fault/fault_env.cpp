/*
 * Wraps another Env and makes chosen calls fail on demand. Each overridden call first asks Fails,
 * which counts it and consults the plan FailCall stored for that kind of call; only if it passes
 * does the call go on to the wrapped Env. Watches and mutexes are handed out inside wrappers, so
 * BreakWatches and TimeOutMutexes also affect objects that callers already hold.
 */
#include "platform/fault/fault_env.h"

#include <algorithm>

namespace VTL {
namespace platform {

class FaultWatch;

// Held jointly by the Env and its mutexes, so a mutex can still read the flag after the Env is
// gone. Watches are held weakly, so listing them here does not keep them open.
struct FaultEnv::Shared {
    std::atomic<bool> timeOutMutexes{false};
    std::mutex mutex;  // guards watches
    std::vector<std::weak_ptr<FaultWatch>> watches;
};

// A watch that can be made to report kBroken. Its own Interrupt stays an interrupt.
class FaultWatch : public FolderWatch {
public:
    explicit FaultWatch(std::shared_ptr<FolderWatch> inner) : m_inner(std::move(inner)) {}

    WaitResult Wait(std::uint32_t ms) override
    {
        if (m_interrupted.load()) return kInterrupted;
        if (m_broken.load()) return kBroken;
        const WaitResult r = m_inner->Wait(ms);
        // Interrupt and Break both wake the inner watch through its Interrupt, so its result can't
        // tell them apart. The flags do, and an interrupt wins when both are set.
        if (m_interrupted.load()) return kInterrupted;
        return m_broken.load() ? kBroken : r;
    }
    std::vector<FolderEvent> TakeEvents() override
    {
        return m_broken.load() ? std::vector<FolderEvent>() : m_inner->TakeEvents();
    }
    void Interrupt() override
    {
        m_interrupted.store(true);
        m_inner->Interrupt();
    }
    bool Broken() const override { return m_broken.load() || m_inner->Broken(); }

    void Break()
    {
        m_broken.store(true);
        m_inner->Interrupt();  // wakes a waiter; Wait then answers kBroken
    }

private:
    std::shared_ptr<FolderWatch> m_inner;
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_broken{false};
};

namespace {

// A mutex that times out at once while its Env says so.
class FaultMutex : public NamedMutex {
public:
    FaultMutex(std::unique_ptr<NamedMutex> inner, std::shared_ptr<FaultEnv::Shared> shared, bool handle)
        : m_inner(std::move(inner)), m_shared(std::move(shared)), m_handle(handle)
    {
    }
    bool Lock(std::uint32_t timeoutMs) override
    {
        // Without a handle, or while time-outs are on, the inner mutex is never tried and the
        // timeout is not waited out.
        if (!m_handle || m_shared->timeOutMutexes.load()) return false;
        return m_inner->Lock(timeoutMs);
    }
    bool Unlock() override { return m_inner->Unlock(); }
    bool IsLocked() const override { return m_inner->IsLocked(); }
    bool HasHandle() const override { return m_handle && m_inner->HasHandle(); }

private:
    std::unique_ptr<NamedMutex> m_inner;
    std::shared_ptr<FaultEnv::Shared> m_shared;
    const bool m_handle;
};

}  // namespace

FaultEnv::FaultEnv(Env& target)
    : EnvWrapper(target), m_registry(target.GetRegistry()), m_shared(std::make_shared<Shared>())
{
}

FaultEnv::~FaultEnv() = default;

// Replaces any earlier plan for this call. With nth 3 and count 2, skip becomes 2: calls one and
// two pass, three and four fail, and the fifth passes again.
void FaultEnv::FailCall(Call call, int nth, int count, int error)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_plans[call].skip = std::max(0, nth - 1);
    m_plans[call].count = std::max(0, count);
    m_plans[call].error = error;
}

void FaultEnv::BreakWatches()
{
    std::vector<std::shared_ptr<FaultWatch>> open;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        for (auto& weak : m_shared->watches)
            if (auto w = weak.lock()) open.push_back(w);
        m_shared->watches.clear();
    }
    // Done after the list's lock is released; the strong references keep the watches alive until
    // then. A broken watch stays broken, even after ClearFaults, but one opened later works.
    for (auto& w : open) w->Break();
}

void FaultEnv::TimeOutMutexes(bool timeOut) { m_shared->timeOutMutexes.store(timeOut); }

void FaultEnv::ClearFaults()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Plan& p : m_plans) p = Plan();
    }
    m_shared->timeOutMutexes.store(false);
    m_registry.ClearFaults();
}

bool FaultEnv::Fails(Call call)
{
    // Counted before the plan is consulted, so failed calls are included.
    ++m_calls[call];
    std::lock_guard<std::mutex> lock(m_mutex);
    Plan& p = m_plans[call];
    // A spent or absent plan returns here.
    if (p.count == 0) return false;
    if (p.skip > 0) {
        --p.skip;
        return false;
    }
    --p.count;
    errno = p.error;
    return true;
}

// When the fault fires, the target is not called and status is left untouched; errno holds the
// planned error.
bool FaultEnv::Stat(const std::string& path, FileStatus& status)
{
    return !Fails(kStat) && EnvWrapper::Stat(path, status);
}

bool FaultEnv::ReadFile(const std::string& path, std::string& contents)
{
    return !Fails(kRead) && EnvWrapper::ReadFile(path, contents);
}

bool FaultEnv::AppendFile(const std::string& path, const std::string& data)
{
    return !Fails(kAppend) && EnvWrapper::AppendFile(path, data);
}

bool FaultEnv::WriteFile(const std::string& path, const std::string& data)
{
    return !Fails(kWrite) && EnvWrapper::WriteFile(path, data);
}

bool FaultEnv::RenameFile(const std::string& from, const std::string& to)
{
    return !Fails(kRename) && EnvWrapper::RenameFile(from, to);
}

bool FaultEnv::RemoveFile(const std::string& path) { return !Fails(kRemove) && EnvWrapper::RemoveFile(path); }

bool FaultEnv::MakeDirectory(const std::string& path)
{
    return !Fails(kMakeDirectory) && EnvWrapper::MakeDirectory(path);
}

bool FaultEnv::FreeBytes(const std::string& path, std::uint64_t& bytes)
{
    return !Fails(kFreeBytes) && EnvWrapper::FreeBytes(path, bytes);
}

std::shared_ptr<FolderWatch> FaultEnv::WatchFolder(const std::string& folder)
{
    if (Fails(kWatch)) return nullptr;
    std::shared_ptr<FolderWatch> inner = EnvWrapper::WatchFolder(folder);
    if (!inner) return nullptr;
    auto watch = std::make_shared<FaultWatch>(std::move(inner));
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Drops entries whose watch has gone, so the list doesn't grow with each reopened folder.
    m_shared->watches.erase(std::remove_if(m_shared->watches.begin(), m_shared->watches.end(),
                                           [](const std::weak_ptr<FaultWatch>& w) { return w.expired(); }),
                            m_shared->watches.end());
    m_shared->watches.push_back(watch);
    return watch;
}

std::unique_ptr<NamedMutex> FaultEnv::OpenNamedMutex(const std::string& name)
{
    // A planned failure still yields an object, but one that reports no handle and refuses every
    // Lock.
    const bool handle = !Fails(kMutex);
    return std::make_unique<FaultMutex>(EnvWrapper::OpenNamedMutex(name), m_shared, handle);
}

}  // namespace platform
}  // namespace VTL

