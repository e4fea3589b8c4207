#pragma once
// A real HTTP or HTTPS server on 127.0.0.1 (an ephemeral port) inside the test process. It
// answers each path from a script (status, body, delay, a dropped connection, garbage) and
// records every request it received. Its threads are the server's own; the test drives the
// engine loop on the main thread meanwhile (see WebTestLoop.h).
//
//     TestWebServer server({.https = true});
//     Platform::Web::SetExtraTrustedCaFile(server.CaFile());
//     server.Reply("/initialize", {.status = 200, .body = R"({"ServerReturnCode":0})"});
//     ... requests to server.BaseUrl() + "/initialize" ...
//     EXPECT_EQ(server.Requests("/initialize").at(0).Form("gameId"), "77");

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/TempDir.h"

namespace TestSupport {

struct ScriptedReply {
    enum class Kind {
        Normal,   ///< status and body as given
        Drop,     ///< headers promise a body, then the connection closes without it
        Garbage,  ///< status 200 with a body of non-text bytes
    };
    int status = 200;
    std::string body{};
    /// Real seconds the server waits before answering (cut short when the server stops).
    double delaySeconds = 0.0;
    Kind kind = Kind::Normal;
    std::string contentType = "application/json";
};

struct RecordedRequest {
    std::string method{};
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::vector<std::pair<std::string, std::string>> form;     // decoded, in body order
    std::string body;                                          // raw
    /// The first header of that name (case-insensitive); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    /// The first form field of that name; empty when absent.
    std::string Form(std::string_view name) const;
    std::vector<std::string> FormNames() const;
};

class TestWebServer {
public:
    enum class Certificate {
        Loopback,   ///< signed by the test CA for 127.0.0.1 and localhost
        WrongHost,  ///< signed by the test CA, but for another host name only
    };
    struct Options {
        bool https = false;
        Certificate certificate = Certificate::Loopback;
        int threads = 16;
    };

    explicit TestWebServer(Options options);
    TestWebServer() : TestWebServer(Options{}) {}
    ~TestWebServer();
    TestWebServer(const TestWebServer&) = delete;
    TestWebServer& operator=(const TestWebServer&) = delete;

    /// "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", no trailing slash.
    std::string BaseUrl() const;
    int Port() const;
    /// PEM file of the CA that signed the HTTPS certificate (empty for plain HTTP).
    const std::filesystem::path& CaFile() const;

    /// Every later request to `path` gets this reply (unless a queued one is waiting).
    void Reply(std::string path, ScriptedReply reply);
    /// The next request to `path` gets this reply, once; queued replies go first, in order.
    void ReplyOnce(std::string path, ScriptedReply reply);
    /// Paths without a script answer 404.

    /// Requests received so far (all, or those for one path), in arrival order.
    std::vector<RecordedRequest> Requests(std::string_view path = {}) const;
    size_t RequestCount(std::string_view path = {}) const;
    void ClearRequests();

    /// Stops answering: later connections are refused. Pending delays end at once.
    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace TestSupport
