// The reporting half of the GM client against the development server while it fails for a
// long stretch of virtual time (500s, replies that are not the service's, a server that is
// down, replies that come after the client's time-out, a server failing half of the time),
// then recovers: every second of play the client measured and every progress record it
// finished reaches the server, once.

#include <gtest/gtest.h>

#include <map>

#include "tests/gm/DevServerHelpers.h"
#include "tests/gm/ReportingHelpers.h"

using namespace ZephyrGM;
using namespace ReportingTesting;
using Platform::LogCapture;
using TestSupport::GmTestWorld;
using ZephyrUtils::AdFormat;

namespace {

struct StepTotals {
    long long count = 0;
    long long duration = 0;
    bool operator==(const StepTotals&) const = default;
};
void PrintTo(const StepTotals& t, std::ostream* os) { *os << t.count << " x " << t.duration << " s"; }
using ProgressTotals = std::map<std::string, StepTotals>;  // by step name + status

long long SumOfNewSessionRecords(const LogCapture& log, long long* records) {
    long long sum = 0;
    *records = 0;
    for (const auto& entry : log.Entries()) {
        const size_t at = entry.text.find("NewSessionData: Duration: ");
        if (at == std::string::npos) continue;
        sum += std::stoll(entry.text.substr(at + 26));
        ++*records;
    }
    return sum;
}

/// One level: play, sometimes a trip to the background in the middle, an outcome, some ads,
/// sometimes a long focus loss. Level time is whole seconds, so the expected totals are exact.
void PlayLevel(GmTestWorld& world, int round, ProgressTotals& expected) {
    const std::string step = ZepGmPlayerProgress::LevelStepName(ZepGmPlayerProgress::ProgressLevel());
    Progress().StartProgress();
    const int before = 20 + (round * 7) % 25, after = 10 + (round * 5) % 20;
    world.RunFor(before);
    if (round % 2 == 0) {
        world.Engine().PostApplicationPause(true);
        world.RunFor(15.0);
        world.Engine().PostApplicationPause(false);
    }
    world.RunFor(after);
    const int status = round % 3;
    Progress().StopProgress(status);
    StepTotals& totals = expected[step + (status == 1 ? "1" : "0")];
    totals.count += 1;
    totals.duration += before + after;
    ZepGm::Reporting()->SaveAdWatched(round % 2 ? AdFormat::RewardedVideo : AdFormat::Interstitial);
    if (round % 3 == 1) {
        world.Engine().PostApplicationFocus(false);
        world.RunFor(40.0);
        world.Engine().PostApplicationFocus(true);
    }
    world.RunFor(1.0);
}

TEST(ReportingFaults, ALongOutageThenRecoveryLosesAndRepeatsNothing) {
    TestSupport::TempDir dir;
    auto server = DevServer::Start(DevServer::Options(dir.Path(), /*https=*/true));
    ASSERT_TRUE(server);
    const int port = server->Port();
    const auto db = server->DatabaseFile();
    {
        GmTestWorld world({.gmConfig = R"("trackerUrl": ")" + server->BaseUrl() + R"(", "trustedCaFile": ")" +
                                       server->CaCertificate().string() +
                                       R"(", "gameSettings": {"persistentProgressEnabled": true})"});
        LogCapture log;
        StartController(world);
        const std::string player = std::to_string(ZepGm::PlayerId());
        ProgressTotals expected;
        int round = 0;
        auto play = [&](int levels) {
            for (int i = 0; i < levels; ++i) PlayLevel(world, round++, expected);
        };
        // "GameStart": from the facade's creation (before the first frame: clock time 0) to the
        // first level, read on the clock the progress stopwatch reads (Now() sums float frame
        // times, and at a whole number of half seconds may round the other way).
        expected["GameStart1"] = {
            1, static_cast<long long>(std::nearbyint(world.Engine().RealtimeSinceStartup()))};
        play(1);

        GmDevServer::FaultSettings faults;
        faults.failStatus = 500;
        server->SetFaults(faults);
        play(5);

        faults = {};
        faults.garbage = true;  // 200 with a page that is not the service's answer
        server->SetFaults(faults);
        play(3);

        server->Stop();  // down: connections refused
        server.reset();
        play(3);
        server = DevServer::Start(DevServer::Options(dir.Path(), /*https=*/true, port));
        ASSERT_TRUE(server);

        // Answers that come after the client gave up: the server stored the records, the
        // client sends them again, the server keeps them once.
        faults = {};
        faults.delayMs = 10'500;
        faults.endpoints = {"updateSessionData"};
        server->SetFaults(faults);
        world.Engine().PostApplicationPause(true);
        ASSERT_TRUE(world.RunUntil([&] { return log.Contains("error: Operation timed out"); }, 300.0));
        server->SetFaults({});
        world.Engine().PostApplicationPause(false);
        world.RunFor(1.0);

        faults = {};
        faults.failStatus = 503;
        faults.failRate = 0.5;
        server->SetFaults(faults);
        play(4);

        EXPECT_GT(log.Count(Platform::LogType::Error, "ReportSessionForNewMarketing FAILED!"), 10u);
        EXPECT_GT(log.Count(Platform::LogType::Error, "UpdatePlayerProgress REJECTED!"), 10u);

        // Recovery.
        server->SetFaults({});
        world.Engine().PostApplicationPause(true);
        ASSERT_TRUE(world.RunUntil(
            [&] {
                return Stored(ZepGmSessionReporting::SentImpressionDataKey) == "{}" &&
                       Stored(ZepGmSessionReporting::UpdatedSessionDataKeysKey).empty() &&
                       !Store().HasKey(ZepGmPlayerProgress::PlayerProgressKey);
            },
            120.0));
        world.RunFor(1.0);
        EXPECT_EQ(Store().GetInt(ZepGmSessionReporting::SessionDurationKey), 0);
        EXPECT_EQ(Stored(ZepGmSessionReporting::RawImpressionDataKey), "{}");

        long long records = 0;
        const long long measured = SumOfNewSessionRecords(log, &records);
        EXPECT_GT(measured, 600);
        EXPECT_EQ(DevServer::Number(db, "SELECT SUM(duration) FROM sessions WHERE player_id = " + player),
                  measured);
        EXPECT_EQ(DevServer::Number(db, "SELECT COUNT(*) FROM sessions WHERE player_id = " + player),
                  records);
        EXPECT_EQ(DevServer::Number(db, "SELECT COUNT(*) FROM sessions WHERE confirmed_at IS NULL"), 0);
        EXPECT_GT(DevServer::Number(db,
                                    "SELECT COUNT(*) FROM reports WHERE kind = 'updateSessionData' AND id IN "
                                    "(SELECT report_id FROM sessions)"),
                  0);
        // Every view made it into some record's impressions.
        long long views = 0;
        for (const auto& row : DevServer::Query(db, "SELECT impressions FROM sessions"))
            if (const auto parsed = ZephyrUtils::Json::Parse(row[0]); parsed && parsed->AsMap())
                if (const auto* list = parsed->AsMap()->Find("impressionDataList"); list && list->AsList())
                    for (const auto& item : *list->AsList()) views += *item.AsMap()->Find("c")->AsInt();
        EXPECT_EQ(views, round);

        ProgressTotals stored;
        for (const auto& row : DevServer::Query(db,
                                                "SELECT step_name || status, SUM(step_count), "
                                                "SUM(step_duration) FROM progress WHERE player_id = " +
                                                    player + " GROUP BY step_name, status"))
            stored[row[0]] = {std::stoll(row[1]), std::stoll(row[2])};
        EXPECT_EQ(stored, expected);
    }
    server->Stop();
}

}  // namespace
