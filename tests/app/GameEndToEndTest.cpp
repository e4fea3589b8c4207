// The whole game, booted as the launcher boots it: the real scene, headless on the virtual
// clock, played by the bot through simulated touches.

#include <gtest/gtest.h>

#include <fstream>

#include "app/GameSession.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/flow/InGameController.h"
#include "navigation/Panels.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/ui/Text.h"
#include "tests/support/GmTestWorld.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWebServer.h"

using namespace Brawnfield;
using namespace Brawnfield::App;

namespace {

Options HeadlessOptions(const TestSupport::TempDir& dir) {
    Options o;
    o.headless = true;
    o.autoplay = true;
    o.dataDir = dir.Path().string();
    o.hasSeed = true;
    o.seed = 7;
    return o;
}

// Plays level 1 to its end, watching the panels; returns the content types opened.
std::vector<std::string> PlayFirstLevel(GameSession& session) {
    std::vector<std::string> panels;
    auto* manager = ZephyrNavigation::Nav::Panel();
    EXPECT_TRUE(manager && manager->CompareActiveContentType("LoadingPanel"))
        << "the game boots on the loading panel";
    if (!manager) return panels;
    manager->Opening.Subscribe([&panels](const std::string& type) { panels.push_back(type); });
    const bool done = session.Engine().RunUntil([&] { return !session.Reports().empty(); }, 240.0);
    EXPECT_TRUE(done) << "level 1 did not end";
    return panels;
}

void ExpectLevelOneWonAndSaved(GameSession& session, const std::vector<std::string>& panels) {
    ASSERT_EQ(session.Reports().size(), 1u);
    const LevelReport& report = session.Reports().front();
    EXPECT_EQ(report.level, 1);
    EXPECT_EQ(report.name, "Level_1");
    EXPECT_TRUE(report.success);
    EXPECT_GE(report.coinsEarned, 100) << "the reward lies in 100..199";
    EXPECT_LE(report.coinsEarned, 199);
    EXPECT_EQ(std::count(panels.begin(), panels.end(), "GameOverPanel"), 1);
    EXPECT_EQ(PlayerData::PlayerLevel(), 2);
    EXPECT_EQ(PlayerData::CurrencyAmount(), report.coinsEarned) << "credited once";
    // The next level loads behind the fade.
    ASSERT_TRUE(session.Engine().RunUntil(
        [] {
            return InGameController::Instance() && InGameController::Instance()->CurrentLevelName() == "2";
        },
        10.0));
    // Quitting saves the stats.
    session.Engine().Quit();
    session.Engine().Tick();
}

TEST(GameEndToEnd, WithoutNetworkLevelOneIsPlayedClaimedAndARelaunchStartsAtLevelTwo) {
    TestSupport::TempDir dir("game-e2e-offline");
    int coins = 0;
    {
        Options options = HeadlessOptions(dir);
        options.offline = true;
        GameSession session(options);
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        const auto panels = PlayFirstLevel(session);
        ASSERT_FALSE(panels.empty());
        EXPECT_EQ(panels.front(), "InGamePanel");
        ExpectLevelOneWonAndSaved(session, panels);
        coins = session.Reports().front().coinsEarned;
    }
    {
        auto store = Platform::PreferenceStore::Open(dir / "prefs.sqlite");
        EXPECT_EQ(store->GetInt("PlayerLevel"), 2);
        EXPECT_EQ(store->GetInt("CurrencyAmount"), coins);
        EXPECT_TRUE(store->GetBool("FirstLevelCompleted"));
    }
    // A relaunch over the same saved game starts at level 2.
    Options options = HeadlessOptions(dir);
    options.offline = true;
    GameSession relaunched(options);
    relaunched.OnLevelReport = nullptr;
    ASSERT_TRUE(relaunched.Boot());
    ASSERT_TRUE(relaunched.Engine().RunUntil(
        [] {
            return InGameController::Instance() && !InGameController::Instance()->CurrentLevelName().empty();
        },
        60.0));
    EXPECT_EQ(InGameController::Instance()->CurrentLevelName(), "2");
    EXPECT_EQ(PlayerData::CurrencyAmount(), coins);
}

TEST(GameEndToEnd, ABotThatPicksTheWrongDoorsLosesLevelOneAndTheRelaunchReplaysIt) {
    TestSupport::TempDir dir("game-e2e-lost");
    {
        Options options = HeadlessOptions(dir);
        options.offline = true;
        options.botSkill = 0.0f;
        GameSession session(options);
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        std::string message;  // what the game-over panel says
        session.Engine().RunUntil(
            [&] {
                auto* panels = ZephyrNavigation::Nav::Panel();
                if (!panels || !panels->CompareActiveContentType("GameOverPanel")) return false;
                Platform::GameObject* text = session.Engine().Find("LevelCompleteMessage");
                if (text) message = text->GetComponent<Platform::Text>()->GetText();
                return text != nullptr;
            },
            240.0);
        ASSERT_TRUE(session.Engine().RunUntil([&] { return !session.Reports().empty(); }, 240.0));
        const LevelReport& report = session.Reports().front();
        EXPECT_EQ(report.name, "Level_1");
        EXPECT_FALSE(report.success) << "short of the jump pad's butt, it falls into the water";
        EXPECT_EQ(report.butt, 0);
        EXPECT_EQ(message, "TRY\nAGAIN");
        EXPECT_GE(report.coinsEarned, 100) << "a lost level pays its reward too";
        EXPECT_EQ(PlayerData::PlayerLevel(), 1) << "a lost level does not advance";
        // The same level loads again behind the fade.
        ASSERT_TRUE(session.Engine().RunUntil(
            [] {
                return InGameController::Instance() &&
                       InGameController::Instance()->CurrentLevelName() == "1" &&
                       ZephyrNavigation::Nav::Panel()->CompareActiveContentType("InGamePanel");
            },
            10.0));
        session.Engine().Quit();
        session.Engine().Tick();
    }
    EXPECT_EQ(Platform::PreferenceStore::Open(dir / "prefs.sqlite")->GetInt("PlayerLevel"), 1);
    // A relaunch over the same saved game plays level 1 again; played well, it is won.
    Options options = HeadlessOptions(dir);
    options.offline = true;
    GameSession relaunched(options);
    relaunched.OnLevelReport = nullptr;
    ASSERT_TRUE(relaunched.Boot());
    ASSERT_TRUE(relaunched.Engine().RunUntil([&] { return !relaunched.Reports().empty(); }, 240.0));
    EXPECT_EQ(relaunched.Reports().front().name, "Level_1");
    EXPECT_TRUE(relaunched.Reports().front().success);
    EXPECT_EQ(PlayerData::PlayerLevel(), 2);
}

TEST(GameEndToEnd, AgainstAGmServerTheHandshakeIsDoneAndLevelOneIsPlayed) {
    TestSupport::TempDir dir("game-e2e-server");
    TestSupport::TestWebServer server;
    server.Reply("/initialize",
                 {.status = 200, .body = TestSupport::HandshakeReply({}, R"({"trackProgress":true})")});
    for (const char* path : {"/updatePlayerProgress", "/updateSessionData", "/updateSessionDataSuccess",
                             "/updatePlayerAdvertiserId", "/performance"})
        server.Reply(path, {.status = 200, .body = R"({"ServerReturnCode":0})"});
    const auto config = dir / "override.json";
    std::ofstream(config) << R"({"gm": {"trackerUrl": ")" << server.BaseUrl()
                          << R"(", "gameId": 77, "secretKey": "e2e-secret"}})";
    Options options = HeadlessOptions(dir);
    options.configFile = config.string();
    GameSession session(options);
    session.OnLevelReport = nullptr;
    ASSERT_TRUE(session.Boot());
    const auto panels = PlayFirstLevel(session);
    const auto handshakes = server.Requests("/initialize");
    ASSERT_GE(handshakes.size(), 1u);
    EXPECT_EQ(handshakes.front().Form("gameId"), "77");
    // The time spent on level 1 reaches the tracker.
    ASSERT_TRUE(session.Engine().RunUntil(
        [&] {
            for (const auto& r : server.Requests("/updatePlayerProgress"))
                if (r.Form("progress").find("\"status\":1") != std::string::npos) return true;
            return false;
        },
        60.0))
        << [&] {
               std::string all;
               for (const auto& r : server.Requests()) all += r.path + " " + r.Form("progress") + "\n";
               return all;
           }();
    ExpectLevelOneWonAndSaved(session, panels);
}

