// The registry store: a SQLite hive, in a file or in memory.
//
// Keys are rows (id, parent, name, folded name) below five root rows with the fixed ids 1 to 5; values
// are rows (key, name, folded name, type, data). The folded columns carry the names with ASCII letters in
// lower case, and the unique indexes on them make lookups case-insensitive while the name columns keep
// the case a name was created with. Every change runs in one immediate transaction with write-ahead
// logging and full synchronisation, so several processes can share the file: opening and reading never
// wait for a writer, a writer waits for another one at most kBusyTimeoutMs, a reader sees each committed
// change at its next statement, and a killed writer leaves the last committed state. Keys nest at most
// kMaxKeyDepth levels. All SQL is fixed
// text; names and data are bound parameters.
//
// One mutex serialises the connection, so the one installed store may be used from every engine thread.
#include <sqlite3.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>

#include "registry_store/hive.h"

#include "platform/env.h"
#include "platform/utf8_path.h"
#include "platform/registry_key.h"
#include "common/text.h"

namespace VTL {
namespace platform {

namespace {

// How long a writer waits for another process's write transaction before it reports kErrorBusy.
constexpr int kBusyTimeoutMs = 5000;
const char kFormat[] = "vantrel-hive 1";

LSTATUS MapError(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return kErrorSuccess;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return kErrorAccessDenied;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return kErrorBusy;
    case SQLITE_NOMEM:
        return kErrorNotEnoughMemory;
    case SQLITE_FULL:
        return kErrorDiskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return kErrorBadDatabase;
    default:
        return kErrorIoFailed;
    }
}

// The prepared statements of one connection, kept for reuse: every statement of the hive is fixed text,
// and preparing one costs several times what running it does. Keyed by the text's address (the texts are
// literals). A statement in use is handed out once; a second user at the same time gets its own.
// Used under the hive's lock only.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : m_db(db) {}
    ~StatementCache() { Clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    sqlite3* Db() const { return m_db; }
    // A statement ready to bind and step, marked in use; null with *rc set when it cannot be prepared.
    sqlite3_stmt* Take(const char* sql, int* rc)
    {
        Entry& e = m_entries[sql];
        if (e.stmt && !e.busy) {
            e.busy = true;
            *rc = SQLITE_OK;
            return e.stmt;
        }
        *rc = SQLITE_OK;
        if (e.stmt) return nullptr;  // in use: the caller prepares one of its own
        *rc = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &e.stmt, nullptr);
        if (*rc != SQLITE_OK) {
            sqlite3_finalize(e.stmt);
            e.stmt = nullptr;
            m_entries.erase(sql);
            return nullptr;
        }
        e.busy = true;
        return e.stmt;
    }
    // Resets a statement that Take handed out (releasing whatever it holds) and keeps it for the next use.
    void Give(const char* sql, sqlite3_stmt* stmt)
    {
        sqlite3_reset(stmt);
        m_entries[sql].busy = false;
    }
    // Finalizes every statement; the connection can then be closed.
    void Clear()
    {
        for (auto& e : m_entries) sqlite3_finalize(e.second.stmt);
        m_entries.clear();
    }

private:
    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };
    sqlite3* m_db;
    std::unordered_map<const char*, Entry> m_entries;
};

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    // A statement of the cache; one of its own when the cached one is in use.
    Statement(StatementCache& cache, const char* sql) : m_sql(sql)
    {
        m_stmt = cache.Take(sql, &m_rc);
        if (m_stmt) {
            m_cache = &cache;
        } else if (m_rc == SQLITE_OK) {
            m_rc = sqlite3_prepare_v2(cache.Db(), sql, -1, &m_stmt, nullptr);
        }
    }
    ~Statement()
    {
        if (m_cache)
            m_cache->Give(m_sql, m_stmt);
        else
            sqlite3_finalize(m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool Prepared() const { return m_rc == SQLITE_OK; }
    int PrepareResult() const { return m_rc; }
    void Bind(int i, std::int64_t v) { sqlite3_bind_int64(m_stmt, i, v); }
    void Bind(int i, const std::string& s)
    {
        sqlite3_bind_text(m_stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int i, const BYTE* data, std::size_t size)
    {
        // A null pointer would bind SQL NULL; an empty value is an empty blob.
        static const BYTE empty = 0;
        sqlite3_bind_blob64(m_stmt, i, size ? data : &empty, size, SQLITE_TRANSIENT);
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc; }
    std::int64_t Int(int col) { return sqlite3_column_int64(m_stmt, col); }
    std::string Text(int col)
    {
        const char* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col))) : std::string();
    }
    std::vector<BYTE> Blob(int col)
    {
        const BYTE* p = static_cast<const BYTE*>(sqlite3_column_blob(m_stmt, col));
        std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col));
        return p ? std::vector<BYTE>(p, p + n) : std::vector<BYTE>();
    }
    // The size of a blob column without copying it.
    std::size_t Bytes(int col) { return static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col)); }
    const BYTE* BlobData(int col) { return static_cast<const BYTE*>(sqlite3_column_blob(m_stmt, col)); }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
    StatementCache* m_cache = nullptr;  // set when the statement is the cache's
    const char* m_sql = nullptr;
};

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Runs one statement of the cache that returns no rows (BEGIN, COMMIT, ROLLBACK); SQLITE_OK or the error.
int ExecCached(StatementCache& cache, const char* sql)
{
    Statement q(cache, sql);
    const int rc = q.Step();
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// A transaction that rolls back unless committed.
class Transaction {
public:
    Transaction(StatementCache& cache, bool write) : m_cache(cache)
    {
        m_rc = ExecCached(cache, write ? "BEGIN IMMEDIATE" : "BEGIN");
        m_open = m_rc == SQLITE_OK;
    }
    ~Transaction()
    {
        if (m_open) ExecCached(m_cache, "ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    LSTATUS Begun() const { return MapError(m_rc); }
    LSTATUS Commit()
    {
        int rc = ExecCached(m_cache, "COMMIT");
        if (rc == SQLITE_OK) m_open = false;
        return MapError(rc);
    }

private:
    StatementCache& m_cache;
    int m_rc;
    bool m_open;
};

// Calls `f` with each name of a path below a key, in order. Empty names (doubled, leading or trailing
// backslashes) are skipped, as the original platform tolerates a trailing one; a name that is too long
// or holds a zero byte refuses the path (before `f` sees it).
template <typename F>
LSTATUS ForEachComponent(const std::string& subKey, F f)
{
    LSTATUS r = kErrorSuccess;
    ForEachKeyPathComponent(subKey, [&](std::string_view part) {
        if (part.size() > kMaxKeyNameLength || part.find('\0') != std::string_view::npos) {
            r = kErrorInvalidParameter;
            return false;
        }
        f(part);
        return true;
    });
    return r;
}

// Splits a path below a key into its names (see ForEachComponent).
LSTATUS SplitComponents(const std::string& subKey, std::vector<std::string>* parts)
{
    parts->clear();
    return ForEachComponent(subKey, [parts](std::string_view part) { parts->emplace_back(part); });
}

LSTATUS CheckValueName(const std::string& name)
{
    return name.size() > kMaxValueNameLength || name.find('\0') != std::string::npos ? kErrorInvalidParameter
                                                                                      : kErrorSuccess;
}

// The header of a write-ahead log's index (see SqliteHive::ReadLogStamp): 48 bytes, kept twice at the
// start of the index's first 32 KiB region; byte 12 is set once the index has been built.
typedef std::array<unsigned char, 48> LogStamp;
constexpr int kLogIndexRegion = 32768;
constexpr std::size_t kLogHeaderIsInit = 12;

// Whether the connection's database is in write-ahead-log mode.
bool InLogMode(sqlite3* db)
{
    Statement q(db, "PRAGMA journal_mode");
    return q.Step() == SQLITE_ROW && q.Text(0) == "wal";
}

// The open handles of a hive: each a heap block of its own, whose address is the handle, found by that
// address in a table of open addressing (one probe or a few of one array; a node-based map walked a chain
// through other handles' blocks, each look a few cache misses and two divisions). Closed handles' blocks
// are kept for the next opens (a configuration's checks close their keys together and the next
// configuration's open as many again), up to kMaxSpare. Not thread-safe: used under the hive's lock.
class HandleSet {
public:
    HandleSet() = default;
    HandleSet(const HandleSet&) = delete;
    HandleSet& operator=(const HandleSet&) = delete;
    ~HandleSet()
    {
        for (RegKeyObject* h : m_slots)
            if (h && h != Gone()) delete h;
        for (RegKeyObject* h : m_spare) delete h;
    }

    // A new handle (a fresh RegKeyObject) in the set.
    RegKeyObject* Make()
    {
        if ((m_count + m_gone + 1) * 4 > m_slots.size() * 3) Rebuild();
        RegKeyObject* h;
        if (m_spare.empty()) {
            h = new RegKeyObject();
        } else {
            h = m_spare.back();
            m_spare.pop_back();
            *h = RegKeyObject();
        }
        std::size_t i = Home(h);
        while (m_slots[i] && m_slots[i] != Gone()) i = (i + 1) & (m_slots.size() - 1);
        if (m_slots[i] == Gone()) --m_gone;
        m_slots[i] = h;
        ++m_count;
        return h;
    }

    bool Contains(const RegKeyObject* h) const { return Slot(h) != kNone; }

    // False when `h` is not a handle of the set.
    bool Remove(RegKeyObject* h)
    {
        const std::size_t i = Slot(h);
        if (i == kNone) return false;
        m_slots[i] = Gone();
        --m_count;
        ++m_gone;
        if (m_spare.size() < kMaxSpare) {
            m_spare.push_back(h);
        } else {
            delete h;
        }
        return true;
    }

private:
    static constexpr std::size_t kMaxSpare = 4096;
    static constexpr std::size_t kNone = ~std::size_t(0);

    // A removed handle's slot: not empty, so that a look goes on past it. The address of an object of
    // its own, so never a handle.
    static RegKeyObject* Gone()
    {
        static RegKeyObject gone;
        return &gone;
    }

    std::size_t Home(const RegKeyObject* h) const
    {
        const std::uint64_t a = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h));
        return static_cast<std::size_t>((a >> 4) * 0x9E3779B97F4A7C15ull >> 32) & (m_slots.size() - 1);
    }

    std::size_t Slot(const RegKeyObject* h) const
    {
        if (!h || m_slots.empty() || h == Gone()) return kNone;
        for (std::size_t i = Home(h);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i] == h) return i;
            if (!m_slots[i]) return kNone;
        }
    }

    // Called when the handles and removed slots would take more than three quarters of the table: the
    // removed slots are dropped, and the table doubles until the handles take at most two thirds of it.
    void Rebuild()
    {
        std::size_t size = m_slots.empty() ? 16 : m_slots.size();
        while ((m_count + 1) * 3 > size * 2) size *= 2;
        std::vector<RegKeyObject*> old(size, nullptr);
        old.swap(m_slots);
        m_gone = 0;
        for (RegKeyObject* h : old) {
            if (!h || h == Gone()) continue;
            std::size_t i = Home(h);
            while (m_slots[i]) i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = h;
        }
    }

    std::vector<RegKeyObject*> m_slots;  // a power of two long, or empty
    std::size_t m_count = 0;             // handles in m_slots
    std::size_t m_gone = 0;              // removed slots in m_slots
    std::vector<RegKeyObject*> m_spare;
};

