/*
 * Keeps a whole environment in memory: files and folders live in one map from normalized absolute
 * path to entry, and the tree exists only through the path strings. A change checks the parent,
 * the target and the read-only marks, updates the map, then queues events on the watches of the
 * containing folder. The Env's mutex covers the map, the marks and the watch list; each watch has
 * its own mutex, taken while the Env's is held, so watch code must not call back into the Env.
 * Named mutexes use a separate table with its own lock.
 */
#include "platform/memory/memory_env.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>

#include "common/path.h"
#include "registry_store/hive.h"

namespace VTL {
namespace platform {

namespace {

// "/a//b/" and "a/b" are "/a/b"; the root is "/".
std::string Normal(const std::string& path)
{
    // Starting from "/" makes relative and absolute spellings the same key. "." and ".." are kept
    // as ordinary names, not resolved.
    std::string out = "/";
    for (char c : path) {
        if (c == '/' && out.back() == '/') continue;
        out += c;
    }
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Expects a path from Normal, which has at least one slash. The root is its own parent, so loops
// that climb must test for "/" themselves.
std::string ParentOf(const std::string& normal)
{
    const std::size_t slash = normal.rfind('/');
    return slash == 0 ? std::string("/") : normal.substr(0, slash);
}

std::string NameOf(const std::string& normal) { return normal.substr(normal.rfind('/') + 1); }

bool Below(const std::string& path, const std::string& dir)
{
    // The character after the prefix must be a slash, so "/ab" is not below "/a". The root needs
    // its own case because its slash is already part of the prefix. A path is not below itself.
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && (dir == "/" || path[dir.size()] == '/');
}

}  // namespace

// A folder watch fed by the Env's own changes. Waits are in real time, as the system's are.
class MemoryEnv::Watch : public FolderWatch {
public:
    explicit Watch(std::string folder) : m_folder(std::move(folder)) {}
    const std::string& Folder() const { return m_folder; }

    WaitResult Wait(std::uint32_t ms) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Interruption and breakage are lasting states, so a Wait that starts after them returns
        // at once. The predicate also covers spurious wakeups and events queued before the wait
        // began.
        auto ready = [this] { return m_interrupted || m_broken || !m_pending.empty(); };
        if (ms == kInfinite)
            m_cv.wait(lock, ready);
        else
            m_cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
        // The order matters: an interrupt wins over a broken folder, and both win over queued
        // events. Events left in the queue can still be fetched with TakeEvents.
        if (m_interrupted) return kInterrupted;
        if (m_broken) return kBroken;
        return m_pending.empty() ? kTimeout : kEvents;
    }
    std::vector<FolderEvent> TakeEvents() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<FolderEvent> out;
        // Swapping under the lock hands over the queue and empties it in one step, so an event
        // added meanwhile lands in this batch or the next, not in both.
        out.swap(m_pending);
        return out;
    }
    void Interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_interrupted = true;
        m_cv.notify_all();
    }
    bool Broken() const override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_broken;
    }

    void Add(FolderEvent::Kind kind, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Once broken, a watch takes no more events, even if a folder of the same name is created
        // again; the caller has to open a new watch.
        if (m_broken) return;
        m_pending.push_back({kind, name});
        m_cv.notify_all();
    }
    void Break()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_broken = true;
        m_cv.notify_all();
    }

private:
    const std::string m_folder;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<FolderEvent> m_pending;
    bool m_interrupted = false;
    bool m_broken = false;
};

// The named mutexes of one MemoryEnv: a table of the names held now.
class MemoryEnv::Mutexes {
public:
    bool Take(const std::string& name, std::uint32_t timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A timeout of 0 tests the name once and gives up if it is held. The wait releases the
        // table's lock, so Give can run meanwhile.
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_held.count(name) == 0; }))
            return false;
        m_held.insert(name);
        return true;
    }
    void Give(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held.erase(name);
        // Waiters for different names share this condition variable. Waking just one could pick a
        // thread whose name is still held and leave the right one asleep.
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<std::string> m_held;
};

