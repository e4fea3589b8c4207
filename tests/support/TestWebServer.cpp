/*
 * Runs a scripted HTTP or HTTPS server inside the test process, with certificates made on the
 * spot. Each GET or POST goes through one handler on a pool thread, which records the request,
 * picks a reply for its path and plays it. The test thread adds replies and reads the records
 * through the public methods, and one mutex guards what both sides touch. Construction returns
 * only once the accept loop runs. Stopping wakes delayed replies before it joins the server
 * thread, and the destructor stops the server too.
 */
#include "tests/support/TestWebServer.h"

#include <httplib.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace TestSupport {

// --- Certificates ---------------------------------------------------------------------------

namespace {

// Turns a failed OpenSSL step into an exception, which reaches the test through the constructor of
// the first HTTPS server.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The context tells OpenSSL which certificates the value refers to: "hash" is computed from the
// subject's public key, and "keyid" is copied from the issuer. X509_add_ext stores a copy, so the
// extension made here is freed.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// With a null issuer the certificate signs itself and becomes a CA, and issuerKey and
// subjectAltName are not used. Otherwise it is a server certificate signed by issuerKey. The
// caller owns the result and must free it.
X509* MakeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial,
                      const char* subjectAltName) {
    X509* cert = X509_new();
    // X.509 versions count from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from an hour ago, so a small clock difference does not make it "not yet valid", until
    // seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Brawnfield tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    if (!issuer) {
        AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The server certificates copy this identifier as their authority key, so the CA must have
        // it before they are made. It hashes the public key, which therefore has to be set
        // earlier.
        AddExtension(cert, cert, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
        AddExtension(cert, issuer, NID_subject_alt_name, subjectAltName);
        AddExtension(cert, issuer, NID_authority_key_identifier, "keyid:always");
    }
    // The signature covers everything set above, so signing comes last; a later change would
    // invalidate it.
    Check(X509_sign(cert, issuer ? issuerKey : key, EVP_sha256()) > 0, "sign");
    return cert;
}

// Made once per test process: one CA and the two server certificates it signs.
struct TestPki {
    EVP_PKEY* caKey = nullptr;
    X509* caCert = nullptr;
    EVP_PKEY* serverKey = nullptr;
    X509* loopback = nullptr;
    X509* wrongHost = nullptr;
    std::string caPem;

    // The CA comes first because both server certificates take their issuer name and signature
    // from it. Serial numbers 1, 2 and 3 keep certificates of the same issuer distinct.
    TestPki() {
        caKey = EVP_EC_gen("P-256");
        serverKey = EVP_EC_gen("P-256");
        Check(caKey && serverKey, "key");
        caCert = MakeCertificate(caKey, "Brawnfield Test CA", nullptr, nullptr, 1, nullptr);
        loopback = MakeCertificate(serverKey, "127.0.0.1", caCert, caKey, 2, "IP:127.0.0.1,DNS:localhost");
        // Signed by the same CA and using the same key as the loopback one, so a client that
        // trusts the CA can object only to the host name.
        wrongHost =
            MakeCertificate(serverKey, "gm.example.invalid", caCert, caKey, 3, "DNS:gm.example.invalid");
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(bio, caCert);
        char* data = nullptr;
        // The pointer leads into the BIO's own buffer, which has no terminating zero. The text is
        // therefore copied by length, before the BIO is freed.
        const long size = BIO_get_mem_data(bio, &data);
        caPem.assign(data, static_cast<size_t>(size));
        BIO_free(bio);
    }
    ~TestPki() {
        X509_free(loopback);
        X509_free(wrongHost);
        X509_free(caCert);
        EVP_PKEY_free(serverKey);
        EVP_PKEY_free(caKey);
    }
};

// Built on the first HTTPS server and shared by later ones; plain HTTP tests do not pay for key
// generation. The static's initialization is thread-safe.
TestPki& Pki() {
    static TestPki pki;
    return pki;
}

