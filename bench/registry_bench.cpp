// A registry check read from the SQLite hive, per read: RegistryCheck::Apply on a text value "42" with a
// numeric test, its key opened once when the check was built, as the engine does.
//
// Floors, in the same run and on the same data: a bare SQLite query of the same value (one prepared
// statement, bound, stepped and reset, its text converted in place by the least work for a plain number
// and compared), on the same hive file through a connection of its own, and on an in-memory copy of it
// for the in-memory hive. The engine must run at least that query for a read, since the value may change
// between reads.
//
// Figures: registry_file and registry_memory, per read.
#include <sqlite3.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/make_shared.hpp>

#include "bench/bench_support.h"
#include "checks/registry_check.h"
#include "checks/registry_edit.h"
#include "model/tests.h"
#include "registry_store/hive.h"

namespace {

using namespace VTL;
using namespace VTL::bench;

const char kValueName[] = "value";

// Writes the benchmark's value into the installed hive.
void WriteValue()
{
    CRegistryEdit key;
    if (!key.Open(platform::kRootLocalMachine, kRegistryKey, 0x2001F) || !key.WriteValue(kValueName, "42"))
        throw std::runtime_error("the benchmark's value cannot be written");
}

// The bare query of the value on one connection.
class BareQuery {
public:
    explicit BareQuery(sqlite3* db) : m_db(db)
    {
        // The key's row, found once, as the check opens its key once.
        std::int64_t id = 3;  // HKEY_LOCAL_MACHINE
        for (const char* part : {"software", "brevant", "bench"}) id = Child(id, part);
        m_key = id;
        if (sqlite3_prepare_v2(m_db, "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2", -1, &m_query,
                               nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    ~BareQuery()
    {
        sqlite3_finalize(m_query);
        sqlite3_close(m_db);
    }
    BareQuery(const BareQuery&) = delete;
    BareQuery& operator=(const BareQuery&) = delete;

    bool Read(double threshold)
    {
        sqlite3_bind_int64(m_query, 1, m_key);
        sqlite3_bind_text(m_query, 2, kValueName, -1, SQLITE_STATIC);
        bool ok = false;
        if (sqlite3_step(m_query) == SQLITE_ROW) {
            const char* data = static_cast<const char*>(sqlite3_column_blob(m_query, 1));
            const int size = sqlite3_column_bytes(m_query, 1);
            ok = LeadingNumber(std::string_view(data, data ? static_cast<std::size_t>(size) : 0)) <= threshold;
        }
        sqlite3_reset(m_query);
        return ok;
    }

private:
    std::int64_t Child(std::int64_t parent, const char* folded)
    {
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2", -1, &q, nullptr);
        sqlite3_bind_int64(q, 1, parent);
        sqlite3_bind_text(q, 2, folded, -1, SQLITE_STATIC);
        const bool found = sqlite3_step(q) == SQLITE_ROW;
        const std::int64_t id = found ? sqlite3_column_int64(q, 0) : 0;
        sqlite3_finalize(q);
        if (!found) throw std::runtime_error(std::string("no key ") + folded);
        return id;
    }

    sqlite3* m_db;
    sqlite3_stmt* m_query = nullptr;
    std::int64_t m_key = 0;
};

sqlite3* OpenFile(const std::string& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        throw std::runtime_error("the hive file cannot be opened");
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// An in-memory copy of the hive file: the same tables, indexes and rows.
sqlite3* MemoryCopy(const std::string& path)
{
    sqlite3* file = OpenFile(path);
    sqlite3* memory = nullptr;
    sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(memory, "main", file, "main");
    const bool copied = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    sqlite3_backup_finish(backup);
    sqlite3_close(file);
    if (!copied) throw std::runtime_error("the hive cannot be copied");
    return memory;
}

struct HiveFixture {
    HiveFixture()
    {
        const std::string path = dir.File("registry.db");
        std::string error;
        fileHive = platform::OpenHiveFile(path, false, &error);
        if (!fileHive) throw std::runtime_error(error);
        {
            platform::ScopedOverlay scoped{platform::SystemEnvSettings().WithRegistry(*fileHive)};
            WriteValue();
        }
        memoryHive = platform::CreateMemoryHive();
        {
            platform::ScopedOverlay scoped{platform::SystemEnvSettings().WithRegistry(*memoryHive)};
            WriteValue();
        }
        fileQuery.reset(new BareQuery(OpenFile(path)));
        memoryQuery.reset(new BareQuery(MemoryCopy(path)));
    }

    ScratchDir dir;
    std::unique_ptr<platform::Registry> fileHive;
    std::unique_ptr<platform::Registry> memoryHive;
    std::unique_ptr<BareQuery> fileQuery;
    std::unique_ptr<BareQuery> memoryQuery;
};

std::unique_ptr<HiveFixture> g_fixture;

HiveFixture& Fixture()
{
    if (!g_fixture) g_fixture.reset(new HiveFixture);
    return *g_fixture;
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchArgs args = ParseBenchArgs(argc, argv);
    try {
        HiveFixture& f = Fixture();
        standalone::StandaloneHost host;  // tracing off, as a host runs the engine
        host.Install();
        host.SetTraceLevels(0, 0);
        struct Figure {
            const char* name;
            platform::Registry& hive;
            BareQuery& query;
        };
        for (const Figure& figure : {Figure{"registry_file", *f.fileHive, *f.fileQuery},
                                     Figure{"registry_memory", *f.memoryHive, *f.memoryQuery}}) {
            if (!args.Wants(figure.name)) continue;
            platform::ScopedOverlay scoped{platform::SystemEnvSettings().WithRegistry(figure.hive)};
            RegistryCheck check("HKEY_LOCAL_MACHINE", kRegistryKey, kValueName);
            check.SetTest(boost::make_shared<NumericTest>(100.0, TEST_LE));
            SamplePairedCalls(
                args, figure.name, 1,
                [&] {
                    if (!check.Apply()) throw std::runtime_error("the check failed");
                },
                [&] {
                    if (!figure.query.Read(100.0)) throw std::runtime_error("the query failed");
                });
        }
        host.Uninstall();
        g_fixture.reset();
    } catch (const std::exception& e) {
        std::cerr << "registry_bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
