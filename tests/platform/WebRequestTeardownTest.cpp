/*
 * Checks that destroying an Engine completes the web requests it still holds, so code that kept a
 * shared_ptr to one can read a final result. Each test declares the server and its request
 * pointers outside the engine's scope and lets that scope end while the replies are still delayed
 * by seconds. The results are then read with no engine left to run a frame.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/web/WebRequest.h"
#include "tests/support/TestWebServer.h"
#include "tests/support/WebTestLoop.h"

using namespace Platform;

TEST(WebRequestTeardown, EngineEndCompletesRequestsInFlight) {
    TestSupport::TestWebServer server;
    server.Reply("/slow", {.status = 200, .body = "x", .delaySeconds = 5.0});
    std::shared_ptr<WebRequest> request;
    {
        Engine engine;
        request = WebRequest::Post(server.BaseUrl() + "/slow", {});
        request->Send();
        engine.RunFrames(2);
        EXPECT_FALSE(request->IsDone());
    }
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(request->Result(), WebResult::ConnectionError);
    server.Stop();
}

TEST(WebRequestTeardown, TransfersOnTheWireAndRequestsWaitingToLeaveEndUnanswered) {
    TestSupport::TestWebServer server;
    server.Reply("/hang", {.status = 200, .body = "never read", .delaySeconds = 30.0});
    std::vector<std::shared_ptr<WebRequest>> requests;
    {
        Engine running;
        int started = 0;
        running.GetService<WebService>().RequestStarted.Subscribe([&](const WebRequest&) { ++started; });
        for (int i = 0; i < 3; ++i) {
            requests.push_back(WebRequest::Post(server.BaseUrl() + "/hang", {}));
            requests.back()->Send();
        }
        // Once the server has counted all three, these requests are really on the wire and not
        // queued in the client.
        ASSERT_TRUE(TestSupport::RunUntil(
            running, [&] { return server.RequestCount("/hang") == 3; }, 60.0));
        requests.push_back(WebRequest::Post(server.BaseUrl() + "/hang", {}));
        requests.back()->Send();  // still waiting to leave when the engine goes
        // No frame has run since the fourth Send, and Send alone does not raise RequestStarted, so
        // the count stays at 3.
        EXPECT_EQ(started, 3);
    }
    for (const auto& request : requests) {
        EXPECT_TRUE(request->IsDone());
        EXPECT_EQ(request->Result(), WebResult::ConnectionError);
        EXPECT_EQ(request->Error(), "Aborted");
        EXPECT_TRUE(request->Text().empty());
    }
    server.Stop();
}