class SqliteHive : public KeyOpeningRegistry {
public:
    SqliteHive(sqlite3* db, bool readOnly, bool memory)
        : m_db(db), m_readOnly(readOnly), m_memory(memory), m_wal(!memory && InLogMode(db)), m_cache(db)
    {
    }
    ~SqliteHive() override
    {
        m_cache.Clear();  // a connection with statements left does not close
        sqlite3_close(m_db);
    }

    LSTATUS CloseKey(HKEY key) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizeAnswer.Forget();
        if (RootIndex(key) >= 0) return kErrorSuccess;
        return m_handles.Remove(key) ? kErrorSuccess : kErrorInvalidHandle;
    }

    LSTATUS QueryValueEx(HKEY key, const std::string& name, DWORD* type, BYTE* data, DWORD* size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool kept = m_sizeAnswer.valid;  // a kept answer serves this call or none
        m_sizeAnswer.Forget();
        std::int64_t id = 0;
        LSTATUS r = Resolve(key, kKeyQueryValue, &id);
        if (r != kErrorSuccess) return r;
        if (data && !size) return kErrorInvalidParameter;
        if ((r = CheckValueName(name)) != kErrorSuccess) return r;
        const std::string folded = AsciiLower(name);
        if (data && kept && m_sizeAnswer.Answers(key, folded)) {
            // Only when no other connection committed since the size query: otherwise the store is read,
            // and the pair sees the change as it would without the kept answer.
            LogStamp now;
            if (m_memory || (ReadLogStamp(&now) && now == m_sizeAnswer.stamp)) {
                const SizeAnswer& a = m_sizeAnswer;
                return Answer(a.type, a.data.data(), a.data.size(), type, data, size);
            }
        }
        // Read before the query's snapshot: a commit between the two makes the kept answer's stamp older
        // than its value, which only costs the pair its shortcut.
        LogStamp stamp;
        const bool stamped = !data && (m_memory || ReadLogStamp(&stamp));

        Statement q(m_cache, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2");
        q.Bind(1, id);
        q.Bind(2, folded);
        int rc = q.Step();
        if (rc == SQLITE_DONE) {
            bool exists = false;
            r = KeyExists(id, &exists);
            if (r != kErrorSuccess) return r;
            return exists ? kErrorFileNotFound : kErrorKeyDeleted;
        }
        if (rc != SQLITE_ROW) return MapError(rc);
        const DWORD valueType = static_cast<DWORD>(q.Int(0));
        const BYTE* bytes = q.BlobData(1);
        const std::size_t length = q.Bytes(1);
        if (stamped && length <= SizeAnswer::kLargest) m_sizeAnswer.Keep(key, folded, valueType, bytes, length, stamp);
        return Answer(valueType, bytes, length, type, data, size);
    }

    LSTATUS SetValueEx(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizeAnswer.Forget();
        std::int64_t id = 0;
        LSTATUS r = ResolveForWrite(key, kKeySetValue, &id);
        if (r != kErrorSuccess) return r;
        if (!data && size) return kErrorInvalidParameter;
        if ((r = CheckValueName(name)) != kErrorSuccess) return r;
        Transaction t(m_cache, true);
        if ((r = t.Begun()) != kErrorSuccess) return r;
        if ((r = RequireKey(id)) != kErrorSuccess) return r;
        if ((r = PutValue(id, name, type, data, size)) != kErrorSuccess) return r;
        return t.Commit();
    }

    LSTATUS DeleteValue(HKEY key, const std::string& name) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizeAnswer.Forget();
        std::int64_t id = 0;
        LSTATUS r = ResolveForWrite(key, kKeySetValue, &id);
        if (r != kErrorSuccess) return r;
        if ((r = CheckValueName(name)) != kErrorSuccess) return r;
        Transaction t(m_cache, true);
        if ((r = t.Begun()) != kErrorSuccess) return r;
        if ((r = RequireKey(id)) != kErrorSuccess) return r;
        bool removed = false;
        if ((r = RemoveValue(id, name, &removed)) != kErrorSuccess) return r;
        if (!removed) return kErrorFileNotFound;
        return t.Commit();
    }

    LSTATUS DeleteKeyTree(HKEY parent, const std::string& subKey) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizeAnswer.Forget();
        std::int64_t id = 0;
        LSTATUS r = ResolveForWrite(parent, kKeyWriteRights, &id);
        if (r != kErrorSuccess) return r;
        std::vector<std::string> parts;
        if ((r = SplitComponents(subKey, &parts)) != kErrorSuccess) return r;
        if (parts.empty()) return kErrorInvalidParameter;
        Transaction t(m_cache, true);
        if ((r = t.Begun()) != kErrorSuccess) return r;
        if ((r = RequireKey(id)) != kErrorSuccess) return r;
        std::int64_t target = 0;
        std::size_t found = 0;
        if ((r = Walk(id, parts, &target, &found)) != kErrorSuccess) return r;
        if (found < parts.size()) return kErrorFileNotFound;
        if ((r = RemoveTree(target)) != kErrorSuccess) return r;
        return t.Commit();
    }

    LSTATUS EnumKeys(HKEY key, std::vector<std::string>* names) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizeAnswer.Forget();
        if (!names) return kErrorInvalidParameter;
        names->clear();
        std::int64_t id = 0;
        LSTATUS r = Resolve(key, kKeyEnumerateSubKeys, &id);
        if (r != kErrorSuccess) return r;
        Transaction t(m_cache, false);
        if ((r = t.Begun()) != kErrorSuccess) return r;
        if ((r = RequireKey(id)) != kErrorSuccess) return r;
        Statement q(m_cache, "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded");
        q.Bind(1, id);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) names->push_back(q.Text(0));
        if (rc != SQLITE_DONE) {
            names->clear();
            return MapError(rc);
        }
        return t.Commit();
    }

    LSTATUS EnumValues(HKEY key, std::vector<RegistryValue>* values) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizeAnswer.Forget();
        if (!values) return kErrorInvalidParameter;
        values->clear();
        std::int64_t id = 0;
        LSTATUS r = Resolve(key, kKeyQueryValue, &id);
        if (r != kErrorSuccess) return r;
        Transaction t(m_cache, false);
        if ((r = t.Begun()) != kErrorSuccess) return r;
        if ((r = RequireKey(id)) != kErrorSuccess) return r;
        Statement q(m_cache, "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id");
        q.Bind(1, id);
        int rc;
        while ((rc = q.Step()) == SQLITE_ROW) {
            RegistryValue v;
            v.name = q.Text(0);
            v.type = static_cast<DWORD>(q.Int(1));
            v.data = q.Blob(2);
            values->push_back(std::move(v));
        }
        if (rc != SQLITE_DONE) {
            values->clear();
            return MapError(rc);
        }
        return t.Commit();
    }

    LSTATUS ApplyChanges(const std::vector<RegistryChange>& changes) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizeAnswer.Forget();
        if (m_readOnly) return kErrorAccessDenied;
        Transaction t(m_cache, true);
        LSTATUS r = t.Begun();
        if (r != kErrorSuccess) return r;
        for (const RegistryChange& c : changes)
            if ((r = ApplyOne(c)) != kErrorSuccess) return r;
        return t.Commit();
    }

    bool IsReadOnly() const override { return m_readOnly; }

