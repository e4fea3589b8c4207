/*
 * Starts a development server for each test, talks to it over HTTPS with libcurl and reads its
 * SQLite file directly, so a test can compare a reply with what was stored. A form travels from
 * Post through Framed, EncodeForm and PostBody to Send, which makes one blocking transfer and
 * returns an HttpReply. URL, CA file and database path all come from the running server, so SetUp
 * has to start it before a request or query is made. The server's log callback fills a vector
 * shared with the test under a mutex.
 */
#pragma once
// Shared by the gm-devserver tests: a server on an ephemeral port over a temporary data folder, a libcurl
// client that trusts its CA, and read access to its database.

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/SqliteRows.h"
#include "tools/gm-devserver/Server.h"

namespace DevServerTesting {

namespace fs = std::filesystem;
using Fields = std::vector<std::pair<std::string, std::string>>;
using TestSupport::Query;
using TestSupport::Rows;

// The + and / in the key change under percent-encoding, so a form that skips the encoding would
// deliver a different key.
inline constexpr const char* kSecretKey = "t3st-Secret+Key/42";
inline constexpr int64_t kGameId = 7;

/// Percent-encodes a form value the way browsers do: blanks become '+'.
inline std::string Encode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Reading the bytes as unsigned keeps std::isalnum defined and the table index in range for
    // bytes of 0x80 and above. A plus sign, 0x2B, becomes %2B: hex[2], then hex[11].
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The & goes in only once the body has text, so it separates pairs and never leads. Fields keep
// their given order, repeated names are sent repeatedly, and an empty list gives an empty body.
inline std::string EncodeForm(const Fields& fields) {
    std::string body;
    for (const auto& [name, value] : fields)
        body += (body.empty() ? "" : "&") + Encode(name) + "=" + Encode(value);
    return body;
}

/// The frame every GM request starts with, then `fields`.
inline Fields Framed(const Fields& fields, std::string secretKey = kSecretKey, int64_t gameId = kGameId) {
    // The defaults match the server that Options() describes; a test passes another key or game id
    // to see the request refused.
    Fields all = {
        {"clientApiVersion", "1.2"}, {"secretKey", std::move(secretKey)}, {"gameId", std::to_string(gameId)}};
    all.insert(all.end(), fields.begin(), fields.end());
    return all;
}

struct HttpReply {
    // This is the outcome of the transfer itself. When no response arrives it holds the curl error
    // and status stays 0, so a status check fails too.
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    /// The body as JSON (null when it is not JSON).
    nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Describes one request for Send. The body is sent for POST only; with another method it is
// ignored.
struct CurlRequest {
    std::string url;
    std::string method = "POST";
    std::string body;
    std::string contentType = "application/x-www-form-urlencoded";
    fs::path caFile;                       ///< empty: curl's default trust store
    std::optional<std::string> resolveTo;  ///< a CURLOPT_RESOLVE entry ("host:port:127.0.0.1")
    std::vector<std::string> headers;      ///< more request headers ("Origin: https://x")
    long timeoutMs = 10000;
};

inline HttpReply Send(const CurlRequest& request) {
    // A function-local static is initialised once, even with several threads calling, so libcurl's
    // global setup is done before the first handle is created.
    static const bool initialized = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialized;
    HttpReply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, ("Content-Type: " + request.contentType).c_str());
    // A header name with nothing after the colon removes that header. Without this, libcurl may
    // announce a larger body with Expect: 100-continue and wait before sending it.
    headers = curl_slist_append(headers, "Expect:");
    for (const auto& header : request.headers) headers = curl_slist_append(headers, header.c_str());
    curl_slist* resolve =
        request.resolveTo ? curl_slist_append(nullptr, request.resolveTo->c_str()) : nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.method == "POST") {
        // libcurl keeps this pointer and does not copy the body; request outlives the transfer, so
        // it stays valid. The explicit size lets a body contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (resolve) curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
    // Certificate and host name checks stay on, so a successful request also shows that the
    // server's certificate chains to its CA and fits the address used.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, request.caFile.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
    // Timeouts must not use signals in a process that also runs the server's threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The unary plus turns the lambda into a plain function pointer. curl_easy_setopt is variadic
    // and would otherwise be handed the lambda object.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            // Returning any other count would make libcurl abort the transfer with a write error.
            return size * count;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The lists are freed only after the transfer, because the handle refers to them without
    // copying. A null resolve list is fine to free.
    curl_slist_free_all(headers);
    curl_slist_free_all(resolve);
    curl_easy_cleanup(curl);
    return reply;
}

inline void WriteText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const fs::path& file) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// A folder of its own for the running test, removed afterwards.
class TempDir {
public:
    // The process id separates test programs running side by side, and the counter separates
    // folders made within one process. Leftovers under the same name are cleared first. It must be
    // built while a test is running, since current_test_info() is null otherwise.
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _path = fs::temp_directory_path() / ("gm-devserver-" + std::to_string(::getpid()) + "-" +
                                             info->name() + "-" + std::to_string(++_count));
        fs::remove_all(_path);
        fs::create_directories(_path);
    }
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        fs::remove_all(_path, ignored);
    }
    const fs::path& Path() const { return _path; }

