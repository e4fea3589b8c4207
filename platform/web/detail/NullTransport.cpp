// The transport of a run without a network: every request fails as a phone in flight mode
// would fail it, without a socket, a TLS library or a certificate store being touched.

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

}  // namespace

std::unique_ptr<WebTransport> MakeNullTransport() { return std::make_unique<NullTransport>(); }

}  // namespace Platform::detail
