/*
 * Carries a form post from Send() to its recorded outcome. Send() marks the request as sent and
 * puts it in _waiting; the next OnPlatformEvents moves it to _inFlight under a new transfer id and
 * submits it to the transport, then matches finished transfers to requests by that id. Both lists
 * share ownership, so a request outlives a caller that lets go of it. Cancel, Deliver and
 * DeliverCompletions take a request off its list before calling Complete, so a late reply finds no
 * match.
 */
#include "platform/web/WebRequest.h"

#include <algorithm>
#include <cctype>

#include "platform/core/Console.h"
#include "platform/web/detail/WebTransport.h"

namespace Platform {

// --- WebForm -------------------------------------------------------------------------------

std::string PercentEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char ch : text) {
        // The unsigned value keeps bytes above 127 from giving a negative index into kHex below.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += ch;
        } else {
            // High half first, then low: byte 0xE9 gives 14 and 9, so "%E9". A space becomes
            // "%20", not "+".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// An absent field and one with an empty value look the same. The view points into the form's own
// storage, so it must not be kept across AddField.
std::string_view WebForm::Value(std::string_view name) const {
    for (const auto& [key, value] : _fields)
        if (key == name) return value;
    return {};
}

std::string WebForm::Encode() const {
    std::string out;
    for (const auto& [name, value] : _fields) {
        // A first field with empty name and value still leaves "=" in the output, so testing for
        // emptiness never loses a separator.
        if (!out.empty()) out += '&';
        out += PercentEncode(name);
        out += '=';
        out += PercentEncode(value);
    }
    return out;
}

namespace {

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

// --- WebRequest ----------------------------------------------------------------------------

std::shared_ptr<WebRequest> WebRequest::Post(std::string url, WebForm form) {
    return std::shared_ptr<WebRequest>(new WebRequest(std::move(url), std::move(form)));
}

void WebRequest::Complete(WebResult result, long code, std::string error, std::string text) {
    _result = result;
    _responseCode = code;
    _error = std::move(error);
    _text = std::move(text);
    // Serial() reads 0 again from here on, so whoever needs the number must take it before
    // completion.
    _transferId = 0;
}

WaitForSource WebRequest::Send() {
    std::shared_ptr<WebRequest> self = shared_from_this();
    // A second call leaves the request's state alone and waits on the first transfer.
    if (_sent) {
        Console::Warning("WebRequest: '" + _url + "' was sent already; a request is sent once.");
        return WaitForSource{self};
    }
    // IsDone() needs this flag as well as a result, so it is set before the failures below
    // complete the request.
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

WebService::WebService() : WebService(detail::MakeCurlTransport()) {}

WebService::WebService(std::unique_ptr<detail::WebTransport> transport) : _transport(std::move(transport)) {}

std::unique_ptr<WebService> WebService::Offline() {
    return std::unique_ptr<WebService>(new WebService(detail::MakeNullTransport()));
}

WebService::~WebService() {
    _transport.reset();  // transfers end here, as a killed process ends them
    for (const auto& request : _inFlight) request->Complete(WebResult::ConnectionError, 0, "Aborted");
    for (const auto& request : _waiting) request->Complete(WebResult::ConnectionError, 0, "Aborted");
}

void WebService::Queue(const std::shared_ptr<WebRequest>& request) { _waiting.push_back(request); }

void WebService::Start(const std::shared_ptr<WebRequest>& request) {
    WebRequest& r = *request;
    // Ids start at 1, which leaves 0 free to mean "not in flight". Setting the id before the event
    // lets handlers read Serial().
    r._transferId = ++_lastTransferId;
    _inFlight.push_back(request);
    RequestStarted.Raise(r);
    // The timeout is read only now, so SetTimeout still counts between Send() and this frame.
    _transport->Submit(
        {.id = r._transferId, .url = r._url, .body = r._form.Encode(), .timeoutSeconds = r._timeoutSeconds});
}

void WebService::Cancel(WebRequest& request) {
    const auto matches = [&](const auto& p) { return p.get() == &request; };
    if (const auto w = std::find_if(_waiting.begin(), _waiting.end(), matches); w != _waiting.end()) {
        // The list may hold the last reference; this one keeps `request` valid until Complete
        // returns.
        std::shared_ptr<WebRequest> keep = *w;
        _waiting.erase(w);
        request.Complete(WebResult::ConnectionError, 0, "Aborted");
        return;
    }
    const auto it = std::find_if(_inFlight.begin(), _inFlight.end(), matches);
    if (it == _inFlight.end()) return;
    std::shared_ptr<WebRequest> keep = *it;
    _inFlight.erase(it);
    // Must come before Complete, which resets the id.
    _transport->Cancel(request._transferId);
    request.Complete(WebResult::ConnectionError, 0, "Aborted");
}

void WebService::OnPlatformEvents() {
    if (!_waiting.empty()) {
        // A RequestStarted handler may send another request. Swapping the list out keeps this
        // loop's iterators valid, and the new request leaves on the next frame.
        std::vector<std::shared_ptr<WebRequest>> leaving;
        leaving.swap(_waiting);
        for (const auto& request : leaving) Start(request);
    }
    if (_recordedWire)
        _recordedWire(*this);
    else if (!_inFlight.empty())
        DeliverCompletions();
}

void WebService::ReplaceWire(std::function<void(WebService&)> deliverDue) {
    _transport = detail::MakeUnpluggedTransport();
    // An empty callback becomes one that does nothing, so _recordedWire still tests as set and the
    // transport is not polled.
    _recordedWire = deliverDue ? std::move(deliverDue) : [](WebService&) {};
}

bool WebService::Deliver(const WebReply& reply) {
    const auto it = std::find_if(_inFlight.begin(), _inFlight.end(),
                                 [&](const auto& p) { return p->_transferId == reply.serial; });
    // On a URL mismatch the request stays in flight.
    if (it == _inFlight.end() || (*it)->_url != reply.url) return false;
    std::shared_ptr<WebRequest> request = std::move(*it);
    _inFlight.erase(it);
    request->Complete(reply.result, reply.status, reply.error, reply.text);
    return true;
}

void WebService::DeliverCompletions() {
    std::vector<std::string> warnings;
    _completions.clear();
    _transport->TakeCompletions(_completions, warnings);
    for (const std::string& warning : warnings) Console::Warning(warning);
    for (detail::WebCompletion& c : _completions) {
        const auto it = std::find_if(_inFlight.begin(), _inFlight.end(),
                                     [&](const auto& p) { return p->_transferId == c.id; });
        if (it == _inFlight.end()) continue;  // aborted after it ended
        std::shared_ptr<WebRequest> request = std::move(*it);
        _inFlight.erase(it);
        // The observer runs first because Complete takes the error and text out of `c`.
        if (_replyObserver) _replyObserver({c.id, request->_url, c.result, c.status, c.error, c.text});
        request->Complete(c.result, c.status, std::move(c.error), std::move(c.text));
    }
    _completions.clear();
}

void WebService::WaitForActivity(int maxMilliseconds) {
    // Waiting requests leave only in OnPlatformEvents, so blocking here would just delay them.
    if (_recordedWire || _inFlight.empty() || !_waiting.empty()) return;
    _transport->WaitForCompletion(maxMilliseconds);
}

}  // namespace Platform
