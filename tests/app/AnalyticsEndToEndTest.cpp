// The game as the launcher boots it, headless with the bot, against the local GM development
// server in-process: a first session and a relaunch, read back from what the desktop SDKs
// recorded in the data folder and what the server stored.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/GameSession.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "platform/sdk/SdkCallLog.h"
#include "tests/gm/DevServerHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/WebTestLoop.h"

using namespace Brawnfield::App;
using Json = nlohmann::ordered_json;

namespace {

// "Sdk.Call {args}" of every recorded call from line `from` on.
std::vector<std::string> RecordedCalls(const std::filesystem::path& file, size_t from = 0) {
    // Each line of the file is one JSON object. The ordered JSON type keeps the arguments in
    // recorded order, so dump yields the exact text the test compares; the library's default type
    // would sort the keys and put appId before devKey.
    std::vector<std::string> out;
    const auto lines = Platform::Sdk::SdkCallLog::ReadLines(file);
    // A start at or past the last line gives an empty result.
    for (size_t i = from; i < lines.size(); ++i) {
        const Json line = Json::parse(lines[i]);
        out.push_back(line["sdk"].get<std::string>() + "." + line["call"].get<std::string>() + " " +
                      line["args"].dump());
    }
    return out;
}

size_t CountContaining(const std::vector<std::string>& calls, std::string_view fragment) {
    // Counts calls, not occurrences: a call that contains the fragment twice adds one.
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return c.find(fragment) != std::string::npos;
    }));
}

TEST(AnalyticsEndToEnd, AFirstSessionThenARelaunchAgainstTheDevelopmentServer) {
    TestSupport::TempDir serverDir("analytics-e2e-server");
    auto server = DevServer::Start(DevServer::Options(serverDir.Path(), /*https=*/true));
    ASSERT_TRUE(server);
    const std::filesystem::path database = serverDir / "data" / "reports.sqlite";

    TestSupport::TempDir dir("analytics-e2e");
    const auto config = dir / "override.json";
    // Written after the server has started, because its address and certificate path go into the
    // file. The stream is a temporary, so the file is flushed and closed at the end of the
    // statement, before the game boots.
    std::ofstream(config) << R"({"gm": {"trackerUrl": ")" << server->BaseUrl() << R"(", "trustedCaFile": ")"
                          << server->CaCertificate().string()
                          << R"(", "gameId": 77, "secretKey": "s3cr3t-k3y"}})";
    // The tester's attribution file: a campaign install.
    std::ofstream(dir / "attribution.json") << R"({"conversionData": {"af_status": "Non-organic",
        "media_source": "facebook_ads", "campaign": "spring_launch", "af_adset": "runners", "af_ad": "video_3",
        "click_time": "2026-12-18 09:30:00.000", "install_time": "2026-12-18 09:31:12.000"}})";
    const auto calls = dir / "sdk-calls.jsonl";

    // Both sessions use these same options. The shared data folder is what makes the second one a
    // relaunch of the same installation.
    Options options;
    options.headless = true;
    options.autoplay = true;
    options.dataDir = dir.Path().string();
    options.configFile = config.string();
    options.hasSeed = true;
    options.seed = 7;

    // Declared outside the block because the second session must come back with the same id.
    int64_t player = 0;
    {
        GameSession session(options);
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        // The level report and the attribution reply can arrive in either order, so the wait ends
        // only when both are there, or fails after 240 seconds.
        ASSERT_TRUE(TestSupport::RunUntil(
            session.Engine(),
            [&] { return !session.Reports().empty() && ZephyrGM::ZepGm::Config()->IsAttributionUpdated(); },
            240.0));
        player = ZephyrGM::ZepGm::PlayerId();
        EXPECT_EQ(ZephyrGM::ZepGm::Config()->RefSource(), "facebook_ads") << "the server's answer is kept";
        // The extra tick lets the engine act on the quit before the block ends and destroys the
        // session. The recorded calls are read only after that.
        session.Engine().Quit();
        session.Engine().Tick();
    }
    const std::vector<std::string> first = RecordedCalls(calls);
    const std::string id = std::to_string(player);
    // These are whole entries, each expected exactly once. The developer key is recorded only as a
    // note of its length, so the key itself can't be compared here. The FirstOpen design event is
    // marked as held until initialization, while the one for the completed level carries no such
    // mark.
    for (const char* expected :
         {R"j(AppsFlyer.initSDK {"devKey":"(hidden, 22 characters)","appId":"com.zephyrstudio.brawnfield"})j",
          R"(GameAnalytics.NewDesignEvent {"eventId":"FirstOpen","heldUntilInitialize":true})",
          R"(EngineAnalytics.CustomEvent {"name":"FirstOpen","parameters":null})",
          R"(Facebook.ActivateApp {})",
          R"(EngineAnalytics.CustomEvent {"name":"FirstLevelCompleted","parameters":null})",
          R"(GameAnalytics.NewDesignEvent {"eventId":"FirstLevelCompleted"})"})
        EXPECT_EQ(std::count(first.begin(), first.end(), expected), 1) << expected;
    EXPECT_EQ(std::count(first.begin(), first.end(), "GameAnalytics.SetCustomId {\"id\":\"" + id + "\"}"), 1);
    // The source is the attribution's when its reply beat the remote settings, else "Organic".
    EXPECT_EQ(CountContaining(first, R"(AppsFlyer.sendEvent {"eventName":"FirstSession")"), 1u);

    // What reached the server: the filtered conversion data, once.
    const auto reports = DevServer::Query(
        database, "SELECT fields FROM reports WHERE kind = 'updatePlayerAppsFlyerAttributes'");
    // Must stop the test when it fails, since the next lines index the first row.
    ASSERT_EQ(reports.size(), 1u);
    // The campaign name shows that the tester's data got through, and the missing click_time shows
    // that it was filtered on the way.
    EXPECT_NE(reports[0][0].find("spring_launch"), std::string::npos) << reports[0][0];
    EXPECT_EQ(reports[0][0].find("click_time"), std::string::npos) << reports[0][0];

    // The relaunch: not a first session, not a first launch, the first level already counted.
    {
        GameSession session(options);
        session.OnLevelReport = nullptr;
        ASSERT_TRUE(session.Boot());
        ASSERT_TRUE(TestSupport::RunUntil(
            session.Engine(), [&] { return !session.Reports().empty() && ZephyrGM::ZepGm::IsInitialized(); },
            240.0));
        EXPECT_EQ(ZephyrGM::ZepGm::PlayerId(), player);
        session.Engine().Quit();
        session.Engine().Tick();
    }
    // The second session appends to the same file. RecordedCalls returns one entry per line, so
    // the size of the first list is the line at which the relaunch begins.
    const std::vector<std::string> second = RecordedCalls(calls, first.size());
    // With an empty list the checks for absent events would pass without proving anything.
    ASSERT_FALSE(second.empty());
    for (const char* absent : {"FirstOpen", "FirstSession", "FirstLevelCompleted"})
        EXPECT_EQ(CountContaining(second, absent), 0u) << absent;
    // Unlike the first-time events, the custom id is sent again on a relaunch, and it is still the
    // same player's.
    EXPECT_EQ(std::count(second.begin(), second.end(), "GameAnalytics.SetCustomId {\"id\":\"" + id + "\"}"),
              1);
    // The table holds the reports of both sessions, so a total of 1 means that the relaunch added
    // none.
    EXPECT_EQ(DevServer::Number(
                  database, "SELECT COUNT(*) FROM reports WHERE kind = 'updatePlayerAppsFlyerAttributes'"),
              1);
    server->Stop();
}

}  // namespace
