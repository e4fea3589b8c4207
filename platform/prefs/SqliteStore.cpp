// The SQLite implementation of PreferenceStore (and its memory-only twin).
//
// One table, one row per key: (key TEXT, type INTEGER, value, tag BLOB). The value column has
// no declared type, so SQLite keeps each value exactly as bound:
//   Int, Long, Bool  INTEGER
//   Float            INTEGER holding the float's 32 bits; a REAL would lose NaN (SQLite stores
//                    it as NULL) and the sign of -0.0 (stored as the integer 0)
//   String           BLOB, so any bytes (NUL, invalid UTF-8) come back unchanged; a TEXT value
//                    written by hand with the sqlite3 shell is accepted too
// Every statement is prepared once with parameters; no key or value ever becomes SQL text.
//
// Start-up: the file is opened, checked (quick_check, application id, schema version, exact
// schema) and read into memory. A file that fails any of these is closed, moved aside with
// its -wal/-shm/-journal companions, and a fresh store is made in its place. Only failures
// that say nothing about the file (busy, out of memory, disk full, read-only) leave it alone;
// the session then runs on a memory-only store. A file this process may not write (a
// read-only folder or file) is only read: the session starts from its values and keeps
// what changes in memory.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cassert>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "platform/core/Console.h"
#include "platform/prefs/PreferenceStore.h"

namespace Platform {

namespace fs = std::filesystem;

namespace {

constexpr int32_t kApplicationId = 0x42726e50;  // "BrnP"
constexpr int kSchemaVersion = 1;
constexpr const char* kCreateTable =
    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value, tag BLOB) "
    "WITHOUT ROWID";
constexpr int kBusyTimeoutMs = 1000;

std::string_view TypeName(PrefType type) {
    switch (type) {
        case PrefType::Int:
            return "int";
        case PrefType::Float:
            return "float";
        case PrefType::Long:
            return "long";
        case PrefType::Bool:
            return "bool";
        case PrefType::String:
            return "string";
    }
    return "unknown";
}

/// A key as it may appear in a log line: control bytes escaped, long keys cut.
std::string Printable(std::string_view key) {
    constexpr size_t kMax = 80;
    std::string out;
    for (size_t i = 0; i < key.size() && i < kMax; ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (c < 0x20 || c == 0x7f) {
            static const char* hex = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (key.size() > kMax) out += "...";
    return out;
}

/// Keys are bound as TEXT with their length, so any bytes (NUL included) are kept.
void BindKey(sqlite3_stmt* s, std::string_view key) {
    sqlite3_bind_text64(s, 1, key.data() ? key.data() : "", key.size(), SQLITE_STATIC, SQLITE_UTF8);
}

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

/// Why a connection attempt failed: the file itself (move it aside) or something else.
enum class OpenFailure { None, BadFile, Unavailable };

/// Failures that say nothing about the file's contents.
bool IsTransient(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_INTERRUPT:
            return true;
        default:
            return false;
    }
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

/// Moves `file` and its SQLite companions to "<file>.corrupt-<unix time>[-n]"; returns the new
/// name of the main file, or an empty path (and `error`) when it could not be moved.
fs::path MoveAside(const fs::path& file, std::string& error) {
    const std::string base = file.string() + ".corrupt-" + std::to_string(std::time(nullptr));
    fs::path aside = base;
    for (int n = 2; Exists(aside) || Exists(aside.string() + "-wal"); ++n)
        aside = base + "-" + std::to_string(n);
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (ec) {
        error = ec.message();
        return {};
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const fs::path companion = file.string() + suffix;
        if (Exists(companion)) fs::rename(companion, aside.string() + suffix, ec);
    }
    return aside;
}

/// "file:<path>?immutable=1", the path percent-encoded.
std::string ImmutableUri(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri += ch;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?immutable=1";
}

/// The saved game and device identifiers are the player's alone: the store file is made (or
/// put back to) mode 0600 before SQLite opens it, and SQLite gives its -wal and -shm files the
/// main file's mode. Companions left by an older version are put back too.
void KeepPrivate(const fs::path& file) {
    if (!Exists(file)) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) ::close(fd);
        return;  // on failure SQLite reports why it cannot make the file either
    }
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const fs::path f = file.string() + suffix;
        if (Exists(f)) ::chmod(f.c_str(), 0600);
    }
}

