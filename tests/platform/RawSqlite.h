#pragma once
// Edits a store file behind the store's back, as someone with the sqlite3 shell would.

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace TestSupport {

/// Runs `sql` (test-written text, several statements allowed) on the file; returns the
/// error text, empty on success.
inline std::string RawExec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "open failed";
    } else {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
            error = message ? message : "exec failed";
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
}

}  // namespace TestSupport