TEST(GameEndToEnd, ABrokenOrMissingLevelIsSkippedWithItsFileNamed) {
    TestSupport::TempDir dir("game-e2e-levels");
    // A resources folder of our own: the real one, with a level list naming a missing and a
    // broken level before a good one.
    const auto resources = dir / "resources";
    std::filesystem::copy(BRAWN_TEST_RESOURCE_DIR, resources, std::filesystem::copy_options::recursive);
    std::ofstream(resources / "Levels" / "Level_Broken.json") << R"({"components": [{"type": "Nope"}]})";
    std::string scene;
    {
        std::ifstream in(resources / "Scenes" / "Main.json");
        scene.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string list = R"("_levelList": [)";
    const size_t at = scene.find(list);
    ASSERT_NE(at, std::string::npos);
    scene.insert(at + list.size(), R"("Missing", "Broken", )");
    std::ofstream(resources / "Scenes" / "Main.json") << scene;

    Platform::LogCapture log;
    Options options = HeadlessOptions(dir);
    options.offline = true;
    options.resources = resources.string();
    GameSession session(options);
    session.OnLevelReport = nullptr;
    ASSERT_TRUE(session.Boot());
    ASSERT_TRUE(session.Engine().RunUntil(
        [] {
            return InGameController::Instance() && !InGameController::Instance()->CurrentLevelName().empty();
        },
        60.0));
    EXPECT_EQ(InGameController::Instance()->CurrentLevelName(), "1");
    EXPECT_TRUE(log.Contains("Levels/Level_Missing"));
    EXPECT_TRUE(log.Contains("Level_Broken.json"));
    EXPECT_TRUE(log.Contains("unknown component type 'Nope'"));
}

}  // namespace
