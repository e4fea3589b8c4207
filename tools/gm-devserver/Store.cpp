/*
 * Keeps the dev server's players and accepted reports in one SQLite database behind a single
 * shared connection. Open configures the connection and creates the tables. The writing methods
 * then each run a lambda through Impl::Transaction, which holds the mutex, begins, and commits or
 * rolls back by the lambda's result. Inside the lambda the report row goes in through
 * InsertReport, and its id links the session or progress rows that belong to it. A failure at any
 * step therefore leaves neither the report nor its dependent rows behind.
 */
#include "tools/gm-devserver/Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <mutex>

#include "tools/gm-devserver/Log.h"
#include "tools/gm-devserver/Sql.h"

namespace GmDevServer {

using Platform::Error;
using Platform::Result;

namespace {

// Runs at each Open, so every statement needs IF NOT EXISTS. That also means a column added here
// does not reach a table that already exists in an older file. session_key may be NULL, and SQLite
// treats NULLs as distinct under UNIQUE, so keyless legacy sessions never collide with each other.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS players(
  player_id      INTEGER PRIMARY KEY AUTOINCREMENT,
  device_id      TEXT NOT NULL UNIQUE,
  ab_test_id     INTEGER NOT NULL DEFAULT 0,
  ab_test_group  INTEGER NOT NULL DEFAULT 0,
  platform       INTEGER,
  device_model   TEXT,
  device_os      TEXT,
  lang           TEXT,
  client_version TEXT,
  advertiser_id  TEXT,
  push_token     TEXT,
  first_seen     TEXT NOT NULL,
  last_seen      TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS reports(
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  kind        TEXT NOT NULL,
  path        TEXT NOT NULL,
  player_id   INTEGER,
  fields      TEXT NOT NULL,
  received_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS reports_by_kind ON reports(kind, player_id);
CREATE TABLE IF NOT EXISTS sessions(
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  report_id    INTEGER NOT NULL REFERENCES reports(id),
  player_id    INTEGER NOT NULL,
  session_key  TEXT UNIQUE,
  duration     INTEGER NOT NULL,
  impressions  TEXT,
  rewarded     INTEGER,
  interstitial INTEGER,
  banner       INTEGER,
  received_at  TEXT NOT NULL,
  confirmed_at TEXT);
CREATE INDEX IF NOT EXISTS sessions_by_player ON sessions(player_id);
CREATE TABLE IF NOT EXISTS progress(
  id            INTEGER PRIMARY KEY AUTOINCREMENT,
  report_id     INTEGER NOT NULL REFERENCES reports(id),
  player_id     INTEGER NOT NULL,
  step_name     TEXT NOT NULL,
  step_count    INTEGER NOT NULL,
  step_duration INTEGER NOT NULL,
  status        INTEGER NOT NULL,
  received_at   TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS progress_by_player ON progress(player_id, step_name);
)sql";

// Turns a missing number into SQL NULL instead of 0, so a report without a player can be told
// apart from one with an id.
Value Optional(const std::optional<int64_t>& value) {
    if (value) return *value;
    return nullptr;
}

}  // namespace

// The connection and the lock that guards it. Helpers here do not lock for themselves except
// Transaction, so InsertReport must be called from inside a Transaction body.
struct Store::Impl {
    // Owned by the Store, which closes it in its destructor.
    sqlite3* db = nullptr;
    // Not recursive: a Transaction body that called a public Store method would deadlock on it.
    std::mutex mutex;

    /// Runs `body` inside one transaction; rolls back when it fails.
    template <class T, class Body>
    Result<T> Transaction(Body&& body) {
        // A transaction belongs to the connection, not to a thread, so the lock is held from BEGIN
        // to COMMIT. Without it another thread's statements would land in this transaction, and
        // the last insert id and change count read by the bodies could be another thread's.
        std::lock_guard lock(mutex);
        // IMMEDIATE takes the write lock at the start. Waiting for another process then happens
        // here, before any work, rather than when a read has to turn into a write halfway through.
        if (auto begun = Execute(db, "BEGIN IMMEDIATE"); !begun) return Error{begun.ErrorMessage()};
        // Statements the body creates are local to it, so they are gone before COMMIT or ROLLBACK
        // runs.
        Result<T> result = body();
        // The body's own error is what the caller gets; the outcome of the rollback is ignored.
        if (!result) {
            (void)Execute(db, "ROLLBACK");
            return result;
        }
        // A failed COMMIT can leave the transaction open, and the next BEGIN on this connection
        // would then fail, hence the rollback here too.
        if (auto committed = Execute(db, "COMMIT"); !committed) {
            (void)Execute(db, "ROLLBACK");
            return Error{committed.ErrorMessage()};
        }
        return result;
    }

