// The transports of a run without a network. The null one fails every request as a phone in
// flight mode would, without a socket, a TLS library or a certificate store being touched; the
// unplugged one answers none (a replay answers them from its recording).

#include <algorithm>

#include "platform/web/detail/WebTransport.h"

namespace Platform::detail {

namespace {

class NullTransport final : public WebTransport {
public:
    void Submit(WebJob job) override {
        _ready.push_back({.id = job.id,
                          .result = WebResult::ConnectionError,
                          .status = 0,
                          .error = "No network: this run is offline",
                          .text = {}});
    }
    void Cancel(uint64_t id) override {
        std::erase_if(_ready, [id](const WebCompletion& c) { return c.id == id; });
    }
    void TakeCompletions(std::vector<WebCompletion>& out, std::vector<std::string>&) override {
        std::move(_ready.begin(), _ready.end(), std::back_inserter(out));
        _ready.clear();
    }
    void WaitForCompletion(int) override {}  // every request is over as soon as it is submitted

private:
    std::vector<WebCompletion> _ready;
};

// Takes requests and never answers them: a replay completes them with the recorded replies.
class UnpluggedTransport final : public WebTransport {
public:
    void Submit(WebJob) override {}
    void Cancel(uint64_t) override {}
    void TakeCompletions(std::vector<WebCompletion>&, std::vector<std::string>&) override {}
    void WaitForCompletion(int) override {}
};

}  // namespace

std::unique_ptr<WebTransport> MakeNullTransport() { return std::make_unique<NullTransport>(); }
std::unique_ptr<WebTransport> MakeUnpluggedTransport() { return std::make_unique<UnpluggedTransport>(); }

}  // namespace Platform::detail
