// The whole game, booted as the launcher boots it, against the studio's development GM server
// (HTTPS with its own CA): the update-required popup when the server asks for a newer client,
// and the no-internet overlay while the device has no network.

#include <gtest/gtest.h>

#include <fstream>

#include "app/GameSession.h"
#include "gameplay/flow/InGameController.h"
#include "gm/ZepGm.h"
#include "navigation/Overlays.h"
#include "navigation/Popups.h"
#include "platform/core/Engine.h"
#include "platform/device/Application.h"
#include "platform/input/Input.h"
#include "platform/ui/RectTransform.h"
#include "tests/gm/DevServerHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebTestLoop.h"

using namespace Brawnfield;
using namespace Brawnfield::App;
using Platform::NetworkReachability;
using ZephyrNavigation::Nav;

namespace {

class CommonScreensEndToEnd : public ::testing::Test {
protected:
    /// The development server with these game settings, and the game pointed at it.
    void StartServerAndGame(const std::string& gameSettings, bool offline) {
        DevServer::WriteText(dir / "settings.json", R"({"gameSettings": )" + gameSettings + R"(,
            "settings": {"idfaAuthenticationOnInitialize": false}, "abTest": {"abTestId": 2, "groupCount": 1}})");
        server = DevServer::Start(DevServer::Options(dir.Path(), /*https=*/true));
        ASSERT_TRUE(server);
        DevServer::WriteText(dir / "game.json",
                             R"({"gm": {"trackerUrl": ")" + server->BaseUrl() +
                                 R"(", "gameId": 77, "secretKey": "s3cr3t-k3y", "trustedCaFile": ")" +
                                 server->CaCertificate().string() + R"("}})");
        Options o;
        o.headless = true;
        o.dataDir = (dir / "game").string();
        o.configFile = (dir / "game.json").string();
        o.offline = offline;
        o.hasSeed = true;
        o.seed = 3;
        session = std::make_unique<GameSession>(o);
        session->OnLevelReport = nullptr;
        ASSERT_TRUE(session->Boot());
        Platform::Application::SetUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        session.reset();
        if (server) server->Stop();
    }
    // Frames wait on the wire while a request is out: the handshake travels on the web
    // service's own thread, and virtual time must not race past it.
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        return TestSupport::RunUntil(session->Engine(), done, seconds);
    }
    long long Players() { return DevServer::Number(server->DatabaseFile(), "SELECT COUNT(*) FROM players"); }
    /// A finger taps the middle of a button as a player would.
    void Tap(Platform::Component& button) {
        const auto c = button.GetComponent<Platform::RectTransform>()->GetWorldCorners();
        Platform::SimulatedPointer::Tap({(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f});
        session->Engine().Tick();
    }

    TestSupport::TempDir dir{"common-screens-e2e"};
    std::unique_ptr<GmDevServer::Server> server;
    std::unique_ptr<GameSession> session;
    std::vector<std::string> opened;
};

TEST_F(CommonScreensEndToEnd, AServerThatRequiresANewerClientGetsTheUpdatePopupWhoseButtonOpensTheStore) {
    StartServerAndGame(R"({"minClientVersion": 2.5})", /*offline=*/false);
    ASSERT_TRUE(RunUntil(
        [] { return Nav::Popup() && Nav::Popup()->CompareActiveContentType("UpdateRequiredPopup"); }, 60.0))
        << "the game's version is 1.0";
    EXPECT_EQ(Players(), 1);
    session->Engine().RunFor(1.0);  // fully open, over the level that loaded meanwhile
    EXPECT_TRUE(InGameController::Instance() && !InGameController::Instance()->CurrentLevelName().empty());

    auto* popup = Nav::Popup()->ActivePopupView();
    Platform::GameObject* button = popup->GetGameObject().GetTransform().Find("Card/UpdateButton");
    ASSERT_NE(button, nullptr);
    Tap(*button->GetComponent<Platform::RectTransform>());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ZephyrGM::ZepGm::StorePageUrl());
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
    EXPECT_TRUE(Nav::Popup()->CompareActiveContentType("UpdateRequiredPopup")) << "it stays until the update";
}

TEST_F(CommonScreensEndToEnd, AServerThatAcceptsThisClientShowsNoPopup) {
    StartServerAndGame(R"({"minClientVersion": 1.0})", /*offline=*/false);
    ASSERT_TRUE(RunUntil([&] { return Players() == 1 && ZephyrGM::ZepGm::IsInitialized(); }, 60.0));
    session->Engine().RunFor(2.0);
    EXPECT_FALSE(Nav::Popup()->ActiveView());
    EXPECT_FALSE(Nav::Overlay()->ActiveView());
}

TEST_F(CommonScreensEndToEnd, WithoutANetworkTheNoInternetOverlayShowsAndClosesItselfWhenTheNetworkReturns) {
    StartServerAndGame(R"({"minClientVersion": 0})", /*offline=*/true);
    ASSERT_TRUE(RunUntil(
        [] { return Nav::Overlay() && Nav::Overlay()->CompareActiveContentType("NoInternetOverlay"); },
        60.0));
    session->Engine().RunFor(5.0);
    EXPECT_TRUE(Nav::Overlay()->CompareActiveContentType("NoInternetOverlay"));
    EXPECT_EQ(Players(), 0) << "nothing reached the server meanwhile";

    Platform::Application::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
    ASSERT_TRUE(RunUntil([] { return !Nav::Overlay()->ActiveView(); }, 3.0)) << "closes itself";
    ASSERT_TRUE(RunUntil([&] { return Players() == 1; }, 60.0)) << "and the handshake goes through";
}

}  // namespace
