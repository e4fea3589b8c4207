#include "platform/web/WebRequest.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/core/Console.h"

namespace Platform {

// --- WebForm -------------------------------------------------------------------------------

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string_view WebForm::Value(std::string_view name) const {
    for (const auto& [key, value] : _fields)
        if (key == name) return value;
    return {};
}

std::string WebForm::Encode() const {
    std::string out;
    for (const auto& [name, value] : _fields) {
        if (!out.empty()) out += '&';
        out += PercentEncode(name);
        out += '=';
        out += PercentEncode(value);
    }
    return out;
}

// --- Extra trusted roots -------------------------------------------------------------------

namespace {

struct TrustedRoots {
    std::filesystem::path file;
    std::vector<X509*> certificates;
    // The system's roots plus the extra ones, built once and shared by every TLS context:
    // loading the system bundle for each connection would cost a frame tens of milliseconds.
    X509_STORE* store = nullptr;
    ~TrustedRoots() { Clear(); }
    void Clear() {
        for (X509* c : certificates) X509_free(c);
        certificates.clear();
        DropStore();
    }
    void DropStore() {
        if (store) X509_STORE_free(store);
        store = nullptr;
    }
    X509_STORE* Store() {
        if (store) return store;
        store = X509_STORE_new();
        if (!store) return nullptr;
        X509_STORE_set_default_paths(store);  // the platform's trusted roots (file and folder)
        for (X509* c : certificates) X509_STORE_add_cert(store, c);
        ERR_clear_error();
        return store;
    }
};

TrustedRoots& Roots() {
    static TrustedRoots roots;
    return roots;
}

// Runs when the transport sets up a TLS context: verification then uses the shared store.
CURLcode UseTrustedRoots(CURL*, void* sslContext, void*) {
    X509_STORE* store = Roots().Store();
    if (!store) return CURLE_SSL_CACERT_BADFILE;
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), store);
    return CURLE_OK;
}

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsWebUrl(std::string_view url) {
    auto startsWith = [&](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    return (startsWith("http://") || startsWith("https://")) &&
           std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

bool Web::SetExtraTrustedCaFile(const std::filesystem::path& pemFile) {
    TrustedRoots& roots = Roots();
    roots.Clear();
    roots.file = pemFile;
    // Connections made later use the new roots; a cached connection to a host stays.
    if (pemFile.empty()) return false;
    std::ifstream in(pemFile, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    const std::string pem = text.str();
    if (!in || pem.empty()) {
        Console::Warning(
            "Web: trusted CA file '" + pemFile.string() +
            "' is missing or unreadable; only the system's certificate authorities are trusted.");
        return false;
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) roots.certificates.push_back(cert);
    BIO_free(bio);
    ERR_clear_error();
    roots.DropStore();
    if (roots.certificates.empty()) {
        Console::Warning(
            "Web: trusted CA file '" + pemFile.string() +
            "' holds no PEM certificate; only the system's certificate authorities are trusted.");
        return false;
    }
    return true;
}

const std::filesystem::path& Web::ExtraTrustedCaFile() { return Roots().file; }

void Web::PrepareTrustedRoots() {
    GlobalInit();
    Roots().Store();
    // The first TLS context of a process also reads the TLS library's configuration.
    if (SSL_CTX* warm = SSL_CTX_new(TLS_client_method())) SSL_CTX_free(warm);
}

// --- WebRequest ----------------------------------------------------------------------------

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, WebForm form) {
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), std::move(form)));
}

size_t WebRequest::AppendReply(char* data, size_t size, size_t count, void* self) {
    auto& request = *static_cast<WebRequest*>(self);
    const size_t bytes = size * count;
    if (request._text.size() + bytes > MaxReplyBytes) {
        request._tooLarge = true;
        std::string().swap(request._text);
        return 0;  // the transport ends the transfer with a write error
    }
    request._text.append(data, bytes);
    return bytes;
}

void WebRequest::Complete(WebResult result, long code, std::string error) {
    _result = result;
    _responseCode = code;
    _error = std::move(error);
}

WaitForSource WebRequest::Send() {
    std::shared_ptr<WebRequest> self = shared_from_this();
    if (_sent) {
        Console::Warning("WebRequest: '" + _url + "' was sent already; a request is sent once.");
        return WaitForSource{self};
    }
    _sent = true;
    Engine* engine = Engine::TryGet();
    if (!engine) {
        Complete(WebResult::ConnectionError, 0, "No engine is running");
    } else if (!IsWebUrl(_url)) {
        Complete(WebResult::ConnectionError, 0, "Only http:// and https:// URLs can be requested");
    } else {
        engine->GetService<WebService>().Queue(self);
    }
    return WaitForSource{self};
}

void WebRequest::Abort() {
    if (!_sent || IsDone()) return;
    if (Engine* engine = Engine::TryGet())
        if (auto* service = engine->TryGetService<WebService>()) service->Cancel(*this);
}

// --- WebService ----------------------------------------------------------------------------