    // Adds the report row and gives its id. The caller passes `now` so that the report and the
    // rows written with it carry the same time.
    Result<int64_t> InsertReport(const Report& report, const std::string& now) {
        Statement insert(
            db, "INSERT INTO reports(kind, path, player_id, fields, received_at) VALUES(?1, ?2, ?3, ?4, ?5)");
        // The path is derived from the kind: "payment" is stored with the path "/payment".
        if (auto done = insert.Run(
                {report.kind, "/" + report.kind, Optional(report.playerId), report.fieldsJson, now});
            !done)
            return Error{done.ErrorMessage()};
        // This value is per connection and changes with the next insert into any rowid table, so
        // it is read straight after the insert.
        return sqlite3_last_insert_rowid(db);
    }
};

// Takes ownership of `db`, which may be null when opening failed.
Store::Store(sqlite3* db) : _impl(std::make_unique<Impl>()) { _impl->db = db; }

// Closing a null handle does nothing in SQLite, so this also holds for a store made after a failed
// open.
Store::~Store() { sqlite3_close(_impl->db); }

Result<std::unique_ptr<Store>> Store::Open(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    // FULLMUTEX makes SQLite serialize single calls on the connection; keeping several calls
    // together as one unit is still the job of Impl's mutex.
    const int rc = sqlite3_open_v2(
        file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Made before `rc` is checked, because SQLite usually hands back a handle even when opening
    // fails and it has to be closed. The error text below is built while the store, and so the
    // handle, is still alive.
    std::unique_ptr<Store> store(new Store(db));
    if (rc != SQLITE_OK) return Error{"cannot open " + file.string() + ": " + sqlite3_errmsg(db)};
    sqlite3_busy_timeout(db, 5000);
    // The order matters: the settings come before the schema. foreign_keys is off by default and
    // belongs to the connection, not the file, so it has to be set on each open for the report_id
    // references to be enforced.
    for (const char* sql :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON", kSchema}) {
        if (auto done = Execute(db, sql); !done) return Error{file.string() + ": " + done.ErrorMessage()};
    }
    return store;
}

Result<PlayerAssignment> Store::RegisterDevice(const DeviceInfo& device,
                                               const std::optional<AbTestPlan>& plan, const Report& report) {
    // Lookup, insert, group assignment and report share one transaction, so two handshakes from
    // the same new device cannot both find it missing and try to create it.
    return _impl->Transaction<PlayerAssignment>([&]() -> Result<PlayerAssignment> {
        sqlite3* db = _impl->db;
        const std::string now = UtcTimestamp();
        PlayerAssignment player;
        Statement find(db, "SELECT player_id, ab_test_id, ab_test_group FROM players WHERE device_id = ?1");
        auto found = find.Run({device.deviceId});
        if (!found) return Error{found.ErrorMessage()};
        // `*found` says whether a row came back; an unknown device is a normal result here and not
        // an error.
        if (*found) {
            player.playerId = find.Integer(0);
            player.abTestId = static_cast<int32_t>(find.Integer(1));
            player.abTestGroup = static_cast<int32_t>(find.Integer(2));
        } else {
            // ?2 is used twice, so a new player starts with first_seen equal to last_seen. The
            // remaining device columns are filled by the update below, which runs for new and
            // known players alike.
            Statement insert(db, "INSERT INTO players(device_id, first_seen, last_seen) VALUES(?1, ?2, ?2)");
            if (auto done = insert.Run({device.deviceId, now}); !done) return Error{done.ErrorMessage()};
            player.playerId = sqlite3_last_insert_rowid(db);
            player.isNew = true;
        }
        // Assigns a group only when the player is not yet in the planned test, so a later change
        // of groupCount does not move players already in it. Without a plan, or with test id 0,
        // the stored assignment stays.
        if (plan && plan->abTestId != 0 && player.abTestId != plan->abTestId) {
            player.abTestId = plan->abTestId;
            // Player 7 in a test of 3 groups gets 7 % 3 = group 1. The max keeps a groupCount of 0
            // or less from dividing by zero and puts everyone in group 0.
            player.abTestGroup = static_cast<int32_t>(player.playerId % std::max(plan->groupCount, 1));
        }
        // The other device columns take whatever this handshake says, while COALESCE keeps the
        // stored advertiser id when ?9 is NULL.
        Statement update(
            db,
            "UPDATE players SET ab_test_id = ?2, ab_test_group = ?3, platform = ?4, device_model = ?5, "
            "device_os = ?6, lang = ?7, client_version = ?8, "
            "advertiser_id = COALESCE(?9, advertiser_id), last_seen = ?10 WHERE player_id = ?1");
        // An empty id means it was not sent, so it becomes NULL to trigger the COALESCE above
        // instead of erasing the stored id.
        Value advertiser = device.advertiserId.empty() ? Value(nullptr) : Value(device.advertiserId);
        if (auto done = update.Run({player.playerId, int64_t{player.abTestId}, int64_t{player.abTestGroup},
                                    device.platform, device.deviceModel, device.deviceOs, device.lang,
                                    device.clientVersion, advertiser, now});
            !done)
            return Error{done.ErrorMessage()};
        // The caller cannot know the player id before the lookup, so the report is copied and the
        // id filled in here.
        Report stored = report;
        stored.playerId = player.playerId;
        if (auto id = _impl->InsertReport(stored, now); !id) return Error{id.ErrorMessage()};
        return player;
    });
}

Result<bool> Store::PlayerExists(int64_t playerId) {
    // Takes the same lock as the writers, so it cannot look in the middle of another thread's open
    // transaction on this connection. A single read needs no transaction of its own.
    std::lock_guard lock(_impl->mutex);
    Statement find(_impl->db, "SELECT 1 FROM players WHERE player_id = ?1");
    return find.Run({playerId});
}

Result<int64_t> Store::AddReport(const Report& report, const PlayerChange& change) {
    return _impl->Transaction<int64_t>([&]() -> Result<int64_t> {
        const std::string now = UtcTimestamp();
        auto id = _impl->InsertReport(report, now);
        // Returns early on a failed insert, and also when the report names no player: the report
        // is then stored and `change` has nothing to apply to.
        if (!id || !report.playerId) return id;
        // Runs one update on the player. An id that matches no player changes no rows and is not
        // an error, so the report is still stored.
        auto apply = [&](const char* sql, std::initializer_list<Value> values) -> Result<bool> {
            Statement update(_impl->db, sql);
            return update.Run(values);
        };
        // A present value is written as it is, even if empty; only an absent optional leaves the
        // column alone. RegisterDevice differs in that it treats empty as not sent.
        if (change.advertiserId) {
            if (auto done = apply("UPDATE players SET advertiser_id = ?2 WHERE player_id = ?1",
                                  {*report.playerId, *change.advertiserId});
                !done)
                return Error{done.ErrorMessage()};
        }
        if (change.pushToken) {
            if (auto done = apply("UPDATE players SET push_token = ?2 WHERE player_id = ?1",
                                  {*report.playerId, *change.pushToken});
                !done)
                return Error{done.ErrorMessage()};
        }
        // Both halves are needed, as a group means nothing without its test; if only one is given,
        // neither is written.
        if (change.abTestId && change.abTestGroup) {
            if (auto done =
                    apply("UPDATE players SET ab_test_id = ?2, ab_test_group = ?3 WHERE player_id = ?1",
                          {*report.playerId, int64_t{*change.abTestId}, int64_t{*change.abTestGroup}});
                !done)
                return Error{done.ErrorMessage()};
        }
        return id;
    });
}

Result<int64_t> Store::AddLegacySession(const Report& report, const LegacySession& session) {
    return _impl->Transaction<int64_t>([&]() -> Result<int64_t> {
        const std::string now = UtcTimestamp();
        auto id = _impl->InsertReport(report, now);
        if (!id) return id;
        // session_key is left out and so stays NULL. player_id is NOT NULL in this table, so a
        // report without a player fails here and its report row is rolled back too.
        Statement insert(
            _impl->db,
            "INSERT INTO sessions(report_id, player_id, duration, rewarded, interstitial, banner, "
            "received_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        if (auto done = insert.Run({*id, Optional(report.playerId), session.duration, session.rewarded,
                                    session.interstitial, session.banner, now});
            !done)
            return Error{done.ErrorMessage()};
        return id;
    });
}

Result<SessionDataOutcome> Store::AddSessionData(const Report& report,
                                                 std::span<const SessionRecord> records) {
    return _impl->Transaction<SessionDataOutcome>([&]() -> Result<SessionDataOutcome> {
        const std::string now = UtcTimestamp();
        auto id = _impl->InsertReport(report, now);
        if (!id) return Error{id.ErrorMessage()};
        SessionDataOutcome outcome;
        // Prepared once and run again for each record. The conflict clause covers only
        // session_key; another violation, such as a missing player id, still fails the whole
        // request.
        Statement insert(
            _impl->db,
            "INSERT INTO sessions(report_id, player_id, session_key, duration, impressions, received_at) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(session_key) DO NOTHING");
        for (const auto& record : records) {
            if (auto done = insert.Run(
                    {*id, Optional(report.playerId), record.key, record.duration, record.impressions, now});
                !done)
                return Error{done.ErrorMessage()};
            // An insert skipped by the conflict clause changes 0 rows, which is how a repeated key
            // is recognised. If one request holds the same new key twice, the first counts as new
            // and the second as repeated.
            if (sqlite3_changes(_impl->db) > 0)
                ++outcome.newRecords;
            else
                ++outcome.repeatedRecords;
            // Repeated keys are acknowledged as well, since their data is already stored and the
            // client can stop sending them.
            outcome.acceptedKeys.push_back(record.key);
        }
        return outcome;
    });
}

Result<ConfirmOutcome> Store::ConfirmSessionKeys(const Report& report, std::span<const std::string> keys) {
    return _impl->Transaction<ConfirmOutcome>([&]() -> Result<ConfirmOutcome> {
        const std::string now = UtcTimestamp();
        if (auto id = _impl->InsertReport(report, now); !id) return Error{id.ErrorMessage()};
        ConfirmOutcome outcome;
        // COALESCE keeps the time of the first confirmation. SQLite counts a matched row as
        // changed even when its value stays the same, so confirming a key again still lists it as
        // confirmed, and only a key with no session row counts as unknown.
        Statement update(
            _impl->db,
            "UPDATE sessions SET confirmed_at = COALESCE(confirmed_at, ?2) WHERE session_key = ?1");
        for (const auto& key : keys) {
            if (auto done = update.Run({key, now}); !done) return Error{done.ErrorMessage()};
            (sqlite3_changes(_impl->db) > 0 ? outcome.confirmed : outcome.unknown).push_back(key);
        }
        return outcome;
    });
}

Result<int64_t> Store::AddProgress(const Report& report, std::span<const ProgressStep> steps) {
    // With no steps only the report row is written. One failing step, including one for a report
    // without a player id, undoes the report and the steps before it.
    return _impl->Transaction<int64_t>([&]() -> Result<int64_t> {
        const std::string now = UtcTimestamp();
        auto id = _impl->InsertReport(report, now);
        if (!id) return id;
        Statement insert(
            _impl->db,
            "INSERT INTO progress(report_id, player_id, step_name, step_count, step_duration, status, "
            "received_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        for (const auto& step : steps) {
            if (auto done = insert.Run({*id, Optional(report.playerId), step.stepName, step.stepCount,
                                        step.stepDuration, step.status, now});
                !done)
                return Error{done.ErrorMessage()};
        }
        return id;
    });
}

}  // namespace GmDevServer
