#include "tools/gm-devserver/Server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "tools/gm-devserver/Certificate.h"
#include "tools/gm-devserver/Dashboard.h"
#include "tools/gm-devserver/Endpoints.h"
#include "tools/gm-devserver/RequestLog.h"
#include "tools/gm-devserver/Settings.h"
#include "tools/gm-devserver/Store.h"

namespace GmDevServer {

namespace fs = std::filesystem;
using Platform::Error;
using Platform::Result;

namespace {

constexpr std::string_view kControlPath = "/_control";
constexpr std::string_view kApiPrefix = "/_api/";
constexpr size_t kMaxLoggedReply = 64u << 10;
constexpr const char* kJson = "application/json";
constexpr const char* kGarbage =
    "<html><head><title>502 Bad Gateway</title></head><body>gm-devserver: injected garbage</body></html>";
constexpr size_t kMaxBody = 16 * 1024 * 1024;
constexpr size_t kMaxDrained = 2 * kMaxBody;

bool IsFormContentType(std::string_view type) {
    constexpr std::string_view kForm = "application/x-www-form-urlencoded";
    if (type.size() < kForm.size()) return false;
    for (size_t i = 0; i < kForm.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(type[i])) != kForm[i]) return false;
    return type.size() == kForm.size() || type[kForm.size()] == ';' || type[kForm.size()] == ' ';
}

// How a request body was read. kTooLarge with `drained`: the whole body was read (and dropped),
// so the client is still listening for the reply; without it the rest is still on its way.
enum class BodyRead { kComplete, kTooLarge, kBroken };

// Reads a request body through httplib's content reader, counting as it streams: past kMaxBody
// nothing more is kept, whether the size was declared (Content-Length) or not (chunked), and
// whatever a compressed body inflates to (httplib's own limit looks only at a declared length,
// and reads any other body to its end). What follows is read and dropped up to kMaxDrained in
// all, so that a client which sent a little too much still reads its 413 instead of a reset
// connection; a body declared or found larger than that is not read further.
BodyRead ReadBody(const httplib::Request& request, const httplib::ContentReader& readContent,
                  std::string& body, bool& drained) {
    drained = false;
    if (request.has_header("Content-Length")) {
        const std::string declared = request.get_header_value("Content-Length");
        uint64_t length = 0;
        const auto [end, error] = std::from_chars(declared.data(), declared.data() + declared.size(), length);
        if (error == std::errc::result_out_of_range || (error == std::errc{} && length > kMaxDrained))
            return BodyRead::kTooLarge;
    }
    // A request that declares neither has no body; httplib would wait for the connection to end.
    if (!request.has_header("Content-Length") && !request.has_header("Transfer-Encoding"))
        return BodyRead::kComplete;
    size_t received = 0;
    const bool complete = readContent([&](const char* data, size_t length) {
        received += length;
        if (received > kMaxDrained) return false;
        if (received <= kMaxBody) body.append(data, length);
        return true;
    });
    if (received > kMaxBody) {
        body.clear();
        drained = complete;
        return BodyRead::kTooLarge;
    }
    return complete ? BodyRead::kComplete : BodyRead::kBroken;
}

// Makes httplib close the connection once `response` is sent, for a request whose body (or
// the rest of it) is still on its way: httplib keeps a connection open after any reply a handler
// gives and would read that body as the next requests. A content provider that reports failure
// once it has written the reply is the one way a handler has to make it close.
void CloseAfterReply(httplib::Response& response) {
    auto body = std::make_shared<const std::string>(std::move(response.body));
    response.body.clear();
    std::string type = response.get_header_value("Content-Type");
    response.headers.erase("Content-Type");
    response.set_header("Connection", "close");
    response.set_content_provider(body->size(), type.c_str(),
                                  [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                      sink.write(body->data() + offset, length);
                                      return false;
                                  });
}

// Whether the request says a body follows. httplib reads none for GET and OPTIONS, nor for
// DELETE without a length; what it leaves unread must not be taken for the next request.
bool AnnouncesBody(const httplib::Request& request) {
    return request.has_header("Transfer-Encoding") ||
           (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0");
}

// The paths of the server itself (the dashboard, its API, /_control) rather than of the tracker.
bool IsOwnPath(std::string_view path) {
    return path == kControlPath || path.starts_with(kApiPrefix) || path == "/_api" || FindAsset(path);
}

std::string Lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/// The host of a Host header or an origin's authority: "127.0.0.1:8443" -> "127.0.0.1",
/// "[::1]:8443" -> "::1", lowercased.
std::string HostName(std::string_view authority) {
    if (authority.starts_with('[')) {
        const size_t end = authority.find(']');
        return Lowercase(end == std::string_view::npos ? authority : authority.substr(1, end - 1));
    }
    const size_t colon = authority.find(':');
    return Lowercase(colon == std::string_view::npos ? authority : authority.substr(0, colon));
}

/// Whether `name` is "localhost" or a loopback address written out (127.x.y.z, ::1), not merely a
/// name that begins like one.
bool IsLoopbackName(const std::string& name) {
    if (name == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, name.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

bool IsUnspecifiedHost(const std::string& host) { return host == "0.0.0.0" || host == "::" || host.empty(); }

long long MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

bool IsLoopbackAddress(std::string_view address) {
    if (address.starts_with("::ffff:")) address.remove_prefix(7);
    return address == "::1" || address.starts_with("127.");
}

struct Server::Impl {
    ServerOptions options;
    std::unique_ptr<SettingsSource> settings;
    std::unique_ptr<Store> store;
    std::unique_ptr<Endpoints> endpoints;
    std::unique_ptr<RequestLog> requests;
    std::unique_ptr<Dashboard> dashboard;
    std::string startedAt;
    std::atomic<int64_t> version{0};  // moves on with every tracker request and fault change
    std::unique_ptr<httplib::Server> http;
    fs::path caCertificate;
    int port = 0;
    std::thread thread;
    std::atomic<bool> listenEnded{false};

    mutable std::mutex mutex;  // guards faults, random and stopping
    FaultSettings faults;
    std::mt19937_64 random{std::random_device{}()};
    bool stopping = false;
    std::condition_variable wake;

    void Log(const httplib::Request& request, int status, std::chrono::steady_clock::time_point start,
             const std::string& summary) const {
        options.log(Printable(request.method + " " + request.path + " -> " + std::to_string(status) + " in " +
                              std::to_string(MillisecondsSince(start)) + " ms" +
                              (summary.empty() ? "" : ": " + summary)));
    }

    /// The log line of a tracker request, and its entry in the dashboard's request log.
    void Finish(const httplib::Request& request, const httplib::Response& response,
                std::chrono::steady_clock::time_point start, const std::string& summary,
                bool injected = false) {
        Log(request, response.status, start, summary);
        LoggedRequest entry;
        entry.receivedAt = UtcTimestamp();
        entry.method = request.method;
        entry.path = request.path;
        entry.status = response.status;
        entry.milliseconds = MillisecondsSince(start);
        entry.summary = summary;
        entry.injectedFault = injected;
        entry.reply = response.body.substr(0, kMaxLoggedReply);
        requests->Add(std::move(entry), request.body);
        ++version;
    }

    void Handle(const httplib::Request& request, httplib::Response& response) {
        const auto start = std::chrono::steady_clock::now();
        if (IsOwnPath(request.path)) return ServeOwn(request, response, start);

        const std::string endpoint = request.path.substr(request.path.empty() ? 0 : 1);
        auto refuse = [&](int status, int code, const std::string& message) {
            response.status = status;
            response.set_content(ErrorBody(code, message), kJson);
            Finish(request, response, start, "code=" + std::to_string(code) + " " + message);
        };
        if (!IsEndpoint(endpoint)) return refuse(404, kUnknownEndpoint, "unknown endpoint " + request.path);
        if (request.method != "POST")
            return refuse(405, kMalformedRequest, request.method + " is not served; the tracker takes POST");

        // Injected faults come first: the request is treated as if the server were down.
        FaultSettings active;
        bool fail = false;
        {
            std::unique_lock lock(mutex);
            active = faults;
            if (active.Covers(endpoint)) {
                if (active.delayMs > 0)
                    wake.wait_for(lock, std::chrono::milliseconds(active.delayMs),
                                  [this] { return stopping; });
                fail = active.Fails() &&
                       std::uniform_real_distribution<double>(0.0, 1.0)(random) < active.failRate;
            }
        }
        if (fail) {
            response.status = active.failStatus != 0 ? active.failStatus : 200;
            if (active.garbage)
                response.set_content(kGarbage, "text/html");
            else
                response.set_content(ErrorBody(kServerFailure, "injected fault"), kJson);
            Finish(request, response, start, "injected fault (" + DescribeFaults(active) + ")", true);
            return;
        }

        if (!IsFormContentType(request.get_header_value("Content-Type")))
            return refuse(400, kMalformedRequest,
                          "the body must be a form (application/x-www-form-urlencoded)");
        Reply reply = endpoints->Handle(endpoint, request.body);
        response.status = reply.status;
        response.set_content(reply.body, kJson);
        Finish(request, response, start, reply.summary);
    }

    // Why a request for the server's own pages (the dashboard, its API, /_control) is refused, or
    // empty. They are served to loopback peers only, and only under a name this server goes by:
    // a page elsewhere whose own host name resolves to 127.0.0.1 (DNS rebinding) reads nothing.
    // Changes must come from the dashboard itself, not from another site's form or script.
    std::string OwnRefusal(const httplib::Request& request) const {
        if (!IsLoopbackAddress(request.remote_addr))
            return std::string(request.path == kControlPath ? "/_control" : "the dashboard") +
                   " is only served to loopback clients";
        if (request.has_header("Host")) {
            const std::string host = HostName(request.get_header_value("Host"));
            const auto& names = options.certificateHosts;
            if (!IsLoopbackName(host) && host != Lowercase(options.host) &&
                std::none_of(names.begin(), names.end(),
                             [&](const std::string& name) { return Lowercase(name) == host; }))
                return "the Host header names \"" + host + "\", which is not this server";
        }
        if (request.method != "GET" && request.has_header("Origin")) {
            const std::string origin = Lowercase(request.get_header_value("Origin"));
            const std::string own =
                (options.https ? "https://" : "http://") + Lowercase(request.get_header_value("Host"));
            if (origin != own) return "a change sent from another site (" + origin + ") is refused";
        }
        return {};
    }

    void ServeOwn(const httplib::Request& request, httplib::Response& response,
                  std::chrono::steady_clock::time_point start) {
        auto answer = [&](int status, std::string body, const std::string& summary, bool log = true) {
            response.status = status;
            response.set_content(std::move(body), kJson);
            response.set_header("Cache-Control", "no-store");
            response.set_header("X-Content-Type-Options", "nosniff");
            if (log) Log(request, status, start, summary);
        };
        if (const std::string refusal = OwnRefusal(request); !refusal.empty())
            return answer(403, ErrorBody(kBadCredentials, refusal),
                          "refused: " + refusal + " (from " + request.remote_addr + ")");

        if (request.path == kControlPath || request.path == "/_api/faults") {
            if (request.method == "GET")
                return answer(200, FaultsToJson(Snapshot()), "faults: " + DescribeFaults(Snapshot()),
                              request.path == kControlPath);
            if (request.method != "POST")
                return answer(405, ErrorBody(kMalformedRequest, request.path + " takes GET or POST"),
                              "method not served");
            std::lock_guard lock(mutex);
            auto changed = ApplyFaultChanges(faults, request.body);
            if (!changed)
                return answer(400, ErrorBody(kMalformedRequest, changed.ErrorMessage()),
                              "control refused: " + changed.ErrorMessage());
            faults = std::move(*changed);
            ++version;
            return answer(200, FaultsToJson(faults), "faults now: " + DescribeFaults(faults));
        }
        if (request.method != "GET")
            return answer(405, ErrorBody(kMalformedRequest, request.path + " takes GET"),
                          "method not served");

        if (request.path.starts_with(kApiPrefix)) {
            // The page reads these once a second: only what goes wrong is logged.
            const std::string name = request.path.substr(kApiPrefix.size());
            ServerState state{version.load(), options.gameId, BaseUrl(), startedAt, Snapshot()};
            const ApiReply reply = dashboard->Get(name, request.params, state);
            return answer(reply.status, reply.body, reply.body, reply.status != 200);
        }
        const Asset* asset = FindAsset(request.path);
        if (!asset) return answer(404, ErrorBody(kUnknownEndpoint, "no " + request.path), "not found");
        response.status = 200;
        response.set_content(asset->content.data(), asset->content.size(),
                             std::string(asset->contentType).c_str());
        // The page loads nothing but its own files, and no other page may frame it.
        response.set_header(
            "Content-Security-Policy",
            "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
            "img-src 'self' data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header("Cache-Control", "no-store");
        Log(request, 200, start, "");
    }

    std::string BaseUrl() const {
        std::string host = options.host;
        if (IsUnspecifiedHost(host)) host = "127.0.0.1";
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        return (options.https ? "https://" : "http://") + host + ":" + std::to_string(port);
    }

    FaultSettings Snapshot() const {
        std::lock_guard lock(mutex);
        return faults;
    }
};

Server::Server() : _impl(std::make_unique<Impl>()) {}

Server::~Server() { Stop(); }

Result<std::unique_ptr<Server>> Server::Start(ServerOptions options) {
    if (!options.log) options.log = StderrLog();
    if (options.secretKey.empty())
        return Error{"no secret key: give --secret-key or a config file that has one"};
    if (options.port < 0 || options.port > 65535) return Error{"port must lie in 0..65535"};
    const LogSink log = options.log;

    std::error_code error;
    if (!fs::exists(options.dataDir, error)) {
        if (!fs::create_directories(options.dataDir, error) && error)
            return Error{"cannot create data folder " + options.dataDir.string() + ": " + error.message()};
        ::chmod(options.dataDir.c_str(), 0700);
    }

    std::unique_ptr<Server> server(new Server());
    Impl& impl = *server->_impl;
    auto settings = SettingsSource::Open(options.settingsFile, log);
    if (!settings) return Error{settings.ErrorMessage()};
    impl.settings = std::move(*settings);
    auto store = Store::Open(options.dataDir / "reports.sqlite");
    if (!store) return Error{store.ErrorMessage()};
    impl.store = std::move(*store);
    impl.endpoints = std::make_unique<Endpoints>(*impl.store, *impl.settings,
                                                 Credentials{options.gameId, options.secretKey});
    impl.requests = std::make_unique<RequestLog>(options.secretKey);
    auto dashboard = Dashboard::Open(options.dataDir / "reports.sqlite", *impl.requests, options.secretKey);
    if (!dashboard) return Error{dashboard.ErrorMessage()};
    impl.dashboard = std::move(*dashboard);
    impl.startedAt = UtcTimestamp();

    if (options.https) {
        std::vector<std::string> hosts = options.certificateHosts;
        if (!IsUnspecifiedHost(options.host)) hosts.push_back(options.host);
        auto files = EnsureCertificates(options.dataDir, hosts, log);
        if (!files) return Error{"certificates: " + files.ErrorMessage()};
        auto https =
            std::make_unique<httplib::SSLServer>(files->serverCertificate.c_str(), files->serverKey.c_str());
        if (!https->is_valid())
            return Error{"cannot start TLS with " + files->serverCertificate.string() +
                         "; delete the certificate files to have them made again"};
        impl.caCertificate = files->caCertificate;
        impl.http = std::move(https);
    } else {
        impl.http = std::make_unique<httplib::Server>();
    }

    httplib::Server& http = *impl.http;
    auto handle = [&impl](const httplib::Request& request, httplib::Response& response) {
        impl.Handle(request, response);
        if (AnnouncesBody(request) && request.body.empty()) CloseAfterReply(response);
    };
    // Bodies are read here rather than by httplib, which reads an undeclared (chunked) body of
    // any size to its end, and refuses a form body longer than 8 KiB (its compiled-in limit for
    // form parameters it would parse): a report of many queued sessions is longer than that.
    auto handleWithBody = [&impl](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& readContent) {
        const auto start = std::chrono::steady_clock::now();
        httplib::Request withBody = request;
        bool drained = false;
        const BodyRead read = ReadBody(request, readContent, withBody.body, drained);
        if (read != BodyRead::kComplete) {
            const bool tooLarge = read == BodyRead::kTooLarge;
            response.status = tooLarge ? 413 : 400;
            const std::string message =
                tooLarge ? "the body is larger than " + std::to_string(kMaxBody >> 20) + " MiB"
                         : "the body could not be read";
            response.set_content(ErrorBody(kMalformedRequest, message), kJson);
            if (IsOwnPath(request.path))
                impl.Log(request, response.status, start, message);
            else
                impl.Finish(request, response, start, message);
            if (!drained) CloseAfterReply(response);
            return;
        }
        impl.Handle(withBody, response);
        // httplib reads no body for a DELETE without a length, and gives it as empty.
        if (AnnouncesBody(request) && withBody.body.empty()) CloseAfterReply(response);
    };
    http.Post(".*", handleWithBody);
    http.Put(".*", handleWithBody);
    http.Patch(".*", handleWithBody);
    http.Delete(".*", handleWithBody);
    http.Get(".*", handle);
    http.Options(".*", handle);
    http.set_payload_max_length(kMaxDrained);
    http.set_tcp_nodelay(true);  // a reply's head and body go out in separate writes
    // httplib's default also sets SO_REUSEPORT, which would let a second server share the port unnoticed.
    http.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Responses httplib makes itself (unreadable request line, body too large) get a JSON body and a log
    // line.
    http.set_error_handler(httplib::Server::HandlerWithResponse(
        [&impl](const httplib::Request& request, httplib::Response& response) {
            if (!response.body.empty() || response.content_provider_)
                return httplib::Server::HandlerResponse::Unhandled;
            const std::string message = "bad HTTP request (" + std::to_string(response.status) + ")";
            response.set_content(ErrorBody(kMalformedRequest, message), kJson);
            impl.options.log(Printable((request.method.empty() ? std::string("?") : request.method) + " " +
                                       (request.path.empty() ? std::string("?") : request.path) + " -> " +
                                       std::to_string(response.status) + ": " + message));
            return httplib::Server::HandlerResponse::Handled;
        }));
    http.set_exception_handler([&impl](const httplib::Request& request, httplib::Response& response,
                                       std::exception_ptr thrown) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        response.status = 500;
        response.set_content(ErrorBody(kServerFailure, "internal error"), kJson);
        impl.options.log(Printable(request.method + " " + request.path + " -> 500: internal error: " + what));
    });

    if (options.port == 0) {
        impl.port = http.bind_to_any_port(options.host);
        if (impl.port <= 0) return Error{"cannot listen on " + options.host};
    } else {
        if (!http.bind_to_port(options.host, options.port))
            return Error{"cannot listen on " + options.host + ":" + std::to_string(options.port) +
                         " (in use? pick another with --port)"};
        impl.port = options.port;
    }
    impl.faults = options.faults;
    impl.options = std::move(options);
    impl.thread = std::thread([&impl] {
        impl.http->listen_after_bind();
        impl.listenEnded = true;
    });
    // Connections that arrive before the accept loop runs wait in the listen queue; waiting here only
    // makes Stop reliable right after Start.
    while (!impl.http->is_running() && !impl.listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (impl.listenEnded) {
        impl.thread.join();
        return Error{"the server stopped at once"};
    }
    return server;
}

void Server::Stop() {
    Impl& impl = *_impl;
    {
        std::lock_guard lock(impl.mutex);
        impl.stopping = true;
    }
    impl.wake.notify_all();
    if (impl.http) impl.http->stop();
    if (impl.thread.joinable()) impl.thread.join();
}

int Server::Port() const { return _impl->port; }

std::string Server::BaseUrl() const { return _impl->BaseUrl(); }

fs::path Server::CaCertificate() const { return _impl->caCertificate; }

fs::path Server::DatabaseFile() const { return _impl->options.dataDir / "reports.sqlite"; }

void Server::SetFaults(const FaultSettings& faults) {
    std::lock_guard lock(_impl->mutex);
    _impl->faults = faults;
}

FaultSettings Server::Faults() const { return _impl->Snapshot(); }

}  // namespace GmDevServer
