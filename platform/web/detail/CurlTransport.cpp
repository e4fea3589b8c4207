// The network transport: one I/O thread driving libcurl's multi interface socket by socket, one
// easy handle per request, and the trusted roots its TLS connections verify against.

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"
#include "platform/web/detail/WebTransport.h"

namespace Platform {

// --- Trusted roots -------------------------------------------------------------------------

namespace {

/// Whether `dir` holds certificates named by subject hash ("5ad8a5d6.0"), as c_rehash and the
/// platforms' CA stores lay them out.
bool HasHashedCertificates(const char* dir) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir ? dir : "", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 10 && name[8] == '.' && std::isxdigit(static_cast<unsigned char>(name[0])))
            return true;
    }
    return false;
}

/// The platform's trusted roots. From a hashed folder a root is read when a chain needs it
/// (one small file); otherwise the whole bundle file is read now (tens of milliseconds).
void AddSystemRoots(X509_STORE* store) {
    const char* fromEnv = std::getenv(X509_get_default_cert_dir_env());
    const char* dir = fromEnv && *fromEnv ? fromEnv : X509_get_default_cert_dir();
    const char* file = std::getenv(X509_get_default_cert_file_env());
    if ((!file || !*file) && HasHashedCertificates(dir)) {
        X509_STORE_load_path(store, dir);
        return;
    }
    X509_STORE_set_default_paths(store);  // the bundle file and the folder
}

// The system's roots plus those of the extra CA file, made on the I/O thread for the first
// TLS connection and shared by every later one, so a run that never speaks HTTPS (an offline
// one) never touches them.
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
        AddSystemRoots(_store);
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
    CurlTransport() {
        if (pipe2(_wake, O_NONBLOCK | O_CLOEXEC) != 0) _wake[0] = _wake[1] = -1;
    }

    ~CurlTransport() override {
        _stop.store(true);
        Wake();
        if (_thread.joinable()) _thread.join();
        for (const int fd : _wake)
            if (fd >= 0) close(fd);
    }

    void Submit(WebJob job) override {
        _outboxJobs.push_back(std::move(job));
        if (!_thread.joinable()) _thread = std::thread([this] { Run(); });
        Flush();
    }

    void Cancel(uint64_t id) override {
        if (std::erase_if(_outboxJobs, [id](const WebJob& j) { return j.id == id; }) > 0) return;
        _outboxCancels.push_back(id);
        // Rare, and the service may have nothing else in flight to hand it over later.
        Flush(FlushMode::Wait);
    }

    void TakeCompletions(std::vector<WebCompletion>& out, std::vector<std::string>& warnings) override {
        Flush();
        // The frame never waits on the I/O thread: when it holds the lock, this frame takes
        // nothing and the next one takes it all.
        std::unique_lock lock(_mutex, std::try_to_lock);
        if (!lock) return;
        std::move(_ready.begin(), _ready.end(), std::back_inserter(out));
        _ready.clear();
        std::move(_warnings.begin(), _warnings.end(), std::back_inserter(warnings));
        _warnings.clear();
    }

    void WaitForCompletion(int maxMilliseconds) override {
        Flush();
        std::unique_lock lock(_mutex);
        _completed.wait_for(lock, std::chrono::milliseconds(maxMilliseconds),
                            [this] { return !_ready.empty(); });
    }

