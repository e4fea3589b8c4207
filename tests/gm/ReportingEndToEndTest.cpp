// The reporting half of the GM client against the studio's local development server over
// HTTPS: every reporting endpoint is sent, accepted and stored, and what the server stored
// matches what the client measured.

#include <gtest/gtest.h>

#include "tests/gm/DevServerHelpers.h"
#include "tests/gm/ReportingHelpers.h"

using namespace ZephyrGM;
using namespace ReportingTesting;
using Platform::LogCapture;
using TestSupport::GmTestWorld;
using ZephyrUtils::AdFormat;

namespace {

/// Sum of the durations of the session records the client made ("NewSessionData" lines).
long long MeasuredSessionSeconds(const LogCapture& log) {
    long long sum = 0;
    for (const auto& entry : log.Entries()) {
        const size_t at = entry.text.find("NewSessionData: Duration: ");
        // 26 is the length of the marker text, so the parse starts at the first digit and stops at
        // whatever follows the number.
        if (at != std::string::npos) sum += std::stoll(entry.text.substr(at + 26));
    }
    return sum;
}

// Returns a run of JSON members without outer braces, for GmTestWorld's gmConfig. The URL and path
// are pasted in unescaped, so a quote or backslash in either would break the JSON.
std::string WorldConfig(const GmDevServer::Server& server) {
    return R"("trackerUrl": ")" + server.BaseUrl() + R"(", "trustedCaFile": ")" +
           server.CaCertificate().string() + R"(", "gameSettings": {"persistentProgressEnabled": true})";
}