/// Whether the file (or, when missing, its folder) may be written by this process.
bool Writable(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // With the effective identity, the one the file system checks when writing.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) return false;
    return !Exists(file) || ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
}

class SqliteStore final : public PreferenceStore {
public:
    explicit SqliteStore(fs::path file) : _file(std::move(file)) {}
    ~SqliteStore() override;

    /// Opens, checks and loads the file; on failure the connection is closed again.
    OpenFailure Connect(std::string& reason);
    /// Checks and loads a file that may not be written (a read-only folder or file), then
    /// closes it: the store runs in memory with the saved values, and never touches the file.
    OpenFailure LoadReadOnly(std::string& reason);

    bool HasKey(std::string_view key) const override { return _entries.find(key) != _entries.end(); }
    std::optional<PrefType> TypeOf(std::string_view key) const override;

    int GetInt(std::string_view key, int fallback) const override;
    float GetFloat(std::string_view key, float fallback) const override;
    int64_t GetLong(std::string_view key, int64_t fallback) const override;
    bool GetBool(std::string_view key, bool fallback) const override;
    std::string GetString(std::string_view key, std::string_view fallback) const override;

    void SetInt(std::string_view key, int value) override { Write(key, PrefType::Int, value, {}); }
    void SetFloat(std::string_view key, float value) override {
        Write(key, PrefType::Float, std::bit_cast<uint32_t>(value), {});
    }
    void SetLong(std::string_view key, int64_t value) override { Write(key, PrefType::Long, value, {}); }
    void SetBool(std::string_view key, bool value) override { Write(key, PrefType::Bool, value ? 1 : 0, {}); }
    void SetString(std::string_view key, std::string_view value) override {
        Write(key, PrefType::String, 0, value);
    }

    void DeleteKey(std::string_view key) override;
    void DeleteAll() override;
    std::vector<std::string> Keys() const override;
    const fs::path& File() const override { return _file; }

protected:
    void BeginBatch() override { ++_batchDepth; }
    void EndBatch() override;
    std::string TagOf(std::string_view key) const override;
    void SetTag(std::string_view key, std::string_view tag) override;

private:
    struct Entry {
        PrefType type = PrefType::Int;
        int64_t number = 0;  // Int, Long, Bool; Float as its 32 bits
        std::string text;    // String
        std::string tag;
    };

    // The steps of Connect; each closes the connection when it fails.
    OpenFailure OpenConnection(int flags, std::string& reason);
    OpenFailure CheckIntegrity(std::string& reason);
    /// The application id, version and exact schema of a non-empty file; `objects` counts
    /// what the schema holds (0: a new file).
    OpenFailure CheckSchema(int64_t& objects, std::string& reason);
    OpenFailure UseWriteAheadLog(std::string& reason);
    OpenFailure CreateSchema(std::string& reason);
    OpenFailure PrepareStatements(std::string& reason);
    OpenFailure LoadRows(std::string& reason);

    OpenFailure Fail(int rc, std::string& reason, std::string_view what);
    bool Exec(const char* sql);
    bool Prepare(Statement& out, const char* sql);
    void Disconnect();

    const Entry* Lookup(std::string_view key, PrefType wanted) const;
    void Write(std::string_view key, PrefType type, int64_t number, std::string_view text);
    /// Runs a prepared write (in the open batch's transaction, if any); logs a failure.
    bool Run(sqlite3_stmt* statement, std::string_view action, std::string_view key);
    void Warn(std::string_view what) const;

    std::map<std::string, Entry, std::less<>> _entries;
    fs::path _file;
    sqlite3* _db = nullptr;
    Statement _upsert, _setTag, _delete, _deleteAll, _begin, _commit, _rollback;
    int _batchDepth = 0;
    bool _inTransaction = false;
    bool _batchFailed = false;
};

SqliteStore::~SqliteStore() {
    if (_batchDepth > 0) {
        _batchDepth = 1;
        EndBatch();
    }
    Disconnect();
}