private:
    // --- The frame's thread ---

    enum class FlushMode { UnlessBusy, Wait };

    /// Hands what the frame sent or cancelled to the I/O thread; unless told to wait, not
    /// while that thread holds the lock (the next frame's TakeCompletions hands it over).
    void Flush(FlushMode mode = FlushMode::UnlessBusy) {
        if (_outboxJobs.empty() && _outboxCancels.empty()) return;
        std::unique_lock lock(_mutex, std::defer_lock);
        if (mode == FlushMode::Wait)
            lock.lock();
        else if (!lock.try_lock())
            return;
        std::move(_outboxJobs.begin(), _outboxJobs.end(), std::back_inserter(_submitted));
        std::move(_outboxCancels.begin(), _outboxCancels.end(), std::back_inserter(_cancelled));
        lock.unlock();
        _outboxJobs.clear();
        _outboxCancels.clear();
        Wake();
    }

    void Wake() {
        const char byte = 1;
        if (_wake[1] >= 0) (void)!write(_wake[1], &byte, 1);  // a full pipe is awake already
    }

    // --- The I/O thread ---

    // libcurl tells which sockets to watch and when its next timer is due; the loop waits on
    // those and the wake pipe, and hands each ready socket to libcurl on its own, so that
    // stopping waits for one socket's work (a step of one handshake), never for all of them.
    static int OnSocket(CURL*, curl_socket_t socket, int what, void* self, void*) {
        auto& watched = static_cast<CurlTransport*>(self)->_watched;
        if (what == CURL_POLL_REMOVE)
            watched.erase(socket);
        else
            watched[socket] = what;
        return 0;
    }
    static int OnTimer(CURLM*, long milliseconds, void* self) {
        auto& due = static_cast<CurlTransport*>(self)->_timerDue;
        if (milliseconds < 0)
            due.reset();
        else
            due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        return 0;
    }

    void Run() {
        GlobalInit();
        _multi = curl_multi_init();
        curl_multi_setopt(_multi, CURLMOPT_SOCKETFUNCTION, &CurlTransport::OnSocket);
        curl_multi_setopt(_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(_multi, CURLMOPT_TIMERFUNCTION, &CurlTransport::OnTimer);
        curl_multi_setopt(_multi, CURLMOPT_TIMERDATA, this);
        _share = curl_share_init();
        // TLS sessions shared by all transfers: later handshakes to a host resume. Every
        // transfer lives on this thread, so the share needs no locks.
        curl_share_setopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_share_setopt(_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        std::vector<WebJob> jobs;
        std::vector<uint64_t> cancelled;
        std::vector<WebCompletion> done;
        std::vector<pollfd> polled;
        int running = 0;
        while (!_stop.load()) {
            {
                std::lock_guard lock(_mutex);
                jobs.swap(_submitted);
                cancelled.swap(_cancelled);
            }
            for (const uint64_t id : cancelled) Drop(id);
            for (WebJob& job : jobs) Add(std::move(job), done);
            jobs.clear();
            cancelled.clear();

            polled.clear();
            polled.push_back({_wake[0], POLLIN, 0});
            for (const auto& [socket, what] : _watched)
                polled.push_back({socket,
                                  static_cast<short>((what & CURL_POLL_IN ? POLLIN : 0) |
                                                     (what & CURL_POLL_OUT ? POLLOUT : 0)),
                                  0});
            int waitMs = 1000;
            if (_timerDue) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    *_timerDue - std::chrono::steady_clock::now());
                waitMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
            }
            poll(polled.data(), polled.size(), waitMs);
            if (polled[0].revents & POLLIN) {
                char drain[64];
                while (read(_wake[0], drain, sizeof drain) > 0) {
                }
            }
            for (size_t i = 1; i < polled.size() && !_stop.load(); ++i) {
                const short events = polled[i].revents;
                if (!events) continue;
                const int flags = (events & POLLIN ? CURL_CSELECT_IN : 0) |
                                  (events & POLLOUT ? CURL_CSELECT_OUT : 0) |
                                  (events & (POLLERR | POLLHUP | POLLNVAL) ? CURL_CSELECT_ERR : 0);
                curl_multi_socket_action(_multi, polled[i].fd, flags, &running);
            }
            if (!_stop.load() && _timerDue && std::chrono::steady_clock::now() >= *_timerDue) {
                _timerDue.reset();
                curl_multi_socket_action(_multi, CURL_SOCKET_TIMEOUT, 0, &running);
            }
            TakeFinished(done);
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
        }
        // Stopped: what is in flight ends here, unanswered, as it would in a killed process.
        for (const auto& t : _transfers) curl_multi_remove_handle(_multi, t->easy);
        _transfers.clear();
        curl_multi_cleanup(_multi);
        _multi = nullptr;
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

    void TakeFinished(std::vector<WebCompletion>& done) {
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

    // The frame's thread's own.
    std::vector<WebJob> _outboxJobs;
    std::vector<uint64_t> _outboxCancels;

    // Shared with the I/O thread, under `_mutex`.
    std::mutex _mutex;
    std::condition_variable _completed;
    std::vector<WebJob> _submitted;
    std::vector<uint64_t> _cancelled;
    std::vector<WebCompletion> _ready;
    std::vector<std::string> _warnings;

    std::atomic<bool> _stop{false};
    int _wake[2] = {-1, -1};  // the frame's thread writes a byte, the I/O thread wakes up
    std::thread _thread;

    // The I/O thread's own.
    CURLM* _multi = nullptr;
    CURLSH* _share = nullptr;
    std::vector<std::unique_ptr<Transfer>> _transfers;
    std::unordered_map<curl_socket_t, int> _watched;  // socket -> CURL_POLL_IN / OUT / INOUT
    std::optional<std::chrono::steady_clock::time_point> _timerDue;
    std::vector<std::string> _ioWarnings;  // said while setting up TLS; handed over with completions
};

}  // namespace

std::unique_ptr<WebTransport> MakeCurlTransport() { return std::make_unique<CurlTransport>(); }

}  // namespace detail

}  // namespace Platform