// Plays one session in the current mode, waits until the client has nothing left to send, then
// compares the server's database with the client's own log. A second launch with other server
// settings repeats a short session in the legacy mode.
TEST(ReportingEndToEnd, EveryReportReachesTheDevelopmentServer) {
    TestSupport::TempDir dir;
    auto server = DevServer::Start(DevServer::Options(dir.Path(), /*https=*/true));
    ASSERT_TRUE(server);
    const auto db = server->DatabaseFile();
    {
        // The inner scope destroys the log and the world before the server is stopped, so the
        // client never outlives the server it talks to.
        GmTestWorld world({.gmConfig = WorldConfig(*server)});
        // Must exist before the controller starts: the measured seconds are summed from the lines
        // captured here.
        LogCapture log;
        StartController(world);
        const long long player = ZepGm::PlayerId();
        ASSERT_NE(player, 0);
        ZepGmReporting& reporting = *ZepGm::Reporting();

        // Two levels, ads, a pause, then an interval's worth of play.
        Progress().StartProgress();
        world.RunFor(40.0);
        // Status 1 moves the player on, so the next level is recorded as L002; status 0 below ends
        // that one without success.
        Progress().StopProgress(1);
        Progress().StartProgress();
        // Both views are saved with no play time between them, so they belong to one session
        // record; the impressions query below expects exactly one row.
        reporting.SaveAdWatched(AdFormat::RewardedVideo);
        reporting.SaveAdWatched(ImpressionData{"rewarded", "admob", "video", 1, 0.012});
        world.RunFor(25.0);
        Progress().StopProgress(0);
        world.Engine().PostApplicationPause(true);
        world.RunFor(1.0);
        world.Engine().PostApplicationPause(false);
        world.RunFor(35.0);

        // The one-off facts.
        ZepGm::Config()->SetConversionData(
            R"({"media_source":"fbads","campaign":"spring","adset":"s1","af_ad":"ad7"})");
        reporting.UpdatePlayerAttribution();
        reporting.UpdatePushToken("push-tok", "one-signal");
        bool abTaken = false, paid = false;
        reporting.UpdateAbTestAttributes(9, 1, [&](bool ok) { abTaken = ok; });
        reporting.Payment(false, "receipt-77", true, 1.99, std::string("USD"),
                          [&](bool ok, const ZephyrUtils::ValueMap*) { paid = ok; });
        // The id is set before the event is raised, so a listener that reads it from the config
        // finds it.
        ZepGm::Config()->SetAdvertisingId("ad-e2e");
        ZepGmConfig::AdvertisingIdReceived().Raise();

        // The pause makes the client store the play time its stopwatch still holds; until then the
        // last stretch is in no record.
        world.Engine().PostApplicationPause(true);
        ASSERT_TRUE(world.RunUntil(
            [&] {
                // Each store has its own empty form: the queue goes back to "{}", the key list
                // becomes an empty string and the progress entry is removed. The database checks
                // below would race with requests still out if any of these were skipped.
                return Stored(ZepGmSessionReporting::SentImpressionDataKey) == "{}" &&
                       Stored(ZepGmSessionReporting::UpdatedSessionDataKeysKey).empty() &&
                       !Store().HasKey(ZepGmPlayerProgress::PlayerProgressKey) && abTaken && paid &&
                       ZepGm::Config()->IsAttributionUpdated() && ZepGm::Config()->IsPushTokenSent() &&
                       ZepGm::Config()->IsAdvertisingIdUpdated();
            },
            30.0));
        EXPECT_EQ(log.Count(Platform::LogType::Error), 0u);
        for (const auto& entry : log.Entries())
            EXPECT_EQ(entry.text.find("s3cr3t-k3y"), std::string::npos) << "the secret key in a log line";
        // The conversion data maps media_source, campaign, adset and af_ad, in that order, to
        // these four values.
        EXPECT_EQ(ZepGm::Config()->RefSource(), "fbads");
        EXPECT_EQ(ZepGm::Config()->RefCampaign(), "spring");
        EXPECT_EQ(ZepGm::Config()->RefAdGroup(), "s1");
        EXPECT_EQ(ZepGm::Config()->RefCreative(), "ad7");

        const std::string p = std::to_string(player);
        const long long measured = MeasuredSessionSeconds(log);
        // The three stretches of foreground play add up to 40 + 25 + 35 = 100 seconds.
        EXPECT_GE(measured, 100);
        EXPECT_EQ(DevServer::Number(db, "SELECT SUM(duration) FROM sessions WHERE player_id = " + p),
                  measured);
        EXPECT_EQ(DevServer::Number(db, "SELECT COUNT(*) FROM sessions WHERE confirmed_at IS NULL"), 0);
        EXPECT_EQ(DevServer::Query(db, "SELECT impressions FROM sessions WHERE impressions != '{}'").size(),
                  1u);
        // GameStart is left out because its duration covers start-up, which is not a fixed number;
        // the next check only counts it.
        EXPECT_EQ(DevServer::Query(db,
                                   "SELECT step_name, step_count, step_duration, status FROM progress "
                                   "WHERE step_name != 'GameStart' ORDER BY id"),
                  (DevServer::Rows{{"L001", "1", "40", "1"}, {"L002", "1", "25", "0"}}));
        EXPECT_EQ(DevServer::Number(db, "SELECT COUNT(*) FROM progress WHERE step_name = 'GameStart'"), 1);
        EXPECT_EQ(DevServer::Query(db,
                                   "SELECT push_token, advertiser_id, ab_test_id, ab_test_group FROM players "
                                   "WHERE player_id = " +
                                       p),
                  (DevServer::Rows{{"push-tok", "ad-e2e", "9", "1"}}));
        EXPECT_EQ(
            DevServer::Query(db,
                             "SELECT json_extract(fields, '$.price'), json_extract(fields, '$.currency') "
                             "FROM reports WHERE kind = 'payment'"),
            (DevServer::Rows{{"1.99", "USD"}}));
        EXPECT_EQ(DevServer::Number(
                      db, "SELECT COUNT(*) FROM reports WHERE kind = 'updatePlayerAppsFlyerAttributes'"),
                  1);
        // The request forms have a secretKey field, so this checks that its value is not kept with
        // the stored reports. Matching on a fragment also catches a shortened copy.
        EXPECT_EQ(DevServer::Number(db, "SELECT COUNT(*) FROM reports WHERE fields LIKE '%s3cr3t%'"), 0);

        // The legacy mode's "updateSession" is understood too.
        DevServer::WriteText(dir.Path() / "settings.json",
                             R"({"gameSettings": {"trackProgress": true, "legacyMarketingEnabled": true},
                                 "settings": {"idfaAuthenticationOnInitialize": false}})");
        // The settings file is written first because the client learns its mode from the handshake
        // of the new launch.
        world.Relaunch();
        StartController(world);
        ZepGm::Reporting()->SaveAdWatched(AdFormat::Banner);
        world.RunFor(12.0);
        world.Engine().PostApplicationPause(true);
        ASSERT_TRUE(world.RunUntil([&] {
            // Rows from the first launch have a null banner, so this count sees the legacy record
            // alone.
            return DevServer::Number(db, "SELECT COUNT(*) FROM sessions WHERE banner IS NOT NULL") == 1;
        }));
        // About 12.1 s were played, 0.1 in StartController and 12 here, which is 12 in whole
        // seconds. Formats without a view are stored as 0, not null.
        EXPECT_EQ(DevServer::Query(db,
                                   "SELECT duration, rewarded, interstitial, banner FROM sessions "
                                   "WHERE banner IS NOT NULL"),
                  (DevServer::Rows{{"12", "0", "0", "1"}}));
    }
    server->Stop();
}

}  // namespace
