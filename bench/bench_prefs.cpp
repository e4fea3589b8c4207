// The preference store's write and read costs, next to LMDB doing the same work.
//
// Same durability on both sides: what a commit guarantees once it returns is that a killed
// process loses nothing, while a power loss or kernel crash may lose the last commits.
//   store  SQLite WAL, synchronous=NORMAL: commit = write() of the log frames, no fsync
//   LMDB   MDB_NOSYNC (which also skips the meta-page sync): commit = pwrite() of the pages
//          and the meta page, no fsync
// For scale, the "Synced" pair survives power loss too (fsync at every commit): SQLite WAL
// with synchronous=FULL (the store's own schema and statement) and LMDB with default flags.
//
// Files go to $BRAWN_BENCH_DIR, else the system temporary directory; use a real disk, not a
// tmpfs, for the synced figures to mean anything.

#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/BenchFolder.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/prefs/ProtectedPreferences.h"

using namespace Platform;
namespace fs = std::filesystem;

namespace {

/// The six values the stat store saves: its int and bool stats.
const char* const kIntKeys[] = {"CurrencyAmount", "PlayerLevel", "LeaderboardLeagueTypeIndex",
                                "LeaderboardPosition"};
const char* const kBoolKeys[] = {"FirstLevelCompleted", "Vibration"};

struct StoreFixture {
    fs::path dir;
    std::unique_ptr<PreferenceStore> store;
    explicit StoreFixture(const std::string& name)
        : dir(Bench::Folder(name)), store(PreferenceStore::Open(dir / "prefs.db")) {
        for (int i = 0; i < 40; ++i) store->SetInt("gm.key" + std::to_string(i), i);  // a realistic table
    }
    ~StoreFixture() {
        store.reset();
        fs::remove_all(dir);
    }
};

void BM_StoreSetIntAutocommit(benchmark::State& state) {
    StoreFixture f("set");
    int value = 0;
    for (auto _ : state) f.store->SetInt("CurrencyAmount", ++value);
}
BENCHMARK(BM_StoreSetIntAutocommit)->UseRealTime();

void BM_StoreBatchOfSix(benchmark::State& state) {
    StoreFixture f("batch");
    int value = 0;
    for (auto _ : state) {
        PreferenceStore::Batch batch(*f.store);
        ++value;
        for (const char* key : kIntKeys) f.store->SetInt(key, value);
        for (const char* key : kBoolKeys) f.store->SetBool(key, value & 1);
    }
}
BENCHMARK(BM_StoreBatchOfSix)->UseRealTime();

void BM_ProtectedBatchOfSix(benchmark::State& state) {
    StoreFixture f("protected");
    ProtectedPreferences prefs(*f.store, std::string(32, 's'));
    int value = 0;
    for (auto _ : state) {
        PreferenceStore::Batch batch(*f.store);  // six values and their checks, one commit
        ++value;
        for (const char* key : kIntKeys) prefs.SetInt(key, value);
        for (const char* key : kBoolKeys) prefs.SetBool(key, value & 1);
    }
}
BENCHMARK(BM_ProtectedBatchOfSix)->UseRealTime();

void BM_StoreGetIntCached(benchmark::State& state) {
    StoreFixture f("get");
    f.store->SetInt("CurrencyAmount", 7);
    for (auto _ : state) benchmark::DoNotOptimize(f.store->GetInt("CurrencyAmount"));
}
BENCHMARK(BM_StoreGetIntCached);

void BM_ProtectedGetInt(benchmark::State& state) {
    StoreFixture f("protected-get");
    ProtectedPreferences prefs(*f.store, std::string(32, 's'));
    prefs.SetInt("CurrencyAmount", 7);
    for (auto _ : state) benchmark::DoNotOptimize(prefs.GetInt("CurrencyAmount"));
}
BENCHMARK(BM_ProtectedGetInt);

// ---- LMDB ----

struct LmdbFixture {
    fs::path dir;
    MDB_env* env = nullptr;
    MDB_dbi dbi = 0;
    LmdbFixture(const std::string& name, unsigned flags) : dir(Bench::Folder(name)) {
        mdb_env_create(&env);
        mdb_env_set_mapsize(env, size_t(64) << 20);
        if (mdb_env_open(env, dir.c_str(), flags, 0600) != 0) std::abort();
        MDB_txn* txn = nullptr;
        mdb_txn_begin(env, nullptr, 0, &txn);
        mdb_dbi_open(txn, nullptr, 0, &dbi);
        for (int i = 0; i < 40; ++i) Put(txn, "gm.key" + std::to_string(i), 1, i);
        mdb_txn_commit(txn);
    }
    ~LmdbFixture() {
        mdb_env_close(env);
        fs::remove_all(dir);
    }
    /// A value as the store keeps it: a type byte and the number.
    void Put(MDB_txn* txn, const std::string& key, char type, int64_t number) {
        char bytes[9];
        bytes[0] = type;
        std::memcpy(bytes + 1, &number, sizeof number);
        MDB_val k{key.size(), const_cast<char*>(key.data())};
        MDB_val v{sizeof bytes, bytes};
        if (mdb_put(txn, dbi, &k, &v, 0) != 0) std::abort();
    }
    void CommitSix(int value) {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(env, nullptr, 0, &txn);
        for (const char* key : kIntKeys) Put(txn, key, 1, value);
        for (const char* key : kBoolKeys) Put(txn, key, 4, value & 1);
        if (mdb_txn_commit(txn) != 0) std::abort();
    }
};

void BM_LmdbPutNoSync(benchmark::State& state) {
    LmdbFixture f("lmdb-put", MDB_NOSYNC | MDB_NOMETASYNC);
    int value = 0;
    for (auto _ : state) {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(f.env, nullptr, 0, &txn);
        f.Put(txn, "CurrencyAmount", 1, ++value);
        if (mdb_txn_commit(txn) != 0) std::abort();
    }
}
BENCHMARK(BM_LmdbPutNoSync)->UseRealTime();

void BM_LmdbBatchOfSixNoSync(benchmark::State& state) {
    LmdbFixture f("lmdb-batch", MDB_NOSYNC | MDB_NOMETASYNC);
    int value = 0;
    for (auto _ : state) f.CommitSix(++value);
}
BENCHMARK(BM_LmdbBatchOfSixNoSync)->UseRealTime();

void BM_LmdbGet(benchmark::State& state) {
    LmdbFixture f("lmdb-get", MDB_NOSYNC | MDB_NOMETASYNC);
    f.CommitSix(7);
    const std::string key = "CurrencyAmount";
    for (auto _ : state) {
        MDB_txn* txn = nullptr;
        mdb_txn_begin(f.env, nullptr, MDB_RDONLY, &txn);
        MDB_val k{key.size(), const_cast<char*>(key.data())}, v{};
        mdb_get(txn, f.dbi, &k, &v);
        int64_t number = 0;
        std::memcpy(&number, static_cast<char*>(v.mv_data) + 1, sizeof number);
        benchmark::DoNotOptimize(number);
        mdb_txn_abort(txn);
    }
}
BENCHMARK(BM_LmdbGet);

// ---- Fully synced, for scale ----

void BM_LmdbBatchOfSixSynced(benchmark::State& state) {
    LmdbFixture f("lmdb-synced", 0);
    int value = 0;
    for (auto _ : state) f.CommitSix(++value);
}
BENCHMARK(BM_LmdbBatchOfSixSynced)->UseRealTime();

void BM_SqliteBatchOfSixSynced(benchmark::State& state) {
    const fs::path dir = Bench::Folder("sqlite-synced");
    sqlite3* db = nullptr;
    sqlite3_open((dir / "prefs.db").c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                 "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value, tag BLOB) "
                 "WITHOUT ROWID",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *upsert = nullptr, *begin = nullptr, *commit = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO prefs (key, type, value, tag) VALUES (?1, ?2, ?3, NULL)",
                       -1, &upsert, nullptr);
    sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
    sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
    auto run = [](sqlite3_stmt* s) {
        if (sqlite3_step(s) != SQLITE_DONE) std::abort();
        sqlite3_reset(s);
    };
    auto put = [&](const char* key, int type, int64_t value) {
        sqlite3_bind_text(upsert, 1, key, -1, SQLITE_STATIC);
        sqlite3_bind_int(upsert, 2, type);
        sqlite3_bind_int64(upsert, 3, value);
        run(upsert);
    };
    int value = 0;
    for (auto _ : state) {
        run(begin);
        ++value;
        for (const char* key : kIntKeys) put(key, 1, value);
        for (const char* key : kBoolKeys) put(key, 4, value & 1);
        run(commit);
    }
    sqlite3_finalize(upsert);
    sqlite3_finalize(begin);
    sqlite3_finalize(commit);
    sqlite3_close(db);
    fs::remove_all(dir);
}
BENCHMARK(BM_SqliteBatchOfSixSynced)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