namespace {

// One handle on a named mutex, working through the two callbacks it is given. The lock belongs to
// this object, not to a thread: a second object for the same name has to wait even within one
// thread.
class MemoryNamedMutex : public NamedMutex {
public:
    MemoryNamedMutex(std::function<bool(std::uint32_t)> take, std::function<void()> give, bool valid)
        : m_take(std::move(take)), m_give(std::move(give)), m_valid(valid)
    {
    }
    ~MemoryNamedMutex() override { Unlock(); }
    bool Lock(std::uint32_t timeoutMs) override
    {
        if (!m_valid) return false;
        // Locking again succeeds without nesting: after two Lock calls a single Unlock gives the
        // name up.
        if (m_locked) return true;
        m_locked = m_take(timeoutMs);
        return m_locked;
    }
    bool Unlock() override
    {
        // Without this check, destroying a handle that never got the lock would release a name
        // held by another one.
        if (!m_locked) return false;
        m_locked = false;
        m_give();
        return true;
    }
    bool IsLocked() const override { return m_locked; }
    bool HasHandle() const override { return m_valid; }

private:
    std::function<bool(std::uint32_t)> m_take;
    std::function<void()> m_give;
    const bool m_valid;
    bool m_locked = false;
};

}  // namespace

MemoryEnv::MemoryEnv() : MemoryEnv(Settings()) {}

MemoryEnv::MemoryEnv(const Settings& settings)
    : m_clock(settings.ticks, settings.now), m_settings(settings), m_mutexes(std::make_shared<Mutexes>())
{
    // A registry passed in the settings is used but not owned; otherwise a fresh memory hive is
    // made and kept by this object.
    if (!settings.registry) m_ownRegistry = CreateMemoryHive();
    m_registry = settings.registry ? settings.registry : m_ownRegistry.get();
    m_zone = NewSystemEnv(SystemEnvSettings().WithTimeZone(settings.timeZone));
    // The root must exist from the start, since every other entry needs a parent directory in the
    // map.
    m_entries["/"].directory = true;
    m_entries["/"].inode = m_nextInode++;
}

MemoryEnv::~MemoryEnv() = default;

bool MemoryEnv::LocalTime(std::time_t t, std::tm& out) { return m_zone->LocalTime(t, out); }
bool MemoryEnv::UtcTime(std::time_t t, std::tm& out) { return m_zone->UtcTime(t, out); }
long MemoryEnv::UtcOffsetSeconds(std::time_t t) { return m_zone->UtcOffsetSeconds(t); }
std::time_t MemoryEnv::MakeLocalTime(std::tm& local) { return m_zone->MakeLocalTime(local); }

bool MemoryEnv::NativePath(const std::string& path, std::string& native)
{
    return MapDrivePath(m_settings.drives, path, '/', true, native);
}

bool MemoryEnv::ParentIsDirectory(const std::string& path) const
{
    if (path == "/") return true;
    auto it = m_entries.find(ParentOf(path));
    return it != m_entries.end() && it->second.directory;
}

bool MemoryEnv::WritableLocked(const std::string& path) const
{
    // A mark on a folder covers everything beneath it: with "/a" marked, "/a/b/c" is refused on
    // the third step of the climb. Marks are tied to paths, not entries, so they also apply to
    // names that do not exist yet.
    for (std::string p = path;; p = ParentOf(p)) {
        if (m_readOnly.count(p)) return false;
        if (p == "/") return true;
    }
}

void MemoryEnv::Touch(Entry& e)
{
    e.seconds = static_cast<std::int64_t>(m_clock.Now());
    // The write counter stands in for the sub-second part, so two writes within the same clock
    // second still get different time stamps: the fifth touch stores 5, the sixth 6.
    e.nanoseconds = ++m_writes % 1000000000L;
}

// Called with m_mutex held. Only watches on the direct parent hear of a change: one to "/a/b/c"
// reaches a watch on "/a/b" as "c", and a watch on "/a" not at all. Watches already dropped by
// their users are removed from the list on the way.
void MemoryEnv::Notify(const std::string& path, int kind)
{
    const std::string folder = ParentOf(path);
    const std::string name = NameOf(path);
    for (auto it = m_watches.begin(); it != m_watches.end();) {
        std::shared_ptr<Watch> w = it->lock();
        if (!w) {
            it = m_watches.erase(it);
            continue;
        }
        if (w->Folder() == folder) w->Add(static_cast<FolderEvent::Kind>(kind), name);
        ++it;
    }
}

