#pragma once
// SQLite statements for the server's own database code (Store.cpp, Dashboard.cpp).

#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>

#include "platform/core/Result.h"

namespace GmDevServer {

using Value = std::variant<std::nullptr_t, int64_t, std::string>;

/// A prepared statement; values are always bound, never spliced into the SQL text.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : _db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &_statement, nullptr) != SQLITE_OK) _statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Binds the values to ?1, ?2, ... and runs the statement to its first row (true) or its end (false).
    Platform::Result<bool> Run(std::initializer_list<Value> values) {
        if (!_statement) return Platform::Error{Message("prepare")};
        sqlite3_reset(_statement);
        sqlite3_clear_bindings(_statement);
        int index = 1;
        for (const auto& value : values) {
            int rc = SQLITE_OK;
            if (const auto* number = std::get_if<int64_t>(&value)) {
                rc = sqlite3_bind_int64(_statement, index, *number);
            } else if (const auto* text = std::get_if<std::string>(&value)) {
                rc = sqlite3_bind_text(_statement, index, text->data(), static_cast<int>(text->size()),
                                       SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_null(_statement, index);
            }
            if (rc != SQLITE_OK) return Platform::Error{Message("bind")};
            ++index;
        }
        return Next();
    }
    /// Moves to the next row: true on a row, false at the end.
    Platform::Result<bool> Next() {
        const int rc = sqlite3_step(_statement);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        return Platform::Error{Message("step")};
    }
    int64_t Integer(int column) const { return sqlite3_column_int64(_statement, column); }
    bool IsNull(int column) const { return sqlite3_column_type(_statement, column) == SQLITE_NULL; }
    /// The column as text, bytes as stored; empty for null.
    std::string Text(int column) const {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_statement, column));
        return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(_statement, column))) : "";
    }

private:
    std::string Message(const char* what) const {
        return std::string("database ") + what + ": " + sqlite3_errmsg(_db);
    }
    sqlite3* _db;
    sqlite3_stmt* _statement = nullptr;
};

inline Platform::Result<bool> Execute(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return Platform::Error{"database: " + text};
    }
    return true;
}

}  // namespace GmDevServer