void SqliteStore::Warn(std::string_view what) const {
    std::string line = "Preference store ";
    line += _file.empty() ? std::string("(memory)") : _file.string();
    line += ": ";
    line += what;
    Console::Warning(line);
}

OpenFailure SqliteStore::Fail(int rc, std::string& reason, std::string_view what) {
    reason = std::string(what) + ": " + (_db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc));
    const bool fileExists = Exists(_file);
    Disconnect();
    return IsTransient(rc) || !fileExists ? OpenFailure::Unavailable : OpenFailure::BadFile;
}

bool SqliteStore::Exec(const char* sql) {
    return sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteStore::Prepare(Statement& out, const char* sql) {
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    out.reset(s);
    return rc == SQLITE_OK;
}

void SqliteStore::Disconnect() {
    _upsert.reset();
    _setTag.reset();
    _delete.reset();
    _deleteAll.reset();
    _begin.reset();
    _commit.reset();
    _rollback.reset();
    if (_db) sqlite3_close_v2(_db);
    _db = nullptr;
}

/// Whether a non-empty file starts like an SQLite database. Checked before SQLite sees the
/// file, because SQLite takes a short garbage file for an empty database and then treats any
/// -wal/-shm beside it as its own (and deletes them on close). An empty file is fine: in WAL
/// mode the whole store may still be in the -wal.
bool LooksLikeSqlite(const fs::path& file, std::string& reason) {
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return true;  // let SQLite report what is wrong
    char header[100];
    const size_t got = std::fread(header, 1, sizeof header, in);
    const bool readError = std::ferror(in) != 0;
    std::fclose(in);
    if (got == 0 || readError) return true;
    static constexpr char kMagic[] = "SQLite format 3";  // with its NUL: 16 bytes
    if (got < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        reason = "not an SQLite database (unrecognised header)";
        return false;
    }
    return true;
}

OpenFailure SqliteStore::Connect(std::string& reason) {
    _entries.clear();
    KeepPrivate(_file);
    if (!LooksLikeSqlite(_file, reason)) return OpenFailure::BadFile;
    int64_t objects = 0;
    OpenFailure f = OpenConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, reason);
    if (f == OpenFailure::None) f = CheckIntegrity(reason);
    // Everything up to the end of CheckSchema only reads the file: a refused file leaves as it came.
    if (f == OpenFailure::None) f = CheckSchema(objects, reason);
    if (f == OpenFailure::None) f = UseWriteAheadLog(reason);
    if (f == OpenFailure::None && objects == 0) f = CreateSchema(reason);
    if (f == OpenFailure::None) f = PrepareStatements(reason);
    if (f == OpenFailure::None) f = LoadRows(reason);
    return f;
}