bool MemoryEnv::Stat(const std::string& path, FileStatus& status)
{
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(Normal(path));
    if (it == m_entries.end()) return false;
    status.isDirectory = it->second.directory;
    status.size = it->second.directory ? 0 : static_cast<std::int64_t>(it->second.data.size());
    status.mtimeSeconds = it->second.seconds;
    status.mtimeNanoseconds = it->second.nanoseconds;
    status.device = 1;
    status.inode = it->second.inode;
    return true;
}

bool MemoryEnv::ReadFile(const std::string& path, std::string& contents)
{
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string p = Normal(path);
    auto it = m_entries.find(p);
    if (it == m_entries.end() || it->second.directory) {
        errno = it == m_entries.end() ? ENOENT : EISDIR;
        return false;
    }
    if (it->second.data.size() > kMaxReadFileBytes) {
        errno = EFBIG;
        return false;
    }
    // Counts successful reads only, under the normalized path, so different spellings of one path
    // add to the same count.
    ++m_reads[p];
    contents = it->second.data;
    return true;
}

// Shared by appending and overwriting. All refusals come before the entry is created, so a failed
// write leaves no empty file behind. An existing file keeps its inode, unlike one replaced by a
// rename.
bool MemoryEnv::Put(const std::string& path, const std::string& data, bool append)
{
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string p = Normal(path);
    if (p == "/" || !ParentIsDirectory(p) || !WritableLocked(p)) return false;
    auto it = m_entries.find(p);
    const bool created = it == m_entries.end();
    if (!created && it->second.directory) return false;
    Entry& e = m_entries[p];
    if (created) e.inode = m_nextInode++;
    if (append)
        e.data += data;
    else
        e.data = data;
    Touch(e);
    // A new file reports created, modified and written in that order; an existing one just the
    // last two. An empty append reports them as well.
    if (created) Notify(p, FolderEvent::kCreated);
    Notify(p, FolderEvent::kModified);
    Notify(p, FolderEvent::kWritten);
    return true;
}

bool MemoryEnv::AppendFile(const std::string& path, const std::string& data) { return Put(path, data, true); }

bool MemoryEnv::WriteFile(const std::string& path, const std::string& data) { return Put(path, data, false); }

bool MemoryEnv::RenameFile(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string f = Normal(from), t = Normal(to);
    auto it = m_entries.find(f);
    if (it == m_entries.end() || it->second.directory || !ParentIsDirectory(t) || !WritableLocked(f) ||
        !WritableLocked(t))
        return false;
    auto target = m_entries.find(t);
    if (target != m_entries.end() && target->second.directory) return false;
    // Renaming a file to itself succeeds without events, but only after the checks above, so a
    // missing file still fails.
    if (f == t) return true;
    // Copied before the erase, which destroys the original. The entry keeps its inode and time
    // stamp, so at the target path Stat shows the moved file's identity and old modification time.
    Entry moved = it->second;
    m_entries.erase(it);
    m_entries[t] = moved;
    Notify(f, FolderEvent::kMovedOut);
    Notify(t, FolderEvent::kMovedIn);
    return true;
}

bool MemoryEnv::RemoveFile(const std::string& path)
{
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string p = Normal(path);
    auto it = m_entries.find(p);
    if (it == m_entries.end() || it->second.directory || !WritableLocked(p)) return false;
    m_entries.erase(it);
    Notify(p, FolderEvent::kDeleted);
    return true;
}

bool MemoryEnv::MakeDirectory(const std::string& path)
{
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string p = Normal(path);
    // An existing entry of either kind makes this fail. MakeDirectories is the variant that
    // accepts a folder already there.
    if (m_entries.count(p) || !ParentIsDirectory(p) || !WritableLocked(ParentOf(p))) return false;
    Entry& e = m_entries[p];
    e.directory = true;
    e.inode = m_nextInode++;
    Touch(e);
    Notify(p, FolderEvent::kCreated);
    return true;
}

bool MemoryEnv::IsWritable(const std::string& path)
{
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string p = Normal(path);
    return m_entries.count(p) && WritableLocked(p);
}

bool MemoryEnv::FreeBytes(const std::string& path, std::uint64_t& bytes)
{
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    bytes = m_freeBytes;
    return true;
}

