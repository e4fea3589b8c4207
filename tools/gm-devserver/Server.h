#pragma once
// gm-devserver: a local GM tracker for development and end-to-end tests. It answers every endpoint the
// game's GM client calls (see Endpoints.h for checks and replies), keeps players and reports in SQLite
// (Store.h), hands out settings from a JSON file (Settings.h) and serves HTTPS with a certificate of its
// own (Certificate.h), or plain HTTP when asked.
//
// Besides the tracker endpoints it serves /_control, to loopback clients only: GET gives the fault
// settings as JSON, POST with a JSON object changes them (Faults.h). Requests to /_control never fail
// on purpose and need no secret key. The dashboard at "/" and its JSON under "/_api/" are served the
// same way (Dashboard.h); all three answer only requests whose Host header names this server and
// refuse changes sent from another site's page.
//
// Every body is limited to 16 MiB, counted as it arrives: past it the request gets 413 (the rest is
// read and dropped up to twice the limit, so the client reads that reply; past that the connection is
// closed unread).
//
// Each request gives one log line: method, path, status, time taken and the key fields of the request.
// The secret key is never logged or stored.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"
#include "tools/gm-devserver/Faults.h"
#include "tools/gm-devserver/Log.h"

namespace GmDevServer {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8443;  ///< 0 picks a free port (see Server::Port)
    bool https = true;
    std::filesystem::path dataDir;  ///< certificates and reports.sqlite; created (mode 0700) when missing
    std::filesystem::path settingsFile;  ///< see Settings.h
    std::vector<std::string>
        certificateHosts;  ///< names or addresses the certificate covers besides loopback
    int64_t gameId = 0;
    std::string secretKey;
    FaultSettings faults;
    LogSink log;  ///< stderr when empty
};

/// Whether `address` (as a peer address is written: "127.0.0.1", "::1", "::ffff:127.0.0.1") is loopback.
bool IsLoopbackAddress(std::string_view address);

class Server {
public:
    /// Prepares the data folder (certificates, database) and the settings, binds, and serves on background
    /// threads until Stop or destruction. Fails with a message that says what to fix.
    static Platform::Result<std::unique_ptr<Server>> Start(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Stops serving; requests in progress are finished (delays are cut short). Safe to call twice.
    void Stop();

    int Port() const;
    /// What the game's tracker address should be: "https://127.0.0.1:8443" or "http://...".
    std::string BaseUrl() const;
    /// The CA certificate clients trust; empty in plain-HTTP mode.
    std::filesystem::path CaCertificate() const;
    std::filesystem::path DatabaseFile() const;

    /// Replaces the fault settings at run time (as POST /_control does); the settings are not checked here.
    void SetFaults(const FaultSettings& faults);
    FaultSettings Faults() const;

private:
    Server();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace GmDevServer