private:
    // The answer of a size query (no buffer), kept for the data query that follows it in the two-call
    // pattern, so that the pair costs one lookup rather than two (on a hive file each lookup locks and
    // checks the file). It answers only the very next call of the hive, when that call asks for the same
    // value through the same handle within kWindow, and (on a hive file) the log's index shows no commit
    // since the size query: a value another process changed in between is read from the store, as it
    // would be without the kept answer. Every other call forgets it, changes through this hive included.
    // The window is measured on the engine's clock. Guarded by m_mutex.
    struct SizeAnswer {
        static constexpr std::size_t kLargest = 4096;  // larger values are not kept
        static constexpr std::uint32_t kWindowMs = 10;

        bool valid = false;
        HKEY key = nullptr;
        std::string folded;
        DWORD type = 0;
        std::vector<BYTE> data;
        std::uint32_t when = 0;  // tick of the size query
        LogStamp stamp{};        // the log's state before the size query read the value (hive file)

        void Keep(HKEY k, const std::string& f, DWORD t, const BYTE* bytes, std::size_t n, const LogStamp& s)
        {
            valid = true;
            stamp = s;
            key = k;
            folded = f;
            type = t;
            data.assign(bytes, bytes + n);
            when = GetEnv().GetClock().TickCount();
        }
        void Forget() { valid = false; }
        // Whether the answer kept last is for this value, and recent. REQUIRES: it was valid at this call.
        bool Answers(HKEY k, const std::string& f) const
        {
            const std::uint32_t elapsed = GetEnv().GetClock().TickCount() - when;  // wraps as the tick counter does
            return key == k && folded == f && elapsed <= kWindowMs;
        }
    };

    // Fills the caller's type, data and size from a value as the two-call query describes.
    static LSTATUS Answer(DWORD valueType, const BYTE* bytes, std::size_t length, DWORD* type, BYTE* data,
                          DWORD* size)
    {
        if (length > 0xFFFFFFFFu) return kErrorIoFailed;
        DWORD n = static_cast<DWORD>(length);
        if (type) *type = valueType;
        if (!data) {
            if (size) *size = n;
            return kErrorSuccess;
        }
        if (*size < n) {
            *size = n;
            return kErrorMoreData;
        }
        if (n) std::memcpy(data, bytes, n);
        *size = n;
        return kErrorSuccess;
    }

    LSTATUS Open(HKEY parent, const std::string& subKey, REGSAM access, HKEY* result, DWORD* disposition,
                 bool create) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_sizeAnswer.Forget();
        if (!result) return kErrorInvalidParameter;
        *result = nullptr;
        std::int64_t parentId = 0;
        REGSAM parentAccess = 0;
        LSTATUS r = Lookup(parent, &parentId, &parentAccess);
        if (r != kErrorSuccess) return r;
        // The kept key's name is made from the text without splitting it into names: the split is only
        // needed when the key is not kept. It is made in the connection's own buffer, so that opening a
        // kept key allocates nothing but its handle.
        // A configuration's checks open the same few keys one after another, so the name last made is
        // kept with the text and parent it was made from.
        std::string& path = m_keyPath;
        if (!m_keyPathMade || parentId != m_keyPathParent || subKey != m_keyPathText) {
            m_keyPathMade = false;
            m_keyPathKept = nullptr;
            if ((r = KeyPath(parentId, subKey, &path, &m_keyPathCount)) != kErrorSuccess) return r;
            m_keyPathText = subKey;
            m_keyPathParent = parentId;
            m_keyPathMade = true;
        }
        const std::size_t count = m_keyPathCount;
        // A process without write rights is refused write access whether or not the key exists.
        if (m_readOnly && (access & kKeyWriteRights)) return kErrorAccessDenied;

        std::vector<std::string> parts;
        std::size_t wanted = 0;  // the names of subKey
        std::int64_t id = 0;
        std::size_t found = 0;
        if (count > 0 && KnownKey(path, &id, &r)) {
            if (r != kErrorSuccess) return r;
            found = wanted = count;
        } else {
            if ((r = SplitComponents(subKey, &parts)) != kErrorSuccess) return r;
            wanted = parts.size();
            // Read before the walk's snapshot, as KnownKey reads it (see there).
            LogStamp stamp;
            const bool stamped = ReadLogStamp(&stamp);
            Transaction t(m_cache, false);
            if ((r = t.Begun()) != kErrorSuccess) return r;
            if ((r = RequireKey(parentId)) != kErrorSuccess) return r;
            if ((r = Walk(parentId, parts, &id, &found)) != kErrorSuccess) return r;
            if ((r = t.Commit()) != kErrorSuccess) return r;
            if (!parts.empty() && found == parts.size()) KeepKey(path, id, stamped ? &stamp : nullptr);
        }
        DWORD how = kRegOpenedExistingKey;
        if (found < wanted) {
            if (!create) return kErrorFileNotFound;
            if (m_readOnly) return kErrorAccessDenied;
            if (RootIndex(parent) < 0 && !(parentAccess & kKeyCreateSubKey)) return kErrorAccessDenied;
            Transaction t(m_cache, true);
            if ((r = t.Begun()) != kErrorSuccess) return r;
            // Another process may have changed the tree since the look above.
            if ((r = RequireKey(parentId)) != kErrorSuccess) return r;
            bool created = false;
            std::size_t depth = 0;
            if ((r = Depth(parentId, &depth)) != kErrorSuccess) return r;
            if (depth + parts.size() > kMaxKeyDepth) return kErrorInvalidParameter;
            if ((r = MakePath(parentId, parts, &id, &created)) != kErrorSuccess) return r;
            if ((r = t.Commit()) != kErrorSuccess) return r;
            if (created) how = kRegCreatedNewKey;
            KeepKey(path, id, nullptr);  // this commit moved the log: the row is checked at the next use
        }
        RegKeyObject* const h = m_handles.Make();
        h->id = id;
        h->access = access;
        *result = h;
        if (disposition) *disposition = how;
        return kErrorSuccess;
    }

    // Opening the same key again and again (every registry check of a configuration opens its key) would
    // walk the path name by name each time. The ids of keys this connection found or made are kept by
    // parent id and folded path. Key ids are never reused and a key only goes with its whole subtree, so
    // a kept id is right as long as its row exists: an in-memory hive has no other connection and forgets
    // every kept id when it deletes a key; a hive file, which other processes change, checks the row on
    // every use and walks the path again when it is gone. The check is a read transaction, which on a
    // file takes and drops its locks (most of what opening a kept key costs), so a hive file also keeps
    // the log's stamp from before the last look that found the row: while the log's index shows no
    // commit since (by any connection), the row is still there without asking. Guarded by m_mutex.
    static constexpr std::size_t kMaxKeptKeys = 4096;

    struct KeptKey {
        std::int64_t id = 0;
        bool stamped = false;  // `stamp` holds the log's state before the last look that found the row
        LogStamp stamp{};
    };

    // The name a key below `parentId` is kept by: the parent's id and the names of `subKey` folded,
    // each after a backslash ("3\\software\\brevant"); empty when `subKey` names no key below it.
    // *count receives the number of names. Refuses what SplitComponents refuses.
    static LSTATUS KeyPath(std::int64_t parentId, const std::string& subKey, std::string* path, std::size_t* count)
    {
        path->clear();
        *count = 0;
        const LSTATUS r = ForEachComponent(subKey, [&](std::string_view part) {
            if (path->empty()) {
                char digits[24];
                const std::to_chars_result id = std::to_chars(digits, digits + sizeof digits, parentId);
                path->reserve(static_cast<std::size_t>(id.ptr - digits) + 1 + subKey.size());
                path->assign(digits, id.ptr);
            }
            *path += '\\';
            const std::size_t at = path->size();
            path->append(part);
            for (std::size_t i = at; i < path->size(); ++i) (*path)[i] = AsciiLower((*path)[i]);
            ++*count;
        });
        if (r != kErrorSuccess) path->clear();
        return r;
    }

    // True when `path` (m_keyPath) names a kept key, with its id; *r reports an error of the check.
    bool KnownKey(const std::string& path, std::int64_t* id, LSTATUS* r)
    {
        *r = kErrorSuccess;
        if (!m_keyPathKept) {
            const auto it = m_keyIds.find(path);
            if (it == m_keyIds.end()) return false;
            m_keyPathKept = &it->second;
        }
        KeptKey& kept = *m_keyPathKept;
        if (!m_memory) {
            LogStamp now;
            const bool stamped = ReadLogStamp(&now);
            if (!(stamped && kept.stamped && now == kept.stamp)) {
                bool exists = false;
                if ((*r = KeyExists(kept.id, &exists)) != kErrorSuccess) return true;
                if (!exists) {
                    m_keyPathKept = nullptr;
                    m_keyIds.erase(path);
                    return false;
                }
                kept.stamped = stamped;
                kept.stamp = now;
            }
        }
        *id = kept.id;
        return true;
    }

    // `stamp`: the log's state read before the look that found the key; nullptr when there is none.
    void KeepKey(const std::string& path, std::int64_t id, const LogStamp* stamp)
    {
        if (path.empty()) return;
        if (m_keyIds.size() >= kMaxKeptKeys) ForgetKeptKeys();
        KeptKey& kept = m_keyIds[path];
        if (&path == &m_keyPath) m_keyPathKept = &kept;
        kept.id = id;
        kept.stamped = stamp != nullptr;
        if (stamp) kept.stamp = *stamp;
    }

    // The key id and rights of a handle of this store.
    LSTATUS Lookup(HKEY key, std::int64_t* id, REGSAM* access)
    {
        int root = RootIndex(key);
        if (root >= 0) {
            *id = root + 1;
            *access = kKeyAllAccess;
            return kErrorSuccess;
        }
        if (!m_handles.Contains(key)) return kErrorInvalidHandle;
        *id = key->id;
        *access = key->access;
        return kErrorSuccess;
    }

    LSTATUS Resolve(HKEY key, REGSAM needed, std::int64_t* id)
    {
        REGSAM access = 0;
        LSTATUS r = Lookup(key, id, &access);
        if (r != kErrorSuccess) return r;
        // Any one of the needed rights will do (a write needs only one of the write rights).
        return (access & needed) ? kErrorSuccess : kErrorAccessDenied;
    }

    LSTATUS ResolveForWrite(HKEY key, REGSAM needed, std::int64_t* id)
    {
        LSTATUS r = Resolve(key, needed, id);
        if (r != kErrorSuccess) return r;
        return m_readOnly ? kErrorAccessDenied : kErrorSuccess;
    }

    // The header of the write-ahead log's index, as SQLite keeps it in the memory it shares between the
    // connections to the file: every commit, by any process, rewrites it (its change counter, last frame
    // and salts). A writer updates its second copy, then the first; equal copies are a header no writer
    // is changing, and a reading equal to an earlier one means that nothing was committed in between.
    // Read without a transaction, as no SQLite call can say whether the file changed without starting
    // one, which costs what the kept answer saves (the index's layout is SQLite's documented WAL-index
    // format). False, so the caller reads the store, when the hive is not in that mode, the index is not
    // mapped yet, or a writer is changing it.
    bool ReadLogStamp(LogStamp* stamp)
    {
        if (!m_wal) return false;
        if (!m_mainFile && sqlite3_file_control(m_db, "main", SQLITE_FCNTL_FILE_POINTER, &m_mainFile) != SQLITE_OK)
            m_mainFile = nullptr;
        if (!m_mainFile) return false;
        sqlite3_file* const file = m_mainFile;
        if (!file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap) return false;
        void volatile* region = nullptr;
        if (file->pMethods->xShmMap(file, 0, kLogIndexRegion, 0, &region) != SQLITE_OK || !region) return false;
        // Read a word at a time (the region is mapped, so aligned), as SQLite copies the header itself:
        // a byte at a time, the two copies took most of what opening a kept key costs.
        static_assert(sizeof(LogStamp) % sizeof(std::uint64_t) == 0, "the stamp is whole words");
        constexpr std::size_t kWords = sizeof(LogStamp) / sizeof(std::uint64_t);
        const volatile std::uint64_t* header = static_cast<const volatile std::uint64_t*>(region);
        std::uint64_t first[kWords], second[kWords];
        for (std::size_t i = 0; i < kWords; ++i) first[i] = header[i];
        file->pMethods->xShmBarrier(file);
        for (std::size_t i = 0; i < kWords; ++i) second[i] = header[kWords + i];
        LogStamp read;
        std::memcpy(read.data(), first, sizeof first);
        if (std::memcmp(first, second, sizeof first) != 0 || read[kLogHeaderIsInit] == 0) return false;
        *stamp = read;
        return true;
    }

    LSTATUS KeyExists(std::int64_t id, bool* exists)
    {
        Statement q(m_cache, "SELECT 1 FROM keys WHERE id = ?1");
        q.Bind(1, id);
        int rc = q.Step();
        *exists = rc == SQLITE_ROW;
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? kErrorSuccess : MapError(rc);
    }

    // How many levels below its root the key lies (a root: 0). Only asked when a key is to be made.
    LSTATUS Depth(std::int64_t id, std::size_t* depth)
    {
        *depth = 0;
        while (id > 5) {
            Statement q(m_cache, "SELECT parent FROM keys WHERE id = ?1");
            q.Bind(1, id);
            int rc = q.Step();
            if (rc == SQLITE_DONE) return kErrorKeyDeleted;
            if (rc != SQLITE_ROW) return MapError(rc);
            id = q.Int(0);
            if (++*depth > kMaxKeyDepth) break;
        }
        return kErrorSuccess;
    }

    LSTATUS RequireKey(std::int64_t id)
    {
        bool exists = false;
        LSTATUS r = KeyExists(id, &exists);
        if (r != kErrorSuccess) return r;
        return exists ? kErrorSuccess : kErrorKeyDeleted;
    }

    LSTATUS FindChild(std::int64_t parent, const std::string& name, std::int64_t* child, bool* found)
    {
        Statement q(m_cache, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
        q.Bind(1, parent);
        q.Bind(2, AsciiLower(name));
        int rc = q.Step();
        *found = rc == SQLITE_ROW;
        if (*found) *child = q.Int(0);
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? kErrorSuccess : MapError(rc);
    }

    // Follows `parts` from `start` as far as the keys exist: *found names the number of parts found and
    // *id the last key reached.
    LSTATUS Walk(std::int64_t start, const std::vector<std::string>& parts, std::int64_t* id, std::size_t* found)
    {
        *id = start;
        *found = 0;
        for (const std::string& part : parts) {
            std::int64_t child = 0;
            bool exists = false;
            LSTATUS r = FindChild(*id, part, &child, &exists);
            if (r != kErrorSuccess) return r;
            if (!exists) break;
            *id = child;
            ++*found;
        }
        return kErrorSuccess;
    }

    LSTATUS MakePath(std::int64_t start, const std::vector<std::string>& parts, std::int64_t* id, bool* created)
    {
        *id = start;
        *created = false;
        for (const std::string& part : parts) {
            std::int64_t child = 0;
            bool exists = false;
            LSTATUS r = FindChild(*id, part, &child, &exists);
            if (r != kErrorSuccess) return r;
            if (!exists) {
                Statement ins(m_cache, "INSERT INTO keys(parent, name, folded) VALUES(?1, ?2, ?3)");
                ins.Bind(1, *id);
                ins.Bind(2, part);
                ins.Bind(3, AsciiLower(part));
                int rc = ins.Step();
                if (rc != SQLITE_DONE) return MapError(rc);
                child = sqlite3_last_insert_rowid(m_db);
                *created = true;
            }
            *id = child;
        }
        return kErrorSuccess;
    }

    LSTATUS PutValue(std::int64_t key, const std::string& name, DWORD type, const BYTE* data, std::size_t size)
    {
        // An update keeps the row, so the value keeps its name's case and its place in the key.
        Statement q(m_cache,
                    "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
        q.Bind(1, key);
        q.Bind(2, name);
        q.Bind(3, AsciiLower(name));
        q.Bind(4, static_cast<std::int64_t>(type));
        q.BindBlob(5, data, size);
        int rc = q.Step();
        return rc == SQLITE_DONE ? kErrorSuccess : MapError(rc);
    }

    LSTATUS RemoveValue(std::int64_t key, const std::string& name, bool* removed)
    {
        Statement q(m_cache, "DELETE FROM vals WHERE key = ?1 AND folded = ?2");
        q.Bind(1, key);
        q.Bind(2, AsciiLower(name));
        int rc = q.Step();
        if (rc != SQLITE_DONE) return MapError(rc);
        *removed = sqlite3_changes(m_db) > 0;
        return kErrorSuccess;
    }

    void ForgetKeptKeys()
    {
        m_keyPathKept = nullptr;
        m_keyIds.clear();
    }

    LSTATUS RemoveTree(std::int64_t key)
    {
        ForgetKeptKeys();
        static const char* const kSql[] = {
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
            "DELETE FROM vals WHERE key IN (SELECT id FROM sub)",
            "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN sub ON k.parent = sub.id) "
            "DELETE FROM keys WHERE id IN (SELECT id FROM sub)",
        };
        for (const char* sql : kSql) {
            Statement q(m_cache, sql);
            q.Bind(1, key);
            int rc = q.Step();
            if (rc != SQLITE_DONE) return MapError(rc);
        }
        return kErrorSuccess;
    }

    LSTATUS ApplyOne(const RegistryChange& c)
    {
        HKEY root = nullptr;
        std::string sub;
        if (!SplitRegistryPath(c.path, &root, &sub)) return kErrorFileNotFound;
        std::vector<std::string> parts;
        LSTATUS r = SplitComponents(sub, &parts);
        if (r != kErrorSuccess) return r;
        if (parts.size() > kMaxKeyDepth) return kErrorInvalidParameter;
        std::int64_t rootId = RootIndex(root) + 1;
        std::int64_t id = 0;
        std::size_t found = 0;
        bool created = false;
        switch (c.kind) {
        case RegistryChange::kCreateKey:
            return MakePath(rootId, parts, &id, &created);
        case RegistryChange::kDeleteKey:
            if (parts.empty()) return kErrorInvalidParameter;
            if ((r = Walk(rootId, parts, &id, &found)) != kErrorSuccess) return r;
            return found < parts.size() ? kErrorSuccess : RemoveTree(id);
        case RegistryChange::kSetValue:
            if ((r = CheckValueName(c.name)) != kErrorSuccess) return r;
            if ((r = MakePath(rootId, parts, &id, &created)) != kErrorSuccess) return r;
            return PutValue(id, c.name, c.type, c.data.data(), c.data.size());
        case RegistryChange::kDeleteValue: {
            if ((r = CheckValueName(c.name)) != kErrorSuccess) return r;
            if ((r = Walk(rootId, parts, &id, &found)) != kErrorSuccess) return r;
            bool removed = false;
            return found < parts.size() ? kErrorSuccess : RemoveValue(id, c.name, &removed);
        }
        }
        return kErrorInvalidParameter;
    }

    std::mutex m_mutex;
    sqlite3* m_db;
    const bool m_readOnly;
    const bool m_memory;  // no other connection sees the database
    const bool m_wal;     // the file is in write-ahead-log mode (see ReadLogStamp)
    StatementCache m_cache;  // the statements of m_db
    SizeAnswer m_sizeAnswer;
    HandleSet m_handles;  // the open handles, and closed ones kept for reuse
    std::unordered_map<std::string, KeptKey> m_keyIds;  // see KnownKey
    std::string m_keyPath;  // Open's buffer for the kept key's name
    // What m_keyPath was last made from (see Open), and its number of names; m_keyPathMade is false
    // until it is made, and while a KeyPath is under way.
    bool m_keyPathMade = false;
    std::int64_t m_keyPathParent = 0;
    std::string m_keyPathText;
    std::size_t m_keyPathCount = 0;
    // m_keyPath's entry in m_keyIds once found or made; null when not known (entries stay in place until
    // erased, and every erase forgets it).
    KeptKey* m_keyPathKept = nullptr;
    // The database file's object, for its log index (see ReadLogStamp); the connection's own, it lives
    // as long as the connection. Null until first asked.
    sqlite3_file* m_mainFile = nullptr;
};

const char kSchema[] =
    "CREATE TABLE IF NOT EXISTS hive_meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, folded TEXT NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, folded);"
    "CREATE TABLE IF NOT EXISTS vals(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
    " name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_key ON vals(key, folded);"
    "INSERT OR IGNORE INTO keys(id, parent, name, folded) VALUES"
    " (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'), (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
    " (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'), (4, 0, 'HKEY_USERS', 'hkey_users'),"
    " (5, 0, 'HKEY_CURRENT_CONFIG', 'hkey_current_config');"
    "INSERT OR IGNORE INTO hive_meta(name, value) VALUES('format', 'vantrel-hive 1');";

// The busy handler: polls every millisecond, so a waiting writer takes the lock in the short gap between
// another process's back-to-back commits, and gives up after kBusyTimeoutMs. Real time, not the engine's
// clock: it bounds a wait for another process's lock.
int WaitForWriter(void*, int count)
{
    thread_local std::chrono::steady_clock::time_point start;
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) start = now;
    if (now - start >= std::chrono::milliseconds(kBusyTimeoutMs)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// 0: no tables at all; 1: a hive of this format; -1: something else. An error leaves *rc set.
int Identify(sqlite3* db, int* rc)
{
    Statement count(db, "SELECT count(*) FROM sqlite_master");
    *rc = count.Step();
    if (*rc != SQLITE_ROW) return -1;
    *rc = SQLITE_OK;
    if (count.Int(0) == 0) return 0;
    Statement format(db, "SELECT value FROM hive_meta WHERE name = 'format'");
    if (!format.Prepared()) return -1;
    int step = format.Step();
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        *rc = step;
        return -1;
    }
    return step == SQLITE_ROW && format.Text(0) == kFormat ? 1 : -1;
}

// The folder holding `path`, by this system's rules of separators.
std::string DirectoryOf(const std::string& path)
{
    const std::filesystem::path parent = platform::PathFromUtf8(path).parent_path();
    return parent.empty() ? std::string(".") : platform::Utf8Of(parent);
}

// Whether this process may change the hive file at `path` (or create it, when missing) and the rollback
// journal SQLite creates beside it.
bool HiveFileWritable(const std::string& path)
{
    Env& env = GetEnv();
    if (!env.IsWritable(DirectoryOf(path))) return false;
    FileStatus status;
    return !env.Stat(path, status) || env.IsWritable(path);
}

std::unique_ptr<Registry> OpenDatabase(const std::string& path, bool memory, bool readOnly, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return std::unique_ptr<Registry>();
    };
    if (!memory && !readOnly && !HiveFileWritable(path)) readOnly = true;
    FileStatus status;
    if (!memory && readOnly && !GetEnv().Stat(path, status)) return fail("hive file " + path + " does not exist");

    // No locking inside SQLite: m_mutex serialises every use of the connection already.
    int flags = SQLITE_OPEN_NOMUTEX | (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(memory ? ":memory:" : path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return fail("cannot open hive file " + path + ": " + why);
    }
    auto closeAndFail = [&](const std::string& why) {
        std::string detail = why.empty() ? std::string(sqlite3_errmsg(db)) : why;
        sqlite3_close(db);
        return fail("cannot open hive file " + path + ": " + detail);
    };
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, WaitForWriter, nullptr);
    {
        // The file is opened on first use; only then does the connection know whether it fell back to
        // reading (a file this process may not write).
        Statement probe(db, "SELECT count(*) FROM sqlite_master");
        rc = probe.Step();
        if (rc != SQLITE_ROW) {
            std::string why = sqlite3_errmsg(db);
            return closeAndFail(MapError(rc) == kErrorBadDatabase ? "not a registry hive (" + why + ")" : why);
        }
    }
    if (sqlite3_db_readonly(db, "main") == 1) readOnly = true;
    if (!readOnly) Exec(db, "PRAGMA synchronous = FULL");

    // Opening a hive that exists only reads, so it never waits for a writer.
    int kind = Identify(db, &rc);
    if (rc != SQLITE_OK) return closeAndFail("");
    if (kind < 0 || (readOnly && kind != 1)) return closeAndFail("not a registry hive");
    // Write-ahead logging: readers go on while another process writes, and writers wait only for each
    // other. A hive made before it used the rollback journal; it changes over when it can.
    if (!readOnly && !memory) {
        // The log and its index stay when the last connection closes, so a process that may only read
        // the hive (and could not create them) can still open it.
        int persist = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
        Statement mode(db, "PRAGMA journal_mode = WAL");
        mode.Step();
        // The log is emptied whenever it is reset and when the last connection closes, so what stays
        // beside a closed hive holds nothing: a hive file deleted alone and made again starts empty.
        Exec(db, "PRAGMA journal_size_limit = 0");
    }
    if (!readOnly && kind == 0) {
        // Checked and created under the write lock, so two processes creating one hive do not race, and
        // a database of something else is never written to.
        if (Exec(db, "BEGIN IMMEDIATE") != SQLITE_OK) return closeAndFail("");
        int kind = Identify(db, &rc);
        if (rc != SQLITE_OK || kind < 0) {
            Exec(db, "ROLLBACK");
            return closeAndFail(rc != SQLITE_OK ? "" : "not a registry hive");
        }
        if (Exec(db, kSchema) != SQLITE_OK || Exec(db, "COMMIT") != SQLITE_OK) {
            std::string why = sqlite3_errmsg(db);
            Exec(db, "ROLLBACK");
            return closeAndFail(why);
        }
    }
    return std::unique_ptr<Registry>(new SqliteHive(db, readOnly, memory));
}

}  // namespace

std::unique_ptr<Registry> CreateMemoryHive()
{
    std::unique_ptr<Registry> hive = OpenDatabase(":memory:", true, false, nullptr);
    if (!hive) throw std::bad_alloc();
    return hive;
}

std::unique_ptr<Registry> OpenHiveFile(const std::string& path, bool readOnly, std::string* error)
{
    return OpenDatabase(path, false, readOnly, error);
}

}  // namespace platform
}  // namespace VTL
