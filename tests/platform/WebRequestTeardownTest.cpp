#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/web/WebRequest.h"
#include "tests/support/TestWebServer.h"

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