WebService::WebService() {
    GlobalInit();
    _multi = curl_multi_init();
    _share = curl_share_init();
    curl_share_setopt(static_cast<CURLSH*>(_share), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(static_cast<CURLSH*>(_share), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

WebService::~WebService() {
    auto* multi = static_cast<CURLM*>(_multi);
    for (const auto& request : _inFlight) {
        auto* easy = static_cast<CURL*>(request->_easy);
        if (!easy) {  // a recorded wire's request
            request->Complete(WebResult::ConnectionError, 0, "Aborted");
            continue;
        }
        curl_slist* headers = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&headers));
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        request->_easy = nullptr;
        request->Complete(WebResult::ConnectionError, 0, "Aborted");
    }
    for (const auto& request : _waiting) request->Complete(WebResult::ConnectionError, 0, "Aborted");
    _inFlight.clear();
    _waiting.clear();
    curl_multi_cleanup(multi);
    curl_share_cleanup(static_cast<CURLSH*>(_share));
}

void WebService::Queue(const std::shared_ptr<WebRequest>& request) {
    request->_serial = ++_lastSerial;
    _waiting.push_back(request);
}

void WebService::Start(const std::shared_ptr<WebRequest>& request) {
    if (_recordedWire) {
        _inFlight.push_back(request);
        RequestStarted.Raise(*request);
        return;
    }
    CURL* easy = curl_easy_init();
    if (!easy) {
        request->Complete(WebResult::ConnectionError, 0, "Could not create a transfer");
        return;
    }
    WebRequest& r = *request;
    r._body = r._form.Encode();
    curl_easy_setopt(easy, CURLOPT_URL, r._url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r._body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r._body.size()));
    // A known length (no chunked upload) and no "Expect: 100-continue" round trip.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, headers);
    if (r._timeoutSeconds > 0)
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r._timeoutSeconds) * 1000L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, _share);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::AppendReply);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(WebRequest::MaxReplyBytes));
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r._errorBuffer);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The roots come from the shared store (see TrustedRoots), not from a file per connection.
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &UseTrustedRoots);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);  // its own cache would keep stale roots
    r._errorBuffer[0] = '\0';
    r._easy = easy;
    _inFlight.push_back(request);
    RequestStarted.Raise(r);
    curl_multi_add_handle(static_cast<CURLM*>(_multi), easy);
}

void WebService::Cancel(WebRequest& request) {
    if (const auto w = std::find_if(_waiting.begin(), _waiting.end(),
                                    [&](const auto& p) { return p.get() == &request; });
        w != _waiting.end()) {
        std::shared_ptr<WebRequest> keep = *w;
        _waiting.erase(w);
        request.Complete(WebResult::ConnectionError, 0, "Aborted");
        return;
    }
    const auto it =
        std::find_if(_inFlight.begin(), _inFlight.end(), [&](const auto& p) { return p.get() == &request; });
    if (it == _inFlight.end()) return;
    std::shared_ptr<WebRequest> keep = *it;
    _inFlight.erase(it);
    if (auto* easy = static_cast<CURL*>(request._easy)) {
        curl_slist* headers = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&headers));
        curl_multi_remove_handle(static_cast<CURLM*>(_multi), easy);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        request._easy = nullptr;
    }
    request._text.clear();
    request.Complete(WebResult::ConnectionError, 0, "Aborted");
}

void WebService::OnPlatformEvents() {
    const size_t starts = std::min(_waiting.size(), MaxStartsPerFrame);
    if (starts > 0) {
        std::vector<std::shared_ptr<WebRequest>> leaving(_waiting.begin(),
                                                         _waiting.begin() + static_cast<long>(starts));
        _waiting.erase(_waiting.begin(), _waiting.begin() + static_cast<long>(starts));
        for (const auto& request : leaving) Start(request);
    }
    if (_recordedWire)
        _recordedWire(*this);
    else if (!_inFlight.empty())
        Pump();
}

void WebService::ReplaceWire(std::function<void(WebService&)> deliverDue) {
    // What is on the wire already stays there; only requests sent from now on are answered from
    // the recording (a replay replaces the wire before the game sends anything).
    _recordedWire = deliverDue ? std::move(deliverDue) : [](WebService&) {};
}

bool WebService::Deliver(const WebReply& reply) {
    const auto it = std::find_if(_inFlight.begin(), _inFlight.end(),
                                 [&](const auto& p) { return p->_serial == reply.serial && !p->_easy; });
    if (it == _inFlight.end() || (*it)->_url != reply.url) return false;
    std::shared_ptr<WebRequest> request = *it;
    _inFlight.erase(it);
    request->_text = reply.text;
    request->Complete(reply.result, reply.status, reply.error);
    return true;
}

void WebService::WaitForActivity(int maxMilliseconds) {
    if (_recordedWire || _inFlight.empty() || !_waiting.empty()) return;
    int ready = 0;
    curl_multi_poll(static_cast<CURLM*>(_multi), nullptr, 0, maxMilliseconds, &ready);
    Pump();
}

void WebService::Pump() {
    auto* multi = static_cast<CURLM*>(_multi);
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        const auto it =
            std::find_if(_inFlight.begin(), _inFlight.end(), [&](const auto& p) { return p->_easy == easy; });
        curl_slist* headers = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&headers));
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
        if (it == _inFlight.end()) continue;
        std::shared_ptr<WebRequest> request = *it;
        _inFlight.erase(it);
        request->_easy = nullptr;
        if (request->_tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            request->_text.clear();
            request->Complete(
                WebResult::DataProcessingError, status,
                "Reply refused: larger than " + std::to_string(WebRequest::MaxReplyBytes) + " bytes");
        } else if (code != CURLE_OK) {
            request->_text.clear();
            std::string text = request->_errorBuffer[0] ? request->_errorBuffer : curl_easy_strerror(code);
            request->Complete(WebResult::ConnectionError, 0, std::move(text));
        } else if (status >= 400) {
            request->Complete(WebResult::ProtocolError, status, "HTTP/1.1 " + std::to_string(status));
        } else {
            request->Complete(WebResult::Success, status, {});
        }
        if (_replyObserver)
            _replyObserver({request->_serial, request->_url, request->_result, request->_responseCode,
                            request->_error, request->_text});
    }
}

}  // namespace Platform