int HexDigit(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

// Decodes form encoding: '+' becomes a space and two hex digits after '%' become one byte. "%2B"
// gives 2 * 16 + 11 = 43, a literal plus. A '%' without two hex digits after it, as in "5%" or
// "%zz", stays as it is.
std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits on '&' and '=' before decoding, so an encoded "%26" inside a value does not end the
// field. "a=1&&b&c=x=y" gives a="1", b="" and c="x=y": empty pairs are skipped, and only the first
// '=' separates. Repeated names are kept, in order.
std::vector<std::pair<std::string, std::string>> ParseForm(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start < body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            if (eq == std::string_view::npos)
                fields.emplace_back(PercentDecode(pair), std::string());
            else
                fields.emplace_back(PercentDecode(pair.substr(0, eq)), PercentDecode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    return fields;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: std::tolower is undefined for negative char values.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// --- RecordedRequest ------------------------------------------------------------------------

std::string RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsNoCase(key, name)) return value;
    return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsNoCase(key, name)) return true;
    return false;
}

std::string RecordedRequest::Form(std::string_view name) const {
    for (const auto& [key, value] : form)
        if (key == name) return value;
    return {};
}

std::vector<std::string> RecordedRequest::FormNames() const {
    std::vector<std::string> names;
    for (const auto& field : form) names.push_back(field.first);
    return names;
}

// --- Server ---------------------------------------------------------------------------------

struct TestWebServer::Impl {
    Options options;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    TempDir dir;
    std::filesystem::path caFile;

    mutable std::mutex mutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    std::map<std::string, ScriptedReply, std::less<>> replies;
    std::map<std::string, std::deque<ScriptedReply>, std::less<>> queued;
    std::vector<RecordedRequest> requests;

    // Runs on the server's pool threads, several at once. The request is copied into the record
    // before the lock is taken, and the response is filled after it is released.
    void Handle(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest record;
        record.method = req.method;
        record.path = req.path;
        for (const auto& [key, value] : req.headers) record.headers.emplace_back(key, value);
        record.body = req.body;
        if (req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") !=
            std::string::npos)
            record.form = ParseForm(req.body);

        ScriptedReply reply;
        bool scripted = false;
        {
            std::unique_lock lock(mutex);
            // Recorded before the delay and even when no script matches, so a test can see a
            // request that is still waiting or got a 404.
            requests.push_back(std::move(record));
            if (auto q = queued.find(req.path); q != queued.end() && !q->second.empty()) {
                // A queued reply is used up, so it is moved out; a standing one is copied because
                // later requests need it.
                reply = std::move(q->second.front());
                q->second.pop_front();
                scripted = true;
            } else if (auto r = replies.find(req.path); r != replies.end()) {
                reply = r->second;
                scripted = true;
            }
            // wait_for releases the mutex while it sleeps, so other requests and the test thread
            // carry on. The predicate ignores stray wakeups and ends the wait at once if the
            // server is already stopping.
            if (scripted && reply.delaySeconds > 0)
                stopSignal.wait_for(lock, std::chrono::duration<double>(reply.delaySeconds),
                                    [&] { return stopping; });
        }
        if (!scripted) {
            res.status = 404;
            res.set_content("no script for " + req.path, "text/plain");
            return;
        }
        res.status = reply.status;
        switch (reply.kind) {
            case ScriptedReply::Kind::Normal:
                res.set_content(reply.body, reply.contentType);
                break;
            case ScriptedReply::Kind::Garbage: {
                std::string bytes;
                // The bytes start 0x80, 0xA5, 0xCA. A leading 0x80 is not valid UTF-8, and the
                // sequence is the same on every run.
                for (int i = 0; i < 64; ++i) bytes += static_cast<char>((i * 37 + 0x80) & 0xff);
                res.status = 200;
                res.set_content(bytes, "application/octet-stream");
                break;
            }
            case ScriptedReply::Kind::Drop:
                // The headers announce 1024 bytes, then the provider returns false without writing
                // any, which makes httplib give up on the connection.
                res.set_content_provider(1024, reply.contentType,
                                         [](size_t, size_t, httplib::DataSink&) { return false; });
                break;
        }
    }
};

