#pragma once
// HTTP(S) form posts. Requests are made, sent, completed and read on the main thread; the
// bytes travel on the web service's own I/O thread, which no caller ever sees.
//
//     auto request = WebRequest::Post(url, std::move(form));
//     request->SetTimeout(5);
//     WaitInstruction reply = request->Send();
//     co_yield reply;                    // the routine resumes once the reply is in
//     if (request->ResponseCode() == 200) Use(request->Text());
//
// Sections: WebForm · WebRequest · Web (process-wide settings) · WebService (the pump)
//
// Every request is a POST of an application/x-www-form-urlencoded body with a known length:
// never chunked, never with "Expect: 100-continue". HTTPS uses the platform's standard
// certificate validation (a chain to a trusted root, the host name, the validity period);
// revocation lists are not fetched, so an unknown revocation status is accepted. Nothing
// ever blocks the frame: name lookups, connections, TLS handshakes and transfers happen on
// the I/O thread, and requests complete in the WebService's OnPlatformEvents. Timeouts are measured in wall
// time by the transport, so a virtual clock that runs ahead of the wire never fires one early. A reply longer
// than MaxReplyBytes is refused as a failure.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"

namespace Platform {

namespace detail {
class WebTransport;
struct WebCompletion;
}  // namespace detail

// ---------------------------------------------------------------------------------------
/// An ordered form: fields are sent in the order they were added.
class WebForm {
public:
    using Field = std::pair<std::string, std::string>;

    void AddField(std::string name, std::string value) {
        _fields.emplace_back(std::move(name), std::move(value));
    }
    const std::vector<Field>& Fields() const { return _fields; }
    /// The value of the first field with that name; empty when absent.
    std::string_view Value(std::string_view name) const;
    /// "name=value&..." with every byte outside A-Z a-z 0-9 - . _ ~ written as %XX.
    std::string Encode() const;

private:
    std::vector<Field> _fields;
};

/// Standard percent-encoding of one form name or value (see WebForm::Encode).
std::string PercentEncode(std::string_view text);

// ---------------------------------------------------------------------------------------
enum class WebResult {
    InProgress,
    Success,              ///< a reply with a status below 400
    ConnectionError,      ///< no reply: refused, reset, timed out, certificate rejected
    ProtocolError,        ///< a reply with status 400 or above
    DataProcessingError,  ///< the reply could not be taken (too large)
};

class WebRequest final : public WaitSource, public std::enable_shared_from_this<WebRequest> {
public:
    /// Replies longer than this are refused (a failure, nothing held in memory).
    static constexpr size_t MaxReplyBytes = 4u << 20;

    /// A request not yet sent. Only http:// and https:// URLs are accepted by Send().
    static std::shared_ptr<WebRequest> Post(std::string url, WebForm form);

    /// Whole seconds of wall time for the whole transfer; 0 (the default) means none.
    void SetTimeout(int seconds) { _timeoutSeconds = seconds < 0 ? 0 : seconds; }
    int Timeout() const { return _timeoutSeconds; }

    /// Starts the transfer on the running engine's WebService; yield the result to wait.
    /// A request without an engine, with a bad URL or sent twice completes at once as a
    /// ConnectionError.
    WaitForSource Send();
    /// Cancels a transfer in flight; the request completes as a ConnectionError "Aborted".
    void Abort();

    bool IsDone() const override { return _result != WebResult::InProgress && _sent; }
    bool IsSent() const { return _sent; }
    WebResult Result() const { return _result; }
    /// HTTP status of the reply; 0 when none came.
    long ResponseCode() const { return _responseCode; }
    /// Transport or HTTP error text; empty on success.
    const std::string& Error() const { return _error; }
    /// The reply body (also on HTTP errors).
    const std::string& Text() const { return _text; }

    const std::string& Url() const { return _url; }
    const WebForm& Form() const { return _form; }
    /// The request's place in the order its service let requests leave, from 1; 0 before it
    /// leaves. The same run gives its requests the same numbers.
    uint64_t Serial() const { return _transferId; }

private:
    friend class WebService;
    WebRequest(std::string url, WebForm form) : _url(std::move(url)), _form(std::move(form)) {}
    void Complete(WebResult result, long code, std::string error, std::string text = {});