std::shared_ptr<FolderWatch> MemoryEnv::WatchFolder(const std::string& folder)
{
    if (folder.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string p = Normal(folder);
    auto it = m_entries.find(p);
    if (it == m_entries.end() || !it->second.directory) return nullptr;
    auto watch = std::make_shared<Watch>(p);
    // The list does not keep the watch alive: the watch lasts as long as the caller's pointer.
    m_watches.push_back(watch);
    return watch;
}

std::unique_ptr<NamedMutex> MemoryEnv::OpenNamedMutex(const std::string& name)
{
    // The names a system would refuse are refused here too.
    const bool valid = !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
    // The callbacks share ownership of the table, so a mutex handle may outlive this Env and still
    // unlock. A refused name also gets an object, one without a handle whose Lock fails.
    std::shared_ptr<Mutexes> table = m_mutexes;
    return std::make_unique<MemoryNamedMutex>(
        [table, name](std::uint32_t ms) { return table->Take(name, ms); }, [table, name] { table->Give(name); },
        valid);
}

std::string MemoryEnv::ComputerName()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_computerName;
}

void MemoryEnv::DebugOutput(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_debug.push_back(text);
}

// Works from the root down: for "/a/b" it first ensures "/a", then "/a/b". It must not hold
// m_mutex, because Stat and MakeDirectory take that non-recursive lock themselves. A file in the
// way gives false.
bool MemoryEnv::MakeDirectories(const std::string& path)
{
    const std::string p = Normal(path);
    if (p == "/") return true;
    if (!MakeDirectories(ParentOf(p))) return false;
    FileStatus st;
    if (Stat(p, st)) return st.isDirectory;
    return MakeDirectory(p);
}

bool MemoryEnv::PutFile(const std::string& path, const std::string& data)
{
    return MakeDirectories(ParentOf(Normal(path))) && WriteFile(path, data);
}

// Sets the exact time without advancing the write counter, and reports an attribute change rather
// than a write.
bool MemoryEnv::SetModified(const std::string& path, std::int64_t seconds, long nanoseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string p = Normal(path);
    auto it = m_entries.find(p);
    if (it == m_entries.end()) return false;
    it->second.seconds = seconds;
    it->second.nanoseconds = nanoseconds;
    Notify(p, FolderEvent::kAttributes);
    return true;
}

// Removes the folder with everything in it, and read-only marks do not stop it. Watches on the
// folder or beneath it break, while a watch on its parent gets one deletion event; the entries
// inside are not reported singly.
bool MemoryEnv::RemoveDirectory(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::string p = Normal(path);
    auto it = m_entries.find(p);
    if (p == "/" || it == m_entries.end() || !it->second.directory) return false;
    for (auto e = m_entries.begin(); e != m_entries.end();)
        e = e->first == p || Below(e->first, p) ? m_entries.erase(e) : std::next(e);
    for (auto& weak : m_watches)
        if (auto w = weak.lock())
            if (w->Folder() == p || Below(w->Folder(), p)) w->Break();
    Notify(p, FolderEvent::kDeleted);
    return true;
}

void MemoryEnv::BreakWatches(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An empty name selects every watch. It has to be tested before Normal, which would turn it
    // into the root. A given name matches that folder alone, not its subfolders.
    const std::string p = folder.empty() ? std::string() : Normal(folder);
    for (auto& weak : m_watches)
        if (auto w = weak.lock())
            if (p.empty() || w->Folder() == p) w->Break();
}

void MemoryEnv::SetWritable(const std::string& path, bool writable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (writable)
        m_readOnly.erase(Normal(path));
    else
        m_readOnly.insert(Normal(path));
}

void MemoryEnv::SetFreeBytes(std::uint64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_freeBytes = bytes;
}

void MemoryEnv::SetComputerName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_computerName = name;
}

std::vector<std::string> MemoryEnv::DebugLines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_debug;
}

int MemoryEnv::Reads(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_reads.find(Normal(path));
    return it == m_reads.end() ? 0 : it->second;
}

int MemoryEnv::OpenWatches()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    // Expired watches may linger in the list until the next Notify, so its size would count too
    // many.
    for (auto& weak : m_watches)
        if (!weak.expired()) ++n;
    return n;
}

}  // namespace platform
}  // namespace VTL
