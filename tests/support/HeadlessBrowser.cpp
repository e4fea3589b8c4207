/*
 * Runs a Chromium child process and speaks the DevTools protocol with it over two pipes, as JSON
 * messages that each end in a NUL byte. Launch() starts the child, opens a page and stores its
 * session id; from then on the page methods go through Call(), which adds that session, to Send(),
 * which writes one command and reads until its reply arrives. Page events that turn up during such
 * a wait go to Note(), which keeps errors for Diagnostics(). Commands run strictly one after
 * another, and the destructor still needs the pipes to ask the browser to close.
 */
#include "tests/support/HeadlessBrowser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace TestSupport {

using nlohmann::json;
using Platform::Error;
using Platform::Result;

namespace {

// A pipe end moved to a descriptor above the ones a child is given (3 and 4), close-on-exec.
int HighDescriptor(int fd) {
    // Without the move, a pipe end that already was 3 or 4 would be overwritten by the child's
    // dup2 calls. With replies[1] on 3, for example, dup2(commands[0], 3) would close it before it
    // could be copied to 4.
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

// Each character adds 6 bits, and a byte is taken out whenever at least 8 are waiting. For "TWFu",
// T is 19 and W is 22: the buffer holds 19 * 64 + 22 = 1238 in 12 bits, and 1238 >> 4 = 77 gives
// 'M', with 4 bits left over for the next byte.
std::string Base64Decode(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    int bits = 0, buffer = 0;
    for (char c : text) {
        const int v = value(c);
        // Padding '=' and line breaks carry no bits and are skipped.
        if (v < 0) continue;
        buffer = (buffer << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

}  // namespace

std::filesystem::path HeadlessBrowser::Executable() {
    // An empty variable counts as unset. A path set here is returned without checking that it
    // exists, so a wrong one shows up later, when the child cannot execute it.
    if (const char* chosen = std::getenv("BRAWN_CHROMIUM"); chosen && *chosen) return chosen;
    std::error_code ignored;
    if (std::filesystem::exists("/usr/bin/chromium", ignored)) return "/usr/bin/chromium";
    return {};
}

HeadlessBrowser::HeadlessBrowser() = default;

Result<std::unique_ptr<HeadlessBrowser>> HeadlessBrowser::Launch(int width, int height) {
    const std::filesystem::path program = Executable();
    if (program.empty()) return Error{"no Chromium here: run tools/install-deps (or set BRAWN_CHROMIUM)"};
    // A browser that dies mid-command must fail that command, not end the test program.
    signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<HeadlessBrowser> browser(new HeadlessBrowser());
    int commands[2], replies[2];
    if (pipe(commands) != 0 || pipe(replies) != 0) return Error{"cannot make the browser's pipes"};
    for (int* fd : {&commands[0], &commands[1], &replies[0], &replies[1]}) *fd = HighDescriptor(*fd);

    std::vector<std::string> argv = {program.string(),
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--remote-debugging-pipe",
                                     "--user-data-dir=" + (browser->_profile / "profile").string(),
                                     "about:blank"};
    if (geteuid() == 0) argv.insert(argv.begin() + 1, "--no-sandbox");
    // These pointers refer into argv's strings, so argv must not change from here until execv.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const std::string logFile = (browser->_profile / "browser.log").string();

    const pid_t child = fork();
    // dup2 leaves its copies without the close-on-exec flag, so 3 and 4 survive execv while the
    // high originals close by themselves.
    if (child == 0) {
        // The protocol's descriptors: the browser reads commands on 3 and writes replies on 4.
        dup2(commands[0], 3);
        dup2(replies[1], 4);
        const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        execv(args[0], args.data());
        // _exit skips the exit handlers and stream buffers inherited from the test program, which
        // must not run or be flushed a second time in the child.
        _exit(127);
    }
    // The parent drops the child's ends. If it kept replies[1] open, reading would never report
    // end of file after the browser died, and a command would wait for its full timeout instead of
    // failing at once.
    close(commands[0]);
    close(replies[1]);
    // Stored before the fork result is checked, so that the destructor closes both pipes on the
    // failure path too.
    browser->_pid = child;
    browser->_toBrowser = commands[1];
    browser->_fromBrowser = replies[0];
    if (child < 0) return Error{"cannot start " + program.string()};

    // The first command also waits for the browser to start, hence the longer timeout. It goes
    // without a session because no page is attached yet.
    auto target = browser->Send("Target.createTarget", {{"url", "about:blank"}}, "", 30.0);
    if (!target)
        return Error{"the browser did not answer: " + target.ErrorMessage() + "\n" + browser->Diagnostics()};
    // With "flatten", page messages share this pipe and are told apart by a top-level sessionId,
    // which is the form Send() writes.
    auto attached = browser->Send("Target.attachToTarget",
                                  {{"targetId", (*target)["targetId"]}, {"flatten", true}}, "", 15.0);
    if (!attached) return Error{"cannot attach to the page: " + attached.ErrorMessage()};
    browser->_session = (*attached)["sessionId"].get<std::string>();
    // Without these two domains enabled the browser sends no page or runtime events, and Note()
    // would have no exceptions or console errors to collect.
    for (const char* domain : {"Page.enable", "Runtime.enable"})
        if (auto enabled = browser->Call(domain); !enabled) return Error{enabled.ErrorMessage()};
    auto sized =
        browser->Call("Emulation.setDeviceMetricsOverride",
                      {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}});
    if (!sized) return Error{sized.ErrorMessage()};
    return browser;
}

HeadlessBrowser::~HeadlessBrowser() {
    if (_pid > 0) {
        (void)Send("Browser.close", json::object(), "", 2.0);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // waitpid returns 0 while the child still runs. After 5 seconds it is killed and waited
        // for once more, so no zombie process is left behind.
        while (waitpid(_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(_pid, SIGKILL);
                waitpid(_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (_toBrowser >= 0) close(_toBrowser);
    if (_fromBrowser >= 0) close(_fromBrowser);
}

// Fails when the pipe breaks, the browser answers with an error, or the timeout passes. The
// timeout covers waiting for the reply, not the writing.
Result<json> HeadlessBrowser::Send(const std::string& method, json params, const std::string& session,
                                   double timeoutSeconds) {
    const int64_t id = _nextId++;
    json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    std::string text = message.dump();
    text.push_back('\0');  // each message ends with a NUL byte
    // A pipe may accept just part of a long message, so writing goes on from where it stopped.
    for (size_t sent = 0; sent < text.size();) {
        const ssize_t n = write(_toBrowser, text.data() + sent, text.size() - sent);
        if (n <= 0) return Error{method + ": the browser is gone"};
        sent += static_cast<size_t>(n);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        // Complete messages already buffered are handled before more is read. One read may bring
        // several messages or end in the middle of one; the rest stays in _received, also for the
        // next Send().
        for (size_t end = _received.find('\0'); end != std::string::npos; end = _received.find('\0')) {
            const json reply = json::parse(_received.substr(0, end), nullptr, false);
            _received.erase(0, end + 1);
            if (!reply.is_object()) continue;
            if (!reply.contains("id")) {
                Note(reply);
                continue;
            }
            // A reply with another id belongs to an earlier command that timed out, and is
            // dropped.
            if (reply["id"] != id) continue;
            if (reply.contains("error")) return Error{method + ": " + reply["error"].dump()};
            return reply.value("result", json::object());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Error{method + ": no answer within " + std::to_string(timeoutSeconds) + " s"};
        pollfd wait{_fromBrowser, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline check decides.
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(_fromBrowser, buffer, sizeof buffer);
        if (n <= 0) return Error{method + ": the browser closed its pipe"};
        _received.append(buffer, static_cast<size_t>(n));
    }
}

// Runs only from within Send(), so an error the page raises between commands is recorded when a
// later command reads the pipe.
void HeadlessBrowser::Note(const json& event) {
    const std::string method = event.value("method", "");
    const json& params = event.contains("params") ? event["params"] : json::object();
    if (method == "Runtime.exceptionThrown") {
        _pageErrors.push_back("exception: " + params.value("exceptionDetails", json::object()).dump());
    } else if (method == "Runtime.consoleAPICalled" && params.value("type", "") == "error") {
        _pageErrors.push_back("console.error: " + params.value("args", json::array()).dump());
    }
}

Result<json> HeadlessBrowser::Call(const std::string& method, json params, double timeoutSeconds) {
    return Send(method, std::move(params), _session, timeoutSeconds);
}

Result<bool> HeadlessBrowser::IgnoreCertificateErrors() {
    auto done = Call("Security.setIgnoreCertificateErrors", {{"ignore", true}});
    if (!done) return Error{done.ErrorMessage()};
    return true;
}

Result<bool> HeadlessBrowser::Open(const std::string& url) {
    auto navigated = Call("Page.navigate", {{"url", url}});
    if (!navigated) return Error{navigated.ErrorMessage()};
    if (navigated->contains("errorText"))
        return Error{"cannot open " + url + ": " + (*navigated)["errorText"].dump()};
    // The reply to Page.navigate can come before the page has loaded, so loading is polled for.
    // The address check keeps the initial blank page, itself already complete, from passing as the
    // new one; opening about:blank would therefore time out.
    if (!WaitFor("document.readyState === 'complete' && location.href !== 'about:blank'", 15.0))
        return Error{url + " did not finish loading"};
    return true;
}

Result<json> HeadlessBrowser::Evaluate(const std::string& expression) {
    auto result = Call("Runtime.evaluate",
                       {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
    if (!result) return Error{result.ErrorMessage()};
    if (result->contains("exceptionDetails"))
        return Error{"the script threw: " + (*result)["exceptionDetails"].dump() + "\n" + expression};
    const json& value = (*result)["result"];
    // A result such as undefined comes without a "value" member and is returned as JSON null.
    return value.contains("value") ? value["value"] : json();
}

// Evaluates at least once, even with zero seconds. A failing evaluation counts as "not yet", so
// the expression may use elements that do not exist so far. The deadline is checked between
// evaluations, so a slow one can overrun it.
bool HeadlessBrowser::WaitFor(const std::string& expression, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        auto value = Evaluate("Boolean(" + expression + ")");
        if (value && value->is_boolean() && value->get<bool>()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

Result<bool> HeadlessBrowser::Click(const std::string& selector) {
    // Dumping the selector as JSON yields a quoted script literal, so quotes inside it do no harm.
    // Scrolling comes before measuring because mouse events use viewport coordinates: an element
    // then at x 100 and 40 wide is clicked at x 120.
    const std::string find =
        "(() => { const e = document.querySelector(" + json(selector).dump() +
        "); if (!e) return null; e.scrollIntoView({block: 'center'});"
        " const r = e.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()";
    auto point = Evaluate(find);
    if (!point) return Error{point.ErrorMessage()};
    if (!point->is_array()) return Error{"nothing on the page matches " + selector};
    const double x = (*point)[0], y = (*point)[1];
    for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"}) {
        json event = {{"type", type}, {"x", x}, {"y", y}};
        // The move comes first, as with a real mouse, and carries no button.
        if (std::string(type) != "mouseMoved") {
            event["button"] = "left";
            event["clickCount"] = 1;
        }
        if (auto sent = Call("Input.dispatchMouseEvent", event); !sent) return Error{sent.ErrorMessage()};
    }
    return true;
}

Result<bool> HeadlessBrowser::Screenshot(const std::filesystem::path& file) {
    auto shot = Call("Page.captureScreenshot", {{"format", "png"}}, 30.0);
    if (!shot) return Error{shot.ErrorMessage()};
    if (!WriteFileBytes(file, Base64Decode((*shot)["data"].get<std::string>())))
        return Error{"cannot write " + file.string()};
    return true;
}

std::string HeadlessBrowser::Diagnostics() const {
    std::string text;
    for (const auto& line : _pageErrors) text += line + "\n";
    const std::string log = ReadFileBytes(_profile / "browser.log");
    // A log of 5000 bytes is cut to start at 3000; one of 2000 or fewer is kept whole.
    return text + "browser output (last 2000 bytes):\n" +
           log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}

}  // namespace TestSupport