    std::string _url;
    WebForm _form;
    int _timeoutSeconds = 0;
    bool _sent = false;
    uint64_t _transferId = 0;  // the service's name for it while in flight
    WebResult _result = WebResult::InProgress;
    long _responseCode = 0;
    std::string _error;
    std::string _text;
};

// ---------------------------------------------------------------------------------------
/// Process-wide web settings (kept across engines).
class Web {
public:
    /// Trusts the CA certificates of a PEM file in addition to the system's (for a
    /// development server); an empty path clears it. Cheap: the file, like the system's
    /// roots, is read on the I/O thread when the first HTTPS request needs them (and read
    /// again for a later connection while it is missing). When it cannot be used, the
    /// request that needed it logs one warning: the file, what is wrong, then `howToFix`.
    static void SetExtraTrustedCaFile(const std::filesystem::path& pemFile, std::string howToFix = {});
    static std::filesystem::path ExtraTrustedCaFile();
};

// ---------------------------------------------------------------------------------------
/// How one request ended on the wire: what a recording of a run keeps and its replay gives
/// back in place of the network.
struct WebReply {
    uint64_t serial = 0;  ///< WebRequest::Serial()
    std::string url;
    WebResult result = WebResult::ConnectionError;
    long status = 0;
    std::string error;
    std::string text;
};

// ---------------------------------------------------------------------------------------
/// The frame's side of the web: hands the requests sent during a frame to its transport at
/// the start of the next one (OnPlatformEvents) and completes, in the order they finished,
/// the requests whose transfers ended meanwhile, before the frame's routines run. Reached
/// through GetService<WebService>(), which gives the network; Offline() gives a service
/// without one.
///
/// The network's transport runs one I/O thread (libcurl's multi interface), started with the
/// first request. Destroying the service (the engine, at quit) stops that thread at once:
/// transfers in flight end unanswered, as in a killed process, and their requests read as
/// ConnectionError "Aborted".
///
/// The wire can be replaced by recorded replies (ReplaceWire): requests then leave and
/// complete on the same frames as in the recorded run, and nothing touches the network.
class WebService final : public EngineService {
public:
    /// Requests travel over the network. Cheap: nothing is started before the first request.
    WebService();
    /// No network at all: every request fails as a ConnectionError on the frame after it
    /// leaves, and nothing is loaded for it (no TLS library, no certificates).
    static std::unique_ptr<WebService> Offline();
    ~WebService() override;

    void OnPlatformEvents() override;
    int Order() const override { return -100; }

    /// Requests sent and not yet completed (including those waiting to leave).
    size_t InFlightCount() const { return _inFlight.size() + _waiting.size(); }
    /// Blocks up to `maxMilliseconds` until a transfer has ended (its request completes at the
    /// next frame). For headless tools and tests that wait on the wire; never call it in the game.
    void WaitForActivity(int maxMilliseconds);

    /// Raised when a request leaves (with its URL, form and timeout), before any byte is
    /// sent: on the frame after Send() at the earliest.
    Event<const WebRequest&> RequestStarted;

    /// Sees each reply that comes off the wire, as its request completes (requests the game
    /// aborts have none). Empty: none is watched.
    void SetReplyObserver(std::function<void(const WebReply&)> observer) {
        _replyObserver = std::move(observer);
    }
    /// Unplugs the network before anything is sent: each frame, once that frame's requests
    /// have left, `deliverDue` hands the replies that ended on this frame to Deliver(), in the
    /// order they ended.
    void ReplaceWire(std::function<void(WebService&)> deliverDue);
    /// Completes the request in flight with the reply's serial; false when there is none or
    /// its URL differs (the run went another way than the one recorded).
    bool Deliver(const WebReply& reply);

private:
    friend class WebRequest;
    explicit WebService(std::unique_ptr<detail::WebTransport> transport);
    void Queue(const std::shared_ptr<WebRequest>& request);
    void Start(const std::shared_ptr<WebRequest>& request);
    void Cancel(WebRequest& request);
    void DeliverCompletions();

    std::unique_ptr<detail::WebTransport> _transport;
    std::vector<std::shared_ptr<WebRequest>> _inFlight;  // handed to the transport, in start order
    std::vector<std::shared_ptr<WebRequest>> _waiting;   // sent, not yet handed to the transport
    std::vector<detail::WebCompletion> _completions;     // reused from frame to frame
    uint64_t _lastTransferId = 0;
    std::function<void(const WebReply&)> _replyObserver;
    std::function<void(WebService&)> _recordedWire;  // set: no network at all
};

}  // namespace Platform