TestWebServer::TestWebServer(Options options) : _impl(std::make_unique<Impl>()) {
    Impl& impl = *_impl;
    impl.options = options;
    if (options.https) {
        TestPki& pki = Pki();
        X509* cert = options.certificate == Certificate::Loopback ? pki.loopback : pki.wrongHost;
        // The certificate and key still belong to the shared set, which outlives this server's use
        // of them in a test.
        impl.server = std::make_unique<httplib::SSLServer>(cert, pki.serverKey);
        impl.caFile = impl.dir / "ca.pem";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a test can ask for its path.
        std::ofstream(impl.caFile, std::ios::binary) << pki.caPem;
    } else {
        impl.server = std::make_unique<httplib::Server>();
    }
    const int threads = options.threads;
    impl.server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    // Capturing the Impl by reference works because it lives on the heap and is destroyed only
    // after Stop() has joined the server thread.
    auto handler = [&impl](const httplib::Request& req, httplib::Response& res) { impl.Handle(req, res); };
    impl.server->set_payload_max_length(64u << 20);
    // One request per connection: a stopping server never waits on an idle keep-alive.
    impl.server->set_keep_alive_max_count(1);
    impl.server->Post(".*", handler);
    impl.server->Get(".*", handler);
    // httplib listens with a backlog of 5: a client that opens fifty connections at once would
    // see most of them dropped and retried seconds later, which no production server does.
    socket_t listening = INVALID_SOCKET;
    // Setting this callback replaces httplib's default, so the default is called by hand. It runs
    // during the bind below, while the local variable is still alive.
    impl.server->set_socket_options([&listening](socket_t sock) {
        httplib::default_socket_options(sock);
        listening = sock;
    });
    impl.port = impl.server->bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) throw std::runtime_error("test web server: cannot bind 127.0.0.1");
    // A second listen on the same socket raises its backlog, up to the system's limit.
    if (listening != INVALID_SOCKET) ::listen(listening, SOMAXCONN);
    impl.thread = std::thread([&impl] { impl.server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs, so Stop() right after construction
    // must not race it.
    while (!impl.server->is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

TestWebServer::~TestWebServer() { Stop(); }

// May be called repeatedly: the thread is joined only while joinable. The flag is set under the
// mutex so that a handler about to sleep cannot miss the wakeup. Without that wakeup the join
// would last as long as the longest pending delay.
void TestWebServer::Stop() {
    Impl& impl = *_impl;
    {
        std::lock_guard lock(impl.mutex);
        impl.stopping = true;
    }
    impl.stopSignal.notify_all();
    if (impl.server) impl.server->stop();
    if (impl.thread.joinable()) impl.thread.join();
}

std::string TestWebServer::BaseUrl() const {
    return std::string(_impl->options.https ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(_impl->port);
}

int TestWebServer::Port() const { return _impl->port; }

const std::filesystem::path& TestWebServer::CaFile() const { return _impl->caFile; }

// Replaces an earlier standing reply for the path but leaves queued ones alone. A request that has
// already picked its reply is not affected.
void TestWebServer::Reply(std::string path, ScriptedReply reply) {
    std::lock_guard lock(_impl->mutex);
    _impl->replies[std::move(path)] = std::move(reply);
}

void TestWebServer::ReplyOnce(std::string path, ScriptedReply reply) {
    std::lock_guard lock(_impl->mutex);
    _impl->queued[std::move(path)].push_back(std::move(reply));
}

// Returns copies, so the result stays valid while the server threads go on appending. An empty
// path selects every request.
std::vector<RecordedRequest> TestWebServer::Requests(std::string_view path) const {
    std::lock_guard lock(_impl->mutex);
    if (path.empty()) return _impl->requests;
    std::vector<RecordedRequest> out;
    for (const auto& r : _impl->requests)
        if (r.path == path) out.push_back(r);
    return out;
}

size_t TestWebServer::RequestCount(std::string_view path) const { return Requests(path).size(); }

void TestWebServer::ClearRequests() {
    std::lock_guard lock(_impl->mutex);
    _impl->requests.clear();
}

}  // namespace TestSupport
