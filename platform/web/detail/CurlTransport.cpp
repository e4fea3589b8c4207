// The network transport: libcurl's multi interface, one easy handle per request.

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"
#include "platform/web/detail/WebTransport.h"

namespace Platform {

// --- Trusted roots -------------------------------------------------------------------------

namespace {

// The system's roots plus those of the extra CA file, built on the I/O thread for the first
// TLS connection and shared by every later one: the system bundle alone takes tens of
// milliseconds to load, which a run that never speaks HTTPS (an offline one) never pays.
class TrustedRoots {
public:
    ~TrustedRoots() { Drop(); }

    /// The frame's thread: a new extra file; the store is built again when next needed.
    void SetExtraFile(std::filesystem::path file, std::string howToFix) {
        std::lock_guard lock(_mutex);
        _file = std::move(file);
        _howToFix = std::move(howToFix);
        _warned = false;
        Drop();
    }
    std::filesystem::path ExtraFile() {
        std::lock_guard lock(_mutex);
        return _file;
    }

    /// The I/O thread: makes `context` verify against the store, building it first if needed.
    /// A warning about the extra file goes to `warnings`, once per file set.
    bool Use(SSL_CTX* context, std::vector<std::string>& warnings) {
        std::lock_guard lock(_mutex);
        if (_store && _extraMissing && std::filesystem::exists(_file)) Drop();  // it has appeared since
        if (!_store) Build(warnings);
        if (!_store) return false;
        SSL_CTX_set1_cert_store(context, _store);  // the context holds its own reference
        return true;
    }

private:
    void Drop() {
        if (_store) X509_STORE_free(_store);
        _store = nullptr;
    }

    void Build(std::vector<std::string>& warnings) {
        _store = X509_STORE_new();
        if (!_store) return;
        X509_STORE_set_default_paths(_store);  // the platform's trusted roots (file and folder)
        _extraMissing = false;
        if (!_file.empty()) {
            std::string problem;
            const int added = AddPemFile(problem);
            if (added == 0) {
                _extraMissing = problem == kUnreadable;
                if (!_warned)
                    warnings.push_back("Web: trusted CA file '" + _file.string() + "' " + problem +
                                       "; only the system's certificate authorities are trusted." +
                                       (_howToFix.empty() ? "" : " " + _howToFix));
                _warned = true;
            }
        }
        ERR_clear_error();
    }

    static constexpr const char* kUnreadable = "is missing or unreadable";

    int AddPemFile(std::string& problem) {
        std::ifstream in(_file, std::ios::binary);
        std::stringstream text;
        if (in) text << in.rdbuf();
        const std::string pem = text.str();
        if (!in || pem.empty()) {
            problem = kUnreadable;
            return 0;
        }
        int added = 0;
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            added += X509_STORE_add_cert(_store, cert) == 1;
            X509_free(cert);
        }
        BIO_free(bio);
        if (added == 0) problem = "holds no PEM certificate";
        return added;
    }