OpenFailure SqliteStore::LoadReadOnly(std::string& reason) {
    _entries.clear();
    if (!LooksLikeSqlite(_file, reason)) return OpenFailure::BadFile;
    auto load = [&](int flags) {
        int64_t objects = 0;
        OpenFailure f = OpenConnection(flags, reason);
        if (f == OpenFailure::None) f = CheckIntegrity(reason);
        if (f == OpenFailure::None) f = CheckSchema(objects, reason);
        if (f == OpenFailure::None && objects > 0) f = LoadRows(reason);
        Disconnect();
        return f;
    };
    OpenFailure f = load(SQLITE_OPEN_READONLY);
    // Reading a WAL file needs its -shm, which a read-only folder cannot hold when the last
    // session closed cleanly (and so removed it). Such a file is complete on its own: read it
    // as immutable, without the shared-memory index. Commits still in a -wal are then unseen.
    if (f != OpenFailure::None) {
        _entries.clear();
        f = load(SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
        if (f == OpenFailure::None && Exists(_file.string() + "-wal"))
            Warn("the last changes, still in " + _file.string() +
                 "-wal, cannot be read in a read-only folder");
    }
    if (f != OpenFailure::None) _entries.clear();
    return f;
}

OpenFailure SqliteStore::OpenConnection(int flags, std::string& reason) {
    // An absolute name can never be taken for a "file:" URI.
    std::error_code ec;
    const fs::path absolute = fs::absolute(_file, ec);
    std::string name = (ec ? _file : absolute).string();
    if (flags & SQLITE_OPEN_URI) name = ImmutableUri(name);
    const int rc = sqlite3_open_v2(name.c_str(), &_db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return Fail(rc, reason, "cannot open");
    sqlite3_extended_result_codes(_db, 1);
    sqlite3_busy_timeout(_db, kBusyTimeoutMs);
    return OpenFailure::None;
}

OpenFailure SqliteStore::CheckIntegrity(std::string& reason) {
    // Damage anywhere in the file (header, b-tree pages, truncation) shows up here, not later
    // in the middle of a write.
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(_db, "PRAGMA quick_check", -1, &raw, nullptr);
    Statement check(raw);
    if (rc == SQLITE_OK) rc = sqlite3_step(check.get());
    if (rc != SQLITE_ROW) return Fail(rc, reason, "cannot check the file");
    std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
    for (char& c : verdict)
        if (c == '\n') c = ' ';
    if (verdict.size() > 200) verdict = verdict.substr(0, 200) + "...";
    check.reset();
    if (verdict != "ok") {
        Disconnect();
        reason = "integrity check failed: " + verdict;
        return OpenFailure::BadFile;
    }
    return OpenFailure::None;
}

OpenFailure SqliteStore::CheckSchema(int64_t& objects, std::string& reason) {
    auto readInt = [&](const char* sql, int64_t& out) {
        sqlite3_stmt* s = nullptr;
        int r = sqlite3_prepare_v2(_db, sql, -1, &s, nullptr);
        Statement st(s);
        if (r == SQLITE_OK) r = sqlite3_step(st.get());
        if (r != SQLITE_ROW) return r == SQLITE_OK ? SQLITE_ERROR : r;
        out = sqlite3_column_int64(st.get(), 0);
        return SQLITE_OK;
    };
    int64_t applicationId = 0, version = 0;
    int rc = SQLITE_OK;
    if ((rc = readInt("PRAGMA application_id", applicationId)) != SQLITE_OK ||
        (rc = readInt("PRAGMA user_version", version)) != SQLITE_OK ||
        (rc = readInt("SELECT count(*) FROM sqlite_schema", objects)) != SQLITE_OK)
        return Fail(rc, reason, "cannot read the schema");
    if (objects == 0) return OpenFailure::None;  // new (or empty): the schema is made later
    if (applicationId != kApplicationId) {
        Disconnect();
        reason = "not a preference store (another kind of SQLite file)";
        return OpenFailure::BadFile;
    }
    if (version != kSchemaVersion) {
        Disconnect();
        reason = "unknown store version " + std::to_string(version);
        return OpenFailure::BadFile;
    }
    // Exactly our one table, as we made it: no other tables, triggers or views.
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(
        _db, "SELECT count(*) FROM sqlite_schema WHERE type='table' AND name='prefs' AND sql=?1", -1, &s,
        nullptr);
    Statement st(s);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(st.get(), 1, kCreateTable, -1, SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(st.get());
    if (rc != SQLITE_ROW) return Fail(rc, reason, "cannot read the schema");
    if (sqlite3_column_int64(st.get(), 0) != 1 || objects != 1) {
        Disconnect();
        reason = "unexpected schema";
        return OpenFailure::BadFile;
    }
    return OpenFailure::None;
}

OpenFailure SqliteStore::UseWriteAheadLog(std::string& reason) {
    // WAL: a commit appends its pages to the -wal file and the main file is only rewritten at
    // checkpoints, so readers never see half a transaction and a torn tail of the log (frames
    // without a valid commit record and checksum) is discarded when the file is next opened.
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(_db, "PRAGMA journal_mode=WAL", -1, &raw, nullptr);
    Statement mode(raw);
    if (rc == SQLITE_OK) rc = sqlite3_step(mode.get());
    if (rc != SQLITE_ROW) return Fail(rc, reason, "cannot switch to WAL journaling");
    const std::string journal = reinterpret_cast<const char*>(sqlite3_column_text(mode.get(), 0));
    mode.reset();
    if (journal != "wal") Warn("cannot use WAL journaling (mode is " + journal + "); continuing without it");

    // synchronous=NORMAL in WAL mode skips the fsync at each commit (the WAL is synced only at
    // checkpoints). That survives a killed process: once write() has returned, the committed
    // frames are in the kernel's page cache, which outlives the process, and the next open
    // replays them. What it does not survive is a power loss or kernel crash before the next
    // checkpoint: the last commits may then be lost, but the file stays consistent, because
    // WAL frames are checksummed and only complete transactions are replayed.
    if (!Exec("PRAGMA synchronous=NORMAL")) return Fail(sqlite3_errcode(_db), reason, "cannot configure");
    return OpenFailure::None;
}

OpenFailure SqliteStore::CreateSchema(std::string& reason) {
    // One transaction, so a kill leaves either an empty file or a complete store.
    const std::string create = std::string("BEGIN IMMEDIATE; ") + kCreateTable +
                               "; PRAGMA application_id=" + std::to_string(kApplicationId) +
                               "; PRAGMA user_version=" + std::to_string(kSchemaVersion) + "; COMMIT;";
    if (!Exec(create.c_str())) {
        const int err = sqlite3_errcode(_db);
        Exec("ROLLBACK");
        return Fail(err, reason, "cannot create the store");
    }
    return OpenFailure::None;
}

OpenFailure SqliteStore::PrepareStatements(std::string& reason) {
    if (!Prepare(_upsert, "INSERT OR REPLACE INTO prefs (key, type, value, tag) VALUES (?1, ?2, ?3, NULL)") ||
        !Prepare(_setTag, "UPDATE prefs SET tag = ?2 WHERE key = ?1") ||
        !Prepare(_delete, "DELETE FROM prefs WHERE key = ?1") || !Prepare(_deleteAll, "DELETE FROM prefs") ||
        !Prepare(_begin, "BEGIN IMMEDIATE") || !Prepare(_commit, "COMMIT") || !Prepare(_rollback, "ROLLBACK"))
        return Fail(sqlite3_errcode(_db), reason, "cannot prepare statements");
    return OpenFailure::None;
}

OpenFailure SqliteStore::LoadRows(std::string& reason) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(_db, "SELECT key, type, value, tag FROM prefs", -1, &raw, nullptr);
    Statement rows(raw);
    if (rc != SQLITE_OK) return Fail(rc, reason, "cannot read the values");
    while ((rc = sqlite3_step(rows.get())) == SQLITE_ROW) {
        sqlite3_stmt* r = rows.get();
        const auto* keyData = reinterpret_cast<const char*>(sqlite3_column_blob(r, 0));
        std::string key(keyData ? keyData : "", static_cast<size_t>(sqlite3_column_bytes(r, 0)));
        auto skip = [&](const std::string& why) {
            Warn("skipped key '" + Printable(key) + "' (" + why + ")");
        };
        if (sqlite3_column_type(r, 0) != SQLITE_TEXT) {
            skip("key is not text");
            continue;
        }
        const int64_t tag = sqlite3_column_int64(r, 1);
        if (sqlite3_column_type(r, 1) != SQLITE_INTEGER || tag < 1 || tag > 5) {
            skip("unknown type tag");
            continue;
        }
        Entry entry;
        entry.type = static_cast<PrefType>(tag);
        const int storage = sqlite3_column_type(r, 2);
        const int64_t number = sqlite3_column_int64(r, 2);
        bool good = storage == SQLITE_INTEGER;
        switch (entry.type) {
            case PrefType::Int:
                good = good && number >= INT_MIN && number <= INT_MAX;
                break;
            case PrefType::Long:
                break;
            case PrefType::Bool:
                good = good && (number == 0 || number == 1);
                break;
            case PrefType::Float:
                good = good && number >= 0 && number <= UINT32_MAX;
                break;
            case PrefType::String: {
                good = storage == SQLITE_BLOB || storage == SQLITE_TEXT;
                const auto* data = static_cast<const char*>(sqlite3_column_blob(r, 2));
                if (good && data) entry.text.assign(data, static_cast<size_t>(sqlite3_column_bytes(r, 2)));
                break;
            }
        }
        if (!good) {
            skip("value does not decode as " + std::string(TypeName(entry.type)));
            continue;
        }
        entry.number = entry.type == PrefType::String ? 0 : number;
        if (sqlite3_column_type(r, 3) == SQLITE_BLOB) {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(r, 3));
            entry.tag.assign(data, static_cast<size_t>(sqlite3_column_bytes(r, 3)));
        }
        _entries.insert_or_assign(std::move(key), std::move(entry));
    }
    if (rc != SQLITE_DONE) {
        _entries.clear();
        return Fail(rc, reason, "cannot read the values");
    }
    return OpenFailure::None;
}

const SqliteStore::Entry* SqliteStore::Lookup(std::string_view key, PrefType wanted) const {
    const auto it = _entries.find(key);
    if (it == _entries.end()) return nullptr;
    if (it->second.type != wanted) {
        Warn("key '" + Printable(key) + "' holds a " + std::string(TypeName(it->second.type)) + ", read as " +
             std::string(TypeName(wanted)) + "; returning the fallback");
        return nullptr;
    }
    return &it->second;
}

std::optional<PrefType> SqliteStore::TypeOf(std::string_view key) const {
    const auto it = _entries.find(key);
    if (it == _entries.end()) return std::nullopt;
    return it->second.type;
}

int SqliteStore::GetInt(std::string_view key, int fallback) const {
    const Entry* e = Lookup(key, PrefType::Int);
    return e ? static_cast<int>(e->number) : fallback;
}

float SqliteStore::GetFloat(std::string_view key, float fallback) const {
    const Entry* e = Lookup(key, PrefType::Float);
    return e ? std::bit_cast<float>(static_cast<uint32_t>(e->number)) : fallback;
}

int64_t SqliteStore::GetLong(std::string_view key, int64_t fallback) const {
    const Entry* e = Lookup(key, PrefType::Long);
    return e ? e->number : fallback;
}

bool SqliteStore::GetBool(std::string_view key, bool fallback) const {
    const Entry* e = Lookup(key, PrefType::Bool);
    return e ? e->number != 0 : fallback;
}

std::string SqliteStore::GetString(std::string_view key, std::string_view fallback) const {
    const Entry* e = Lookup(key, PrefType::String);
    return e ? e->text : std::string(fallback);
}

std::string SqliteStore::TagOf(std::string_view key) const {
    const auto it = _entries.find(key);
    return it == _entries.end() ? std::string() : it->second.tag;
}

std::vector<std::string> SqliteStore::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(_entries.size());
    for (const auto& [key, entry] : _entries) keys.push_back(key);
    return keys;
}

