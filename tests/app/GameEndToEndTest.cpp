// The whole game, booted as the launcher boots it: the real scene, headless on the virtual
// clock, played by the bot through simulated touches.

#include <gtest/gtest.h>

#include <fstream>

#include "app/GameSession.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/flow/InGameController.h"
#include "navigation/Panels.h"
#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/prefs/PreferenceStore.h"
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

TEST(GameEndToEnd, ABrokenConfigFileLeavesTheShippedSettingsInForceAndTheGamePlays) {
    struct Case {
        const char* name;
        const char* text;  // null: the file does not exist
        const char* problem;
    };
    const Case cases[] = {
        {"missing.json", nullptr, "cannot be read"},
        {"text.json", "gameId = 77", "not valid JSON at line 1, column 1"},
        {"array.json", "[1, 2]", "must be a JSON object"},
        {"wrong-type.json", R"({"gm": {"trackerUrl": "https://gm.example.com", "gameId": "77"}})",
         "'gm.gameId' should be a whole number, not a text"},
        {"replaced-section.json", R"({"gm": "off"})", "'gm' should be an object, not a text"},
        // The GM client refuses game id 0 and the game would wait for it forever.
        {"game-id-0.json", R"({"gm": {"gameId": 0}})", "'gm.gameId' must be a whole number from 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir("game-e2e-config");
        const auto file = dir / c.name;
        if (c.text) std::ofstream(file) << c.text;
        Platform::LogCapture log;
        Options options = HeadlessOptions(dir);
        options.offline = true;
        options.configFile = file.string();
        GameSession session(options);
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        EXPECT_EQ(log.Count(Platform::LogType::Error, c.problem), 1u);
        EXPECT_EQ(log.Count(Platform::LogType::Error, "playing with the shipped settings"), 1u);
        EXPECT_EQ(log.Count(Platform::LogType::Error, file.string()), 1u);
        EXPECT_EQ(Platform::Config::GetInt("gm.gameId"), 1) << "the shipped game id";
        EXPECT_EQ(Platform::Config::GetString("gm.trackerUrl"), "https://127.0.0.1:8443");
        ASSERT_TRUE(session.Engine().RunUntil([&] { return !session.Reports().empty(); }, 240.0))
            << "level 1 was not played";
        EXPECT_TRUE(session.Reports().front().success);
    }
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