    std::mutex _mutex;
    std::filesystem::path _file;
    std::string _howToFix;
    X509_STORE* _store = nullptr;
    bool _extraMissing = false;
    bool _warned = false;
};

TrustedRoots& Roots() {
    static TrustedRoots roots;
    return roots;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

void Web::SetExtraTrustedCaFile(const std::filesystem::path& pemFile, std::string howToFix) {
    // Connections made later use the new roots; a cached connection to a host stays.
    Roots().SetExtraFile(pemFile, std::move(howToFix));
}

std::filesystem::path Web::ExtraTrustedCaFile() { return Roots().ExtraFile(); }

namespace {
const ProcessReset kWebReset{"Web", ResetStage::Engine, [] { Roots().SetExtraFile({}, {}); }};
}  // namespace

// --- Transfers -----------------------------------------------------------------------------

namespace detail {

namespace {

/// One request on the wire: the easy handle and everything it points at.
struct Transfer {
    uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string url, body, text;
    bool tooLarge = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }

    /// The write callback: appends reply bytes; refuses a reply over MaxReplyBytes.
    static size_t AppendReply(char* data, size_t size, size_t count, void* self) {
        auto& t = *static_cast<Transfer*>(self);
        const size_t bytes = size * count;
        if (t.text.size() + bytes > WebRequest::MaxReplyBytes) {
            t.tooLarge = true;
            std::string().swap(t.text);
            return 0;  // libcurl ends the transfer with a write error
        }
        t.text.append(data, bytes);
        return bytes;
    }
};

// The I/O thread owns the multi handle, the share handle and every transfer; the frame's
// thread only ever touches the three lists under `_mutex` and wakes the I/O thread up. The
// thread starts with the first request, so a run that sends nothing never loads the TLS
// library or the certificates.
// Runs when a transfer sets up its TLS context, on the I/O thread.
CURLcode UseTrustedRoots(CURL*, void* sslContext, void* warnings) {
    const bool ok =
        Roots().Use(static_cast<SSL_CTX*>(sslContext), *static_cast<std::vector<std::string>*>(warnings));
    return ok ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

class CurlTransport final : public WebTransport {
public:
    CurlTransport() = default;

    ~CurlTransport() override {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
            if (_multi) curl_multi_wakeup(_multi);
        }
        if (_thread.joinable()) _thread.join();
    }

    void Submit(WebJob job) override {
        std::lock_guard lock(_mutex);
        _submitted.push_back(std::move(job));
        if (!_thread.joinable()) _thread = std::thread([this] { Run(); });
        if (_multi) curl_multi_wakeup(_multi);
    }

    void Cancel(uint64_t id) override {
        std::lock_guard lock(_mutex);
        std::erase_if(_ready, [id](const WebCompletion& c) { return c.id == id; });
        if (std::erase_if(_submitted, [id](const WebJob& j) { return j.id == id; }) > 0) return;
        _cancelled.push_back(id);
        if (_multi) curl_multi_wakeup(_multi);
    }

    void TakeCompletions(std::vector<WebCompletion>& out, std::vector<std::string>& warnings) override {
        std::lock_guard lock(_mutex);
        std::move(_ready.begin(), _ready.end(), std::back_inserter(out));
        _ready.clear();
        std::move(_warnings.begin(), _warnings.end(), std::back_inserter(warnings));
        _warnings.clear();
    }

    void WaitForCompletion(int maxMilliseconds) override {
        std::unique_lock lock(_mutex);
        _completed.wait_for(lock, std::chrono::milliseconds(maxMilliseconds),
                            [this] { return !_ready.empty(); });
    }

private:
    // --- The I/O thread ---

    void Run() {
        GlobalInit();
        CURLM* multi = curl_multi_init();
        _share = curl_share_init();
        // TLS sessions shared by all transfers: later handshakes to a host resume. Every
        // transfer lives on this thread, so the share needs no locks.
        curl_share_setopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        {
            std::lock_guard lock(_mutex);
            _multi = multi;
        }
        std::vector<WebJob> jobs;
        std::vector<uint64_t> cancelled;
        std::vector<WebCompletion> done;
        while (true) {
            {
                std::lock_guard lock(_mutex);
                if (_stop) break;
                jobs.swap(_submitted);
                cancelled.swap(_cancelled);
            }
            for (const uint64_t id : cancelled) Drop(id);
            for (WebJob& job : jobs) Add(std::move(job), done);
            jobs.clear();
            cancelled.clear();
            if (!_transfers.empty()) Pump(done);
            if (!done.empty() || !_ioWarnings.empty()) {
                {
                    std::lock_guard lock(_mutex);
                    std::move(done.begin(), done.end(), std::back_inserter(_ready));
                    std::move(_ioWarnings.begin(), _ioWarnings.end(), std::back_inserter(_warnings));
                }
                done.clear();
                _ioWarnings.clear();
                _completed.notify_all();
            }
            // Sleeps until a socket or a timer of a transfer needs attention, or the frame's
            // thread hands over work (curl_multi_wakeup).
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        // Stopped: what is in flight ends here, unanswered, as it would in a killed process.
        for (const auto& t : _transfers) curl_multi_remove_handle(multi, t->easy);
        _transfers.clear();
        {
            std::lock_guard lock(_mutex);
            _multi = nullptr;
        }
        curl_multi_cleanup(multi);
        curl_share_cleanup(_share);
        _share = nullptr;
    }

    void Add(WebJob job, std::vector<WebCompletion>& done) {
        auto t = std::make_unique<Transfer>();
        t->id = job.id;
        t->url = std::move(job.url);
        t->body = std::move(job.body);
        t->easy = curl_easy_init();
        if (!t->easy) {
            WebCompletion failed;
            failed.id = t->id;
            failed.error = "Could not create a transfer";
            done.push_back(std::move(failed));
            return;
        }
        Configure(*t, job.timeoutSeconds);
        curl_multi_add_handle(_multi, t->easy);
        _transfers.push_back(std::move(t));
    }

    void Drop(uint64_t id) {
        const auto it =
            std::find_if(_transfers.begin(), _transfers.end(), [id](const auto& t) { return t->id == id; });
        if (it == _transfers.end()) return;
        curl_multi_remove_handle(_multi, (*it)->easy);
        _transfers.erase(it);
    }

    void Configure(Transfer& t, int timeoutSeconds) {
        CURL* easy = t.easy;
        curl_easy_setopt(easy, CURLOPT_URL, t.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, t.body.c_str());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.size()));
        // A known length (no chunked upload) and no "Expect: 100-continue" round trip.
        t.headers = curl_slist_append(t.headers, "Content-Type: application/x-www-form-urlencoded");
        t.headers = curl_slist_append(t.headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headers);
        if (timeoutSeconds > 0)
            curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds) * 1000L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Stopping must not wait for a name lookup that hangs: the resolver's thread is left.
        curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
        curl_easy_setopt(easy, CURLOPT_SHARE, _share);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::AppendReply);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(WebRequest::MaxReplyBytes));
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, t.errorBuffer);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // The roots come from the shared store (see TrustedRoots), not from a file per connection.
        curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &UseTrustedRoots);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &_ioWarnings);
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);  // its own cache would keep stale roots
    }

    void Pump(std::vector<WebCompletion>& done) {
        int running = 0;
        curl_multi_perform(_multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(_multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            const CURLcode code = message->data.result;
            const auto it = std::find_if(_transfers.begin(), _transfers.end(),
                                         [easy](const auto& t) { return t->easy == easy; });
            if (it == _transfers.end()) continue;
            std::unique_ptr<Transfer> t = std::move(*it);
            _transfers.erase(it);
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            curl_multi_remove_handle(_multi, easy);
            done.push_back(Finish(*t, code, status));
        }
    }

    static WebCompletion Finish(Transfer& t, CURLcode code, long status) {
        WebCompletion c;
        c.id = t.id;
        c.status = status;
        if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            c.result = WebResult::DataProcessingError;
            c.error = "Reply refused: larger than " + std::to_string(WebRequest::MaxReplyBytes) + " bytes";
        } else if (code != CURLE_OK) {
            c.result = WebResult::ConnectionError;
            c.status = 0;
            c.error = t.errorBuffer[0] ? t.errorBuffer : curl_easy_strerror(code);
        } else if (status >= 400) {
            c.result = WebResult::ProtocolError;
            c.error = "HTTP/1.1 " + std::to_string(status);
            c.text = std::move(t.text);
        } else {
            c.result = WebResult::Success;
            c.text = std::move(t.text);
        }
        return c;
    }

    // Shared with the frame's thread, under `_mutex`.
    std::mutex _mutex;
    std::condition_variable _completed;
    std::vector<WebJob> _submitted;
    std::vector<uint64_t> _cancelled;
    std::vector<WebCompletion> _ready;
    std::vector<std::string> _warnings;
    CURLM* _multi = nullptr;  // set while the I/O thread runs; curl_multi_wakeup is callable from any thread
    bool _stop = false;
    std::thread _thread;

    // The I/O thread's own.
    CURLSH* _share = nullptr;
    std::vector<std::string> _ioWarnings;  // said while setting up TLS; handed over with completions
    std::vector<std::unique_ptr<Transfer>> _transfers;
};

}  // namespace

std::unique_ptr<WebTransport> MakeCurlTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace detail

}  // namespace Platform