bool SqliteStore::Run(sqlite3_stmt* statement, std::string_view action, std::string_view key) {
    if (_batchDepth > 0) {
        // After a failure the transaction may already be rolled back; writing on would commit
        // the rest of the batch piecemeal, so the batch stays in memory only.
        if (_batchFailed) {
            sqlite3_clear_bindings(statement);
            return false;
        }
        if (!_inTransaction) {
            const int rc = sqlite3_step(_begin.get());
            sqlite3_reset(_begin.get());
            if (rc != SQLITE_DONE) {
                _batchFailed = true;
                sqlite3_clear_bindings(statement);
                Warn(std::string("cannot start a transaction: ") + sqlite3_errmsg(_db));
                return false;
            }
            _inTransaction = true;
        }
    }
    const int rc = sqlite3_step(statement);
    std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(_db);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc == SQLITE_DONE) return true;
    if (_batchDepth > 0) _batchFailed = true;
    std::string what = "could not " + std::string(action);
    if (!key.empty()) what += " '" + Printable(key) + "'";
    Warn(what + " (" + error + "); the change is kept for this session only");
    return false;
}

void SqliteStore::Write(std::string_view key, PrefType type, int64_t number, std::string_view text) {
    auto it = _entries.find(key);
    if (it == _entries.end()) it = _entries.emplace(std::string(key), Entry{}).first;
    Entry& e = it->second;
    e.type = type;
    e.number = number;
    e.text.assign(text);
    e.tag.clear();
    if (!_db) return;
    sqlite3_stmt* s = _upsert.get();
    BindKey(s, key);
    sqlite3_bind_int(s, 2, static_cast<int>(type));
    if (type == PrefType::String)
        sqlite3_bind_blob64(s, 3, text.data() ? text.data() : "", text.size(), SQLITE_STATIC);
    else
        sqlite3_bind_int64(s, 3, number);
    Run(s, "save", key);
}

