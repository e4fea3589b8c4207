/*
 * Sends form posts to a test server and checks how each one ends: result class, response code,
 * text and error. The usual path is PostAndRun, which starts a routine that yields on the
 * transfer, runs frames until the routine resumes and hands back the finished request. Tests about
 * frame order, the offline service or aborting call Send and drive the engine themselves. The
 * extra CA file is set outside the engine and would outlast it, so the fixture clears it after
 * each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/web/WebRequest.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWebServer.h"
#include "tests/support/WebTestLoop.h"

using namespace Platform;
using TestSupport::ScriptedReply;
using TestSupport::TempDir;
using TestSupport::TestWebServer;

namespace {

// Has no behaviour of its own; StartRoutine is called on a component, and this one gives the
// routines an owner.
struct Host : Component {};

// The request is taken by value, so the coroutine frame holds a share of it for as long as the
// routine is suspended. The flag behind the pointer belongs to the caller and turns true only when
// the engine resumes the routine after the transfer.
Routine PostAndWait(std::shared_ptr<WebRequest> request, bool* resumed) {
    Platform::WaitInstruction transfer = request->Send();
    co_yield transfer;
    *resumed = true;
}

// Waits for the routine to resume and not merely for IsDone, so every test using this also proves
// that yielding on a transfer wakes the caller. The checks are EXPECTs, so the request is returned
// even when the wait runs out.
std::shared_ptr<WebRequest> PostAndRun(Engine& engine, std::string url, WebForm form, int timeout = 0) {
    auto request = WebRequest::Post(std::move(url), std::move(form));
    request->SetTimeout(timeout);
    bool resumed = false;
    GameObject::Create("host")->AddComponent<Host>()->StartRoutine(PostAndWait(request, &resumed));
    EXPECT_TRUE(TestSupport::RunUntil(
        engine, [&] { return resumed; }, 600.0));
    EXPECT_TRUE(request->IsDone());
    return request;
}

class WebRequestTest : public ::testing::Test {
protected:
    void TearDown() override { Web::SetExtraTrustedCaFile({}); }
    Engine engine;
};

TEST_F(WebRequestTest, PostsAnOrderedFormWithLengthAndNoExpect) {
    TestWebServer server;
    server.Reply("/echo", {.status = 200, .body = R"({"ok":true})"});
    WebForm form;
    // The names go in as b, a, empty, which is not alphabetical, so a form that sorted its fields
    // would fail the body check below.
    form.AddField("b", "2");
    form.AddField("a", "x y&z=1/ü");
    form.AddField("empty", "");
    auto request = PostAndRun(engine, server.BaseUrl() + "/echo", form);

    EXPECT_EQ(request->Result(), WebResult::Success);
    EXPECT_EQ(request->ResponseCode(), 200);
    EXPECT_EQ(request->Text(), R"({"ok":true})");
    EXPECT_TRUE(request->Error().empty());
    const auto received = server.Requests("/echo");
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    EXPECT_EQ(r.method, "POST");
    // Separators inside a value must be escaped or they would split the field: & becomes %26 and =
    // becomes %3D. The ü is sent as its two UTF-8 bytes, %C3%BC, and an empty value keeps its name
    // and equals sign.
    EXPECT_EQ(r.body, "b=2&a=x%20y%26z%3D1%2F%C3%BC&empty=");
    EXPECT_EQ(r.FormNames(), (std::vector<std::string>{"b", "a", "empty"}));
    EXPECT_EQ(r.Form("a"), "x y&z=1/ü");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    // The length counts encoded bytes, 35 for the body above. With no Transfer-Encoding header it
    // is the only thing that tells the server where the body ends.
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
}

TEST_F(WebRequestTest, FailureClasses) {
    TestWebServer server;
    server.Reply("/error", {.status = 500, .body = "boom"});
    server.Reply("/drop", {.kind = ScriptedReply::Kind::Drop});
    // Ten bytes over the limit is enough to have the reply refused.
    server.Reply("/huge", {.status = 200, .body = std::string(WebRequest::MaxReplyBytes + 10, 'x')});

    auto error = PostAndRun(engine, server.BaseUrl() + "/error", {});
    // An HTTP error status is still an answer, so the code and the body stay readable beside the
    // error text.
    EXPECT_EQ(error->Result(), WebResult::ProtocolError);
    EXPECT_EQ(error->ResponseCode(), 500);
    EXPECT_EQ(error->Text(), "boom");
    EXPECT_FALSE(error->Error().empty());

    auto dropped = PostAndRun(engine, server.BaseUrl() + "/drop", {});
    EXPECT_EQ(dropped->Result(), WebResult::ConnectionError);
    // Code 0 means that no HTTP status was received, which tells a dropped connection from a reply
    // such as the 500 above.
    EXPECT_EQ(dropped->ResponseCode(), 0);
    EXPECT_FALSE(dropped->Error().empty());

    auto huge = PostAndRun(engine, server.BaseUrl() + "/huge", {});
    EXPECT_EQ(huge->Result(), WebResult::DataProcessingError);
    // A reply over the limit is discarded whole; the caller never gets a shortened text.
    EXPECT_TRUE(huge->Text().empty());
    EXPECT_NE(huge->Error().find("larger than"), std::string::npos);

    // The address is copied before the stop, so the next request goes to a port where the server
    // no longer listens.
    const std::string closedPort = server.BaseUrl();
    server.Stop();
    auto refused = PostAndRun(engine, closedPort + "/error", {});
    EXPECT_EQ(refused->Result(), WebResult::ConnectionError);
    EXPECT_FALSE(refused->Error().empty());

    auto badUrl = PostAndRun(engine, "file:///etc/passwd", {});
    EXPECT_EQ(badUrl->Result(), WebResult::ConnectionError);
}

TEST_F(WebRequestTest, TimeoutIsWallTimeNotVirtualTime) {
    TestWebServer server;
    server.Reply("/slow", {.status = 200, .body = "late", .delaySeconds = 0.3});
    // Virtual time races far past the 1 s timeout while the reply takes 0.3 s of wall time.
    auto inTime = PostAndRun(engine, server.BaseUrl() + "/slow", {}, 1);
    EXPECT_EQ(inTime->Result(), WebResult::Success);
    EXPECT_EQ(inTime->Text(), "late");

    // Three seconds against a timeout of one, so here the wall clock does run out.
    server.Reply("/slower", {.status = 200, .body = "too late", .delaySeconds = 3.0});
    auto late = PostAndRun(engine, server.BaseUrl() + "/slower", {}, 1);
    EXPECT_EQ(late->Result(), WebResult::ConnectionError);
    // The first letter is left out so that both "Timed out" and "timed out" match.
    EXPECT_NE(late->Error().find("imed out"), std::string::npos) << late->Error();
    EXPECT_TRUE(late->Text().empty());
}

TEST_F(WebRequestTest, HttpsTrustsOnlyAValidChainForTheHost) {
    TestWebServer good({.https = true});
    good.Reply("/p", {.status = 200, .body = "secure"});

    // This must come before the CA file is set, since it shows what happens with the default trust
    // alone.
    auto untrusted = PostAndRun(engine, good.BaseUrl() + "/p", {});
    EXPECT_EQ(untrusted->Result(), WebResult::ConnectionError)
        << "self-made CA must not be trusted by default";

    Web::SetExtraTrustedCaFile(good.CaFile());
    auto trusted = PostAndRun(engine, good.BaseUrl() + "/p", {});
    EXPECT_EQ(trusted->Result(), WebResult::Success) << trusted->Error();
    EXPECT_EQ(trusted->Text(), "secure");

    TestWebServer wrongHost({.https = true, .certificate = TestWebServer::Certificate::WrongHost});
    wrongHost.Reply("/p", {.status = 200, .body = "secure"});
    auto mismatch = PostAndRun(engine, wrongHost.BaseUrl() + "/p", {});
    EXPECT_EQ(mismatch->Result(), WebResult::ConnectionError);
    // Two requests were made to the first server but only the trusted one was counted. A rejected
    // certificate ends the connection before the form is sent, which is also why the second server
    // counts none.
    EXPECT_EQ(good.RequestCount("/p"), 1u);
    EXPECT_EQ(wrongHost.RequestCount("/p"), 0u);
}

TEST_F(WebRequestTest, AnUnusableCaFileIsNamedOnceWhenAnHttpsRequestNeedsIt) {
    TestWebServer plain;
    plain.Reply("/p", {.status = 200, .body = "plain"});
    TestWebServer secure({.https = true});
    secure.Reply("/p", {.status = 200, .body = "secure"});
    TempDir dir("web-ca");
    const std::filesystem::path notPem = dir / "not-a-ca.pem";
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // request reads the file.
    std::ofstream(notPem) << "hello";

    struct Case {
        std::filesystem::path file;
        const char* problem;
    };
    // The two ways to be unusable: the file is absent, or it can be read but has no certificate in
    // it.
    for (const Case& c : {Case{dir / "missing.pem", "missing or unreadable"}, Case{notPem, "holds no PEM"}}) {
        SCOPED_TRACE(c.file.string());
        LogCapture log;
        Web::SetExtraTrustedCaFile(c.file, "Start the server that makes it.");
        EXPECT_EQ(log.Count(LogType::Warning), 0u) << "nothing is read before a request needs it";
        EXPECT_EQ(PostAndRun(engine, plain.BaseUrl() + "/p", {})->Result(), WebResult::Success);
        EXPECT_EQ(log.Count(LogType::Warning), 0u) << "plain HTTP needs no certificate";

        EXPECT_EQ(PostAndRun(engine, secure.BaseUrl() + "/p", {})->Result(), WebResult::ConnectionError);
        // The second HTTPS request fails like the first but adds no warning, as the total of 1
        // below shows. Setting the other file in the next round allows a new one.
        EXPECT_EQ(PostAndRun(engine, secure.BaseUrl() + "/p", {})->Result(), WebResult::ConnectionError);
        EXPECT_EQ(log.Count(LogType::Warning), 1u);
        // The total is 1 and each of these three searches also finds 1, so the path, the problem
        // and the hint all stand in the same warning.
        EXPECT_EQ(log.Count(LogType::Warning, c.file.string()), 1u);
        EXPECT_EQ(log.Count(LogType::Warning, c.problem), 1u);
        EXPECT_EQ(log.Count(LogType::Warning, "Start the server that makes it."), 1u);
    }

    // A file that appears later is read by the next connection, without a restart.
    LogCapture quiet;
    const std::filesystem::path late = dir / "late.pem";
    Web::SetExtraTrustedCaFile(late);
    EXPECT_EQ(PostAndRun(engine, secure.BaseUrl() + "/p", {})->Result(), WebResult::ConnectionError);
    // The path is not set again after the copy; a failed read must therefore not be remembered as
    // final.
    std::filesystem::copy_file(secure.CaFile(), late);
    auto trusted = PostAndRun(engine, secure.BaseUrl() + "/p", {});
    EXPECT_EQ(trusted->Result(), WebResult::Success) << trusted->Error();
}

TEST_F(WebRequestTest, TransfersEndBetweenFramesAndCompleteAtTheNextInTheOrderTheyEnded) {
    TestWebServer server;
    server.Reply("/slow", {.status = 200, .body = "slow", .delaySeconds = 0.4});
    server.Reply("/fast", {.status = 200, .body = "fast"});
    server.Reply("/middle", {.status = 200, .body = "middle", .delaySeconds = 0.2});
    std::vector<std::string> resumed;
    auto post = [&](const std::string& path) {
        auto request = WebRequest::Post(server.BaseUrl() + path, {});
        // The lambda takes the request and the list as parameters, which are copied into the
        // coroutine frame. Captures would live in the closure, a temporary that is gone before the
        // routine resumes.
        GameObject::Create("host")->AddComponent<Host>()->StartRoutine(
            [](std::shared_ptr<WebRequest> r, std::vector<std::string>* order) -> Routine {
                Platform::WaitInstruction transfer = r->Send();
                co_yield transfer;
                order->push_back(r->Text());
            }(request, &resumed));
        return request;
    };
    // Sent as slow, fast, middle with delays of 0.4, 0, and 0.2 s, so the order of ending differs
    // from the order of sending.
    const std::vector<std::shared_ptr<WebRequest>> requests{post("/slow"), post("/fast"), post("/middle")};
    engine.Tick();  // all three leave together
    WebService& web = engine.GetService<WebService>();
    const auto doneCount = [&] {
        return static_cast<size_t>(
            std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r->IsDone(); }));
    };
    for (int frame = 0; frame < 10000 && resumed.size() < 3; ++frame) {
        // Waits on the network without running a frame, which lets a transfer end between two
        // ticks. The comparison below then fails if IsDone changes before the next Tick.
        web.WaitForActivity(1000);
        // An ended transfer is still in progress for the frame's code until the next frame.
        EXPECT_EQ(doneCount(), resumed.size());
        engine.Tick();
    }
    EXPECT_EQ(resumed, (std::vector<std::string>{"fast", "middle", "slow"}));
}

TEST(OfflineWebService, FailsEveryRequestOnTheNextFrameAndSendsNothing) {
    Engine engine;
    // Installed before any request is made, so both of them go through the offline service.
    WebService& web = engine.InstallService(WebService::Offline());
    TestWebServer server;
    server.Reply("/p", {.status = 200, .body = "x"});
    int started = 0;
    web.RequestStarted.Subscribe([&](const WebRequest&) { ++started; });
    // This server is up and would answer, so its count of 0 at the end comes from the service
    // being offline.
    auto first = WebRequest::Post(server.BaseUrl() + "/p", {});
    auto second = WebRequest::Post("https://gm.example.com/p", {});
    first->Send();
    second->Send();
    EXPECT_FALSE(first->IsDone());
    engine.RunFrames(3);  // they leave, and their failures are in on the frame after
    for (const auto& request : {first, second}) {
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(request->Result(), WebResult::ConnectionError);
        EXPECT_EQ(request->ResponseCode(), 0);
        EXPECT_NE(request->Error().find("offline"), std::string::npos) << request->Error();
    }
    // RequestStarted is raised for offline requests too, so its listeners see them leave although
    // nothing is sent.
    EXPECT_EQ(started, 2);
    EXPECT_EQ(web.InFlightCount(), 0u);
    EXPECT_EQ(server.RequestCount("/p"), 0u);
}

TEST_F(WebRequestTest, AbortCompletesTheRequest) {
    TestWebServer server;
    server.Reply("/slow", {.status = 200, .body = "x", .delaySeconds = 5.0});
    auto aborted = WebRequest::Post(server.BaseUrl() + "/slow", {});
    aborted->Send();
    EXPECT_FALSE(aborted->IsDone());
    // No frame runs after this call: Abort itself completes the request and takes it out of the
    // count in flight.
    aborted->Abort();
    EXPECT_TRUE(aborted->IsDone());
    EXPECT_EQ(aborted->Error(), "Aborted");
    EXPECT_EQ(engine.GetService<WebService>().InFlightCount(), 0u);
    server.Stop();
}

}  // namespace
