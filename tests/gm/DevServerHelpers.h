#pragma once
// The local GM development server for the client's end-to-end, fault and kill tests: started
// in-process over a data folder, its settings file written by the test, and its database read
// back with plain SQL.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/SqliteRows.h"
#include "tools/gm-devserver/Server.h"

namespace DevServer {

namespace fs = std::filesystem;
using TestSupport::Query;
using TestSupport::Rows;

inline constexpr const char* kSettings = R"({
    "gameSettings": {"trackProgress": true, "legacyMarketingEnabled": false, "liveTuneEnabled": false},
    "settings": {"idfaAuthenticationOnInitialize": false},
    "abTest": {"abTestId": 9, "groupCount": 1}})";

inline void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

/// Options for a server on 127.0.0.1 that accepts game 77 with the tests' secret key.
inline GmDevServer::ServerOptions Options(const fs::path& dir, bool https, int port = 0) {
    GmDevServer::ServerOptions options;
    options.port = port;
    options.https = https;
    options.dataDir = dir / "data";
    options.settingsFile = dir / "settings.json";
    if (!fs::exists(options.settingsFile)) WriteText(options.settingsFile, kSettings);
    options.gameId = 77;
    options.secretKey = "s3cr3t-k3y";
    options.log = [](std::string_view) {};
    return options;
}

inline std::unique_ptr<GmDevServer::Server> Start(GmDevServer::ServerOptions options) {
    auto started = GmDevServer::Server::Start(std::move(options));
    EXPECT_TRUE(started.Ok()) << started.ErrorMessage();
    return started.Ok() ? std::move(*started) : nullptr;
}

/// The first value of the first row as a number (0 when there is none).
inline long long Number(const fs::path& database, const std::string& sql) {
    const Rows rows = Query(database, sql);
    if (rows.empty() || rows[0].empty() || rows[0][0] == "NULL") return 0;
    return std::stoll(rows[0][0]);
}

}  // namespace DevServer