void SqliteStore::SetTag(std::string_view key, std::string_view tag) {
    const auto it = _entries.find(key);
    if (it == _entries.end()) return;
    it->second.tag.assign(tag);
    if (!_db) return;
    sqlite3_stmt* s = _setTag.get();
    BindKey(s, key);
    sqlite3_bind_blob64(s, 2, tag.data() ? tag.data() : "", tag.size(), SQLITE_STATIC);
    Run(s, "save the check of", key);
}

void SqliteStore::DeleteKey(std::string_view key) {
    const auto it = _entries.find(key);
    if (it != _entries.end()) _entries.erase(it);
    if (!_db) return;
    // Also runs for keys not in memory: it removes a row that was skipped as undecodable.
    sqlite3_stmt* s = _delete.get();
    BindKey(s, key);
    Run(s, "delete", key);
}

void SqliteStore::DeleteAll() {
    _entries.clear();
    if (_db) Run(_deleteAll.get(), "delete all values", {});
}

void SqliteStore::EndBatch() {
    assert(_batchDepth > 0);
    if (--_batchDepth > 0) return;
    bool failed = _batchFailed;
    std::string error;
    if (_inTransaction) {
        if (!failed) {
            const int rc = sqlite3_step(_commit.get());
            sqlite3_reset(_commit.get());
            if (rc != SQLITE_DONE) {
                failed = true;
                error = sqlite3_errmsg(_db);
            }
        }
        if (!sqlite3_get_autocommit(_db)) {
            sqlite3_step(_rollback.get());
            sqlite3_reset(_rollback.get());
        }
    }
    if (failed && _inTransaction)
        Warn("a batch of changes was not saved" + (error.empty() ? std::string() : " (" + error + ")") +
             "; the changes are kept for this session only");
    _inTransaction = false;
    _batchFailed = false;
}

}  // namespace

