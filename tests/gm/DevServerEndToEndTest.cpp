// The GM client against the studio's local development server (the peer it must speak to):
// HTTPS with the server's own CA, the handshake, the remote settings and the live-tuning
// report, then a relaunch that keeps the player.

#include <gtest/gtest.h>

#include <fstream>

#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmLiveTune.h"
#include "gm/ZepRemoteSettings.h"
#include "platform/web/WebRequest.h"
#include "tests/support/GmTestWorld.h"
#include "tools/gm-devserver/Server.h"

using namespace ZephyrGM;

namespace {

TEST(GmEndToEnd, HandshakeSettingsAndReportWithTheDevelopmentServer) {
    TestSupport::TempDir serverDir;
    std::ofstream(serverDir / "settings.json") << R"({
        "gameSettings": {"minClientVersion": 1.0, "trackProgress": true, "liveTuneEnabled": true},
        "settings": {"welcome": "hello", "idfaAuthenticationOnInitialize": false},
        "qualitySetting": 7,
        "abTest": {"abTestId": 4, "groupCount": 2}})";
    GmDevServer::ServerOptions options;
    options.port = 0;
    options.dataDir = serverDir / "data";
    options.settingsFile = serverDir / "settings.json";
    options.gameId = 77;
    options.secretKey = "s3cr3t-k3y";
    options.log = [](std::string_view) {};
    auto server = GmDevServer::Server::Start(options);
    ASSERT_TRUE(server) << server.ErrorMessage();

    int64_t player = 0;
    {
        TestSupport::GmTestWorld world({.gmConfig = R"("trackerUrl": ")" + (*server)->BaseUrl() +
                                                    R"(", "trustedCaFile": ")" +
                                                    (*server)->CaCertificate().string() + "\""});
        Platform::GameObject::Create("GM")->AddComponent<ZepGmController>();
        ASSERT_TRUE(world.RunUntil(
            [] { return ZepGmControllerBase::IsInitialized() && ZepGm::IsInitialized(); }, 30.0));
        player = ZepGm::PlayerId();
        EXPECT_NE(player, 0);
        EXPECT_EQ(ZepGm::Config()->AbTestId(), 4);
        EXPECT_TRUE(ZepGm::GameSettings().TrackProgress());
        EXPECT_EQ(ZepGm::RemoteSettings().GetString("welcome"), "hello");
        ASSERT_TRUE(world.RunUntil([] { return ZepGm::LiveTune()->CurrentQualitySetting() == 7; }, 5.0));

        // A final tuning result is reported to "/performance" and accepted.
        Platform::LogCapture log;
        ZepGm::LiveTune()->ReportPerformance(7, 40, 55);
        ASSERT_TRUE(world.RunUntil([&] { return log.Contains("Performance report is sent!"); }, 10.0));

        world.Relaunch();
        Platform::GameObject::Create("GM")->AddComponent<ZepGmController>();
        ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }, 30.0));
        EXPECT_EQ(ZepGm::PlayerId(), player) << "the server knows the installation's device id again";
    }
    (*server)->Stop();  // after the client's kept-alive connections are gone
}

}  // namespace
