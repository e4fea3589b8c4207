#pragma once
// A real browser for tests of web pages: Debian's Chromium, headless, driven over the DevTools
// protocol on a pipe (--remote-debugging-pipe), so no port is opened and nothing is downloaded.
// A test loads a page, waits for what a person would see, clicks with the mouse, and takes
// screenshots.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/core/Result.h"
#include "tests/support/TempDir.h"

namespace TestSupport {

class HeadlessBrowser {
public:
    /// The browser program: $BRAWN_CHROMIUM, else /usr/bin/chromium; empty when neither exists
    /// (tools/install-deps installs it).
    static std::filesystem::path Executable();

    /// Starts the browser with a fresh profile and one blank page of `width` x `height` CSS
    /// pixels; as root it runs without its sandbox (which needs an unprivileged user).
    static Platform::Result<std::unique_ptr<HeadlessBrowser>> Launch(int width = 1400, int height = 1600);
    /// Closes the browser (killed when it does not exit within a few seconds).
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    /// Sends a DevTools command to the page and waits for its result.
    Platform::Result<nlohmann::json> Call(const std::string& method,
                                          nlohmann::json params = nlohmann::json::object(),
                                          double timeoutSeconds = 15.0);
    /// Accepts any certificate, as a person who clicked through the warning would.
    Platform::Result<bool> IgnoreCertificateErrors();
    /// Loads `url` and waits until the document has loaded.
    Platform::Result<bool> Open(const std::string& url);
    /// The value of a JavaScript expression in the page (promises awaited); an exception fails.
    Platform::Result<nlohmann::json> Evaluate(const std::string& expression);
    /// Evaluates `expression` every 50 ms until it is truthy; false after `seconds`.
    bool WaitFor(const std::string& expression, double seconds = 10.0);
    /// Moves the mouse to the middle of the first element `selector` matches and clicks there.
    Platform::Result<bool> Click(const std::string& selector);
    /// Writes what the page shows as a PNG.
    Platform::Result<bool> Screenshot(const std::filesystem::path& file);
    /// JavaScript exceptions and console errors of the page so far, and the browser's own output.
    std::string Diagnostics() const;

private:
    HeadlessBrowser();
    Platform::Result<nlohmann::json> Send(const std::string& method, nlohmann::json params,
                                          const std::string& session, double timeoutSeconds);
    void Note(const nlohmann::json& event);

    TempDir _profile{"headless-browser"};
    pid_t _pid = -1;
    int _toBrowser = -1;
    int _fromBrowser = -1;
    std::string _received;  // bytes read and not yet split into messages
    int64_t _nextId = 1;
    std::string _session;
    std::vector<std::string> _pageErrors;
};

}  // namespace TestSupport