private:
    fs::path _path;
    static inline int _count = 0;
};

// The minimum client version of 1.5 is above the 1.4 that Device() sends, and groupCount 2 splits
// players into two groups; tests count on both.
inline const char* kTestSettings = R"({
  "gameSettings": {"trackProgress": true, "legacyMarketingEnabled": false, "minClientVersion": 1.5},
  "settings": {"idfaAuthorizationEnabled": false, "greeting": "hello"},
  "qualitySetting": 7,
  "abTest": {"abTestId": 3, "groupCount": 2}
})";

/// A server on 127.0.0.1 and a free port, with its data folder and settings file in a temp folder.
class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        settingsFile = temp.Path() / "settings.json";
        WriteText(settingsFile, kTestSettings);
        StartServer();
    }
    void TearDown() override { server.reset(); }  // its threads log into this fixture

    GmDevServer::ServerOptions Options() {
        GmDevServer::ServerOptions options;
        // Port 0 lets the system choose a free port, so tests can run in parallel; the real one is
        // read back through the server.
        options.port = 0;
        options.dataDir = temp.Path() / "data";
        options.settingsFile = settingsFile;
        options.gameId = kGameId;
        options.secretKey = kSecretKey;
        options.log = [this](std::string_view line) {
            // The server's threads call this while the test may be reading, hence the lock. The
            // line is copied into a string, as the view need not outlive the call.
            std::lock_guard lock(logMutex);
            log.emplace_back(line);
        };
        return options;
    }

    void StartServer() { StartServer(Options()); }
    void StartServer(GmDevServer::ServerOptions options) {
        // The old server is stopped before the new one starts, since both may use the same data
        // folder.
        server.reset();
        auto started = GmDevServer::Server::Start(std::move(options));
        ASSERT_TRUE(started.Ok()) << started.ErrorMessage();
        server = std::move(*started);
    }

    /// POSTs a framed form to an endpoint ("initialize") over HTTPS, trusting the server's CA.
    HttpReply Post(const std::string& endpoint, const Fields& fields) {
        return PostBody(endpoint, EncodeForm(Framed(fields)));
    }
    // Sends the body as it is, without the frame, so a test can post a wrong key, a broken form or
    // JSON.
    HttpReply PostBody(const std::string& endpoint, std::string body,
                       std::string contentType = "application/x-www-form-urlencoded",
                       long timeoutMs = 10000) {
        CurlRequest request;
        request.url = server->BaseUrl() + "/" + endpoint;
        request.body = std::move(body);
        request.contentType = std::move(contentType);
        request.caFile = server->CaCertificate();
        request.timeoutMs = timeoutMs;
        return Send(request);
    }
    /// Sends a JSON body to the control endpoint.
    HttpReply Control(const std::string& json) { return PostBody("_control", json, "application/json"); }
    /// GETs one of the server's own paths ("/", "/_api/players?player=3").
    HttpReply Get(const std::string& path, std::vector<std::string> headers = {}) {
        CurlRequest request;
        // The path brings its own leading slash here, whereas PostBody adds one before the
        // endpoint.
        request.url = server->BaseUrl() + path;
        request.method = "GET";
        request.caFile = server->CaCertificate();
        request.headers = std::move(headers);
        return Send(request);
    }

    static Fields Device(const std::string& deviceId) {
        return {{"platform", "2"},
                {"environment", "3"},
                {"deviceId", deviceId},
                {"userAge", "0"},
                {"lang", "English"},
                {"deviceModel", "Pixel 7"},
                {"deviceOs", "Android OS 14 / API-34"},
                {"clientVersion", "1.4"}};
    }
    /// Registers a device and gives its player id (0 when the handshake failed).
    int64_t Initialize(const std::string& deviceId) {
        const auto reply = Post("initialize", Device(deviceId)).Json();
        // A reply that is not JSON parses to a discarded value, for which is_object() is false, so
        // it ends as 0 without an exception.
        return reply.is_object() && reply.contains("playerId") ? reply["playerId"].get<int64_t>() : 0;
    }

    Rows Db(const std::string& sql) { return Query(server->DatabaseFile(), sql); }
    // The default condition, 1, holds for every row. The count comes back as text.
    std::string Count(const std::string& table, const std::string& where = "1") {
        return Db("SELECT COUNT(*) FROM " + table + " WHERE " + where)[0][0];
    }

    std::vector<std::string> Log() {
        // Returns a copy made under the lock, so a caller can walk through it while the server
        // goes on logging.
        std::lock_guard lock(logMutex);
        return log;
    }
    bool Logged(const std::string& fragment) {
        for (const auto& line : Log())
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }

    TempDir temp;
    fs::path settingsFile;
    // Members are destroyed in reverse order, so the mutex and log would go before the server;
    // that is why TearDown stops it explicitly.
    std::unique_ptr<GmDevServer::Server> server;
    std::mutex logMutex;
    std::vector<std::string> log;
};

}  // namespace DevServerTesting
