#pragma once
// What moves the bytes of the web service's requests. The service (the frame's side) owns
// the WebRequest objects and hands a transport plain copies of what to send; the transport
// hands back plain completions. Nothing here points into a WebRequest, so a transport may
// work wherever it likes as long as its four calls keep their promises.
//
// Transports: the network (libcurl, CurlTransport.cpp), none at all (NullTransport.cpp: every
// request fails at once, or unplugged: none is ever answered, for a replay's recorded replies).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/web/WebRequest.h"

namespace Platform::detail {

/// One request to send: a POST of `body` (an encoded form) to `url`.
struct WebJob {
    uint64_t id = 0;
    std::string url;
    std::string body;
    int timeoutSeconds = 0;  ///< wall time for the whole transfer; 0 means none
};

/// How one request ended. `text` is the reply body (empty on a transport failure).
struct WebCompletion {
    uint64_t id = 0;
    WebResult result = WebResult::ConnectionError;
    long status = 0;
    std::string error;
    std::string text;
};

class WebTransport {
public:
    virtual ~WebTransport() = default;
    /// Takes a request to send; never waits on the wire.
    virtual void Submit(WebJob job) = 0;
    /// Forgets a request: its transfer stops and no completion is handed back for it.
    virtual void Cancel(uint64_t id) = 0;
    /// Appends the completions ready since the last call to `out`, in the order the
    /// transfers ended, and the warnings to log for them (before them) to `warnings`.
    virtual void TakeCompletions(std::vector<WebCompletion>& out, std::vector<std::string>& warnings) = 0;
    /// Blocks up to `maxMilliseconds` until TakeCompletions() has something to give.
    virtual void WaitForCompletion(int maxMilliseconds) = 0;
};

std::unique_ptr<WebTransport> MakeCurlTransport();
std::unique_ptr<WebTransport> MakeNullTransport();
/// No wire at all: requests are taken and never answered (a replay answers them itself).
std::unique_ptr<WebTransport> MakeUnpluggedTransport();

}  // namespace Platform::detail