std::unique_ptr<PreferenceStore> PreferenceStore::Open(const fs::path& file) {
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);

    auto store = std::make_unique<SqliteStore>(file);
    std::string reason;
    if (Exists(file) && !Writable(file)) {
        // Never moved aside or rewritten: the saved game is read and play goes on in memory.
        if (store->LoadReadOnly(reason) == OpenFailure::None) {
            Console::Warning("Preference store " + file.string() +
                             ": the file or its folder is read-only; the saved game was read, but progress "
                             "made from now on will not be kept");
            return store;
        }
        Console::Warning("Preference store " + file.string() + ": the file or its folder is read-only and " +
                         "the file cannot be read (" + reason +
                         "); preferences are kept in memory for this " + "session only");
        return std::make_unique<SqliteStore>(fs::path());
    }
    OpenFailure failure = store->Connect(reason);
    if (failure == OpenFailure::None) return store;

    std::string line = "Preference store " + file.string() + ": ";
    if (failure == OpenFailure::BadFile) {
        std::string moveError;
        const fs::path aside = MoveAside(file, moveError);
        if (!aside.empty()) {
            std::string retryReason;
            if (store->Connect(retryReason) == OpenFailure::None) {
                Console::Warning(line + "the file is unusable (" + reason + "); it was moved to " +
                                 aside.string() + " and a fresh store was started");
                return store;
            }
            line += "the file is unusable (" + reason + ") and was moved to " + aside.string() +
                    ", but a fresh store cannot be made there either (" + retryReason + ")";
        } else {
            line += "the file is unusable (" + reason + ") and cannot be moved aside (" + moveError + ")";
        }
    } else {
        line += reason;
    }
    Console::Warning(line + "; preferences are kept in memory for this session only");
    return std::make_unique<SqliteStore>(fs::path());
}

std::unique_ptr<PreferenceStore> PreferenceStore::OpenInMemory() {
    return std::make_unique<SqliteStore>(fs::path());
}

}  // namespace Platform
