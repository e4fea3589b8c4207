// Session and ad-impression reporting through the real GM controller: pause and focus come
// from the engine, play time from the virtual clock, requests go to a real HTTP server on
// 127.0.0.1, and relaunches reopen the same preference file.

#include <gtest/gtest.h>

#include <set>

#include "gm/ZepGmSessionReporting.h"
#include "platform/core/JsonRecord.h"
#include "tests/gm/ReportingHelpers.h"

using namespace ZephyrGM;
using namespace ReportingTesting;
using Platform::LogCapture;
using TestSupport::GmTestWorld;
using TestSupport::RecordedRequest;
using ZephyrUtils::AdFormat;

namespace {

// The data path is the beginning of the confirmation path, and "/updateSession" is the beginning
// of both. The counts below hold because paths are matched whole and not by prefix.
constexpr const char* kData = "/updateSessionData";
constexpr const char* kConfirm = "/updateSessionDataSuccess";
using Self = ZepGmSessionReporting;

// EXPECT is used because an ASSERT can return only from a void function. After a parse failure the
// test goes on with whatever was read, and a caller using at(0) on an empty list then throws.
std::vector<SentSessionData> Records(const std::string& sessionData) {
    SentSessionDataContainer container;
    EXPECT_TRUE(Platform::FromJsonOverwrite(sessionData, container).Ok()) << sessionData;
    return container.SentImpressionDataList;
}
std::vector<SentSessionData> Records(const RecordedRequest& r) { return Records(r.Form("sessionData")); }

// Calling this again puts the standing replies back to success, which tests use after a relaunch
// to end a series of scripted failures.
void ServeHealthy(GmTestWorld& world, std::string_view gameSettings = R"({"trackProgress":true})") {
    world.Server().Reply("/initialize", {.body = Handshake(gameSettings)});
    world.Server().Reply(kData, {.body = kOk});
    world.Server().Reply(kConfirm, {.body = kOk});
}

/// Plays until the session stopwatch holds `seconds`.
void PlayUntilMeasured(GmTestWorld& world, double seconds) {
    // The run is relative to what the stopwatch already holds, so time measured during startup
    // does not shift the result: with 0.2 s on it, asking for 12.4 runs 12.2 s. The stopwatch must
    // be running and must not be past the target, or the difference is negative.
    world.RunFor(seconds - Sessions().MeasuredSeconds());
}

void Pause(GmTestWorld& world, bool paused) {
    // The pause is posted to the engine, so the world has to run briefly before its effects can be
    // checked.
    world.Engine().PostApplicationPause(paused);
    world.RunFor(0.05);
}

// One stretch is followed through the whole exchange: the pause turns the measured time into a
// queued record, the accepted data request moves its key to the unconfirmed list, and the accepted
// confirmation empties that list.
TEST(SessionReporting, APauseQueuesTheMeasuredTimeSendsItAndConfirmsTheKey) {
    GmTestWorld world;
    ServeHealthy(world);
    RequestLog data, confirm;
    data.Watch(world, kData);
    confirm.Watch(world, kConfirm);
    StartController(world);
    ASSERT_TRUE(Sessions().IsMeasuring());
    ASSERT_TRUE(Sessions().IsIntervalRunning());
    EXPECT_EQ(world.Server().RequestCount(kData), 0u) << "nothing measured yet: nothing to send";

    // 12.4 s is measured and the record carries d = 12, since durations are sent in whole seconds,
    // rounded to the nearest.
    PlayUntilMeasured(world, 12.4);
    world.Engine().PostApplicationPause(true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kConfirm) == 1; }));
    world.RunFor(0.5);

    const auto sent = world.Server().Requests(kData).at(0);
    EXPECT_EQ(Names(sent), Framed({"playerId", "sessionData"}));
    EXPECT_EQ(sent.Form("playerId"), "4242");
    const std::string key = Records(sent).at(0).Key;
    // The exact text is compared, which fixes the field names, their order and the form of an
    // empty value: with no ads seen, "i" is the string "{}" and not a nested object.
    EXPECT_EQ(sent.Form("sessionData"), R"({"impressionDataList":[{"k":")" + key + R"(","d":12,"i":"{}"}]})");
    // Player id, "_", the server's Unix seconds (the device's clock here: the reply has none).
    const int64_t seconds = ZepGm::ServerTimeNow().ToUnixSeconds();
    EXPECT_EQ(key.substr(0, 5), "4242_");
    // The record was made a little before the clock is read here, because the two requests ran in
    // between, so the seconds in the key may lag slightly and are given a margin of 2.
    EXPECT_NEAR(std::stod(key.substr(5)), static_cast<double>(seconds), 2.0);
    // A client that sends an Expect header asks the server for an interim answer before it sends
    // the body; the report has to go out without that extra step.
    EXPECT_FALSE(sent.HasHeader("Expect"));

    const auto confirmed = world.Server().Requests(kConfirm).at(0);
    EXPECT_EQ(Names(confirmed), Framed({"keys"}));
    EXPECT_EQ(confirmed.Form("keys"), key);
    EXPECT_EQ(data.timeouts, (std::vector<int>{10}));
    EXPECT_EQ(confirm.timeouts, (std::vector<int>{10}));
    // The three stored values are reset at different stages: the duration when it becomes a
    // record, the queue when the data is accepted, and the key list when the confirmation is
    // accepted.
    EXPECT_EQ(Stored(Self::SentImpressionDataKey), "{}");
    EXPECT_EQ(Stored(Self::UpdatedSessionDataKeysKey), "");
    EXPECT_EQ(Store().GetInt(Self::SessionDurationKey), 0);
    EXPECT_FALSE(Sessions().IsMeasuring()) << "paused";
}

// Ad views are counted in two places: per format in the session counters, and per network and
// format in the stored impression data. The test checks both, then that the stored text goes out
// with the next record.
TEST(SessionReporting, AdViewsAreSummedPerNetworkAndFormatAndTravelWithTheNextRecord) {
    GmTestWorld world;
    ServeHealthy(world);
    StartController(world);
    ZepGmReporting& reporting = *ZepGm::Reporting();
    reporting.SaveAdWatched(AdFormat::RewardedVideo);
    reporting.SaveAdWatched(AdFormat::RewardedVideo);
    EXPECT_EQ(Sessions().RewardedCountInCurrentSession(), 2);
    // A view reported by format alone is stored under placeholder names that do not tell the
    // format. Two rewarded views, a banner and an interstitial therefore end up in one entry with
    // c = 4.
    EXPECT_EQ(Stored(Self::RawImpressionDataKey),
              R"({"impressionDataList":[{"g":"","n":"NaN","f":"","c":2,"r":0.0}]})");
    reporting.SaveAdWatched(AdFormat::Banner);
    reporting.SaveAdWatched(AdFormat::Interstitial);
    EXPECT_EQ(Sessions().BannerCountInCurrentSession(), 1);
    EXPECT_EQ(Sessions().InterstitialCountInCurrentSession(), 1);
    {
        LogCapture log;
        // The stored text is kept for comparison because a refused format must leave it as it is,
        // not merely log a line.
        const std::string before = Stored(Self::RawImpressionDataKey);
        reporting.SaveAdWatched(AdFormat::None);
        reporting.SaveAdWatched(AdFormat::Native);
        EXPECT_TRUE(log.Contains("Enter a valid AdFormat! Current AdFormat: None"));
        EXPECT_TRUE(log.Contains("Enter a valid AdFormat! Current AdFormat: Native"));
        EXPECT_EQ(Stored(Self::RawImpressionDataKey), before) << "nothing counted";
    }
    reporting.SaveAdWatched(ImpressionData{"rewarded", "admob", "video", 1, 0.25});
    // Network and format match the entry before, so the two merge although their first fields
    // differ, and the first one's "rewarded" is kept. The count becomes 1 + 2 = 3 and the revenue
    // 0.25 + 0.5 = 0.75.
    reporting.SaveAdWatched(ImpressionData{"other", "admob", "video", 2, 0.5});
    const std::string raw =
        R"({"impressionDataList":[{"g":"","n":"NaN","f":"","c":4,"r":0.0},{"g":"rewarded","n":"admob","f":"video","c":3,"r":0.75}]})";
    EXPECT_EQ(Stored(Self::RawImpressionDataKey), raw);

    PlayUntilMeasured(world, 3.0);
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kData) == 1; }));
    const auto records = Records(world.Server().Requests(kData)[0]);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Duration, 3);
    // The impression data travels as an unchanged string inside the record. Once it is there the
    // stored copy is emptied, so the same views are not sent again with a later record.
    EXPECT_EQ(records[0].ImpressionData, raw);
    EXPECT_EQ(Stored(Self::RawImpressionDataKey), "{}");
}

// A 500 keeps the record in the queue; the retry 10 s later sends it again, with the time
// measured while the first request was out.
TEST(SessionReporting, A500KeepsTheQueueAndTheRetrySendsItWithNewerRecords) {
    GmTestWorld world;
    ServeHealthy(world);
    // The one-time reply is used ahead of the standing one, although that was scripted earlier.
    // Its 2 s delay gives the test time to start another stretch before the failure is known.
    world.Server().ReplyOnce(kData, {.status = 500, .body = "oops", .delaySeconds = 2.0});
    RequestLog data;
    data.Watch(world, kData);
    StartController(world);
    PlayUntilMeasured(world, 5.0);
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kData) == 1; }));
    const std::string first = Records(world.Server().Requests(kData)[0]).at(0).Key;

    // While the first report is out, another stretch is measured: kept for the next report.
    LogCapture log;
    Pause(world, false);
    world.RunFor(3.0);
    Pause(world, true);
    EXPECT_TRUE(log.Contains("Task Is Already Running!"));
    // The new stretch is stored as a plain duration and not yet as a record. That is why the queue
    // still has one entry after the failure, and the second record appears only in the retry.
    EXPECT_EQ(Store().GetInt(Self::SessionDurationKey), 3);

    ASSERT_TRUE(world.RunUntil(
        [&] { return log.Contains("ReportSessionForNewMarketing FAILED!\nresponseCode: 500"); }));
    EXPECT_TRUE(log.Contains("text: oops"));
    EXPECT_EQ(Records(Stored(Self::SentImpressionDataKey)).size(), 1u) << "the queue stays as stored";
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kConfirm) == 1; }, 15.0));
    world.RunFor(0.5);

    const auto retried = Records(world.Server().Requests(kData).at(1));
    ASSERT_EQ(retried.size(), 2u);
    // The failed record is sent again with its old key and duration, so that the service can
    // recognise it if it had already taken it. The 3 s are added behind it as a record of their
    // own and not merged into the 5.
    EXPECT_EQ(retried[0].Key, first);
    EXPECT_EQ(retried[0].Duration, 5);
    EXPECT_EQ(retried[1].Duration, 3);
    EXPECT_NE(retried[1].Key, first);
    // There is no upper bound here, because the gap between the two sends also includes the
    // delayed first answer and not just the 10 s wait.
    EXPECT_GE(data.times[1] - data.times[0], 10.0);
    // A single confirmation covers all keys of the accepted request, joined by commas in queue
    // order.
    EXPECT_EQ(world.Server().Requests(kConfirm)[0].Form("keys"), first + "," + retried[1].Key);
    EXPECT_EQ(Stored(Self::SentImpressionDataKey), "{}");
    EXPECT_EQ(Stored(Self::UpdatedSessionDataKeysKey), "");
}

// Accepted keys wait for their confirmation, retried every 10 s; keys accepted meanwhile are
// appended with a comma and confirmed with them.
TEST(SessionReporting, AFailingConfirmationKeepsItsKeysAndLaterKeysJoinWithAComma) {
    GmTestWorld world;
    ServeHealthy(world);
    world.Server().Reply(kConfirm, {.status = 503});
    RequestLog confirm;
    confirm.Watch(world, kConfirm);
    StartController(world);
    PlayUntilMeasured(world, 4.0);
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kConfirm) == 1; }));
    const std::string a = Records(world.Server().Requests(kData)[0]).at(0).Key;
    // With a retry every 10 s, attempts fall at about 0, 10 and 20 s, which makes three within
    // this stretch.
    world.RunFor(25.0);
    ASSERT_EQ(confirm.times.size(), 3u);
    EXPECT_NEAR(confirm.times[1] - confirm.times[0], 10.0, 0.5);
    EXPECT_NEAR(confirm.times[2] - confirm.times[1], 10.0, 0.5);
    EXPECT_EQ(Stored(Self::UpdatedSessionDataKeysKey), a);
    EXPECT_EQ(Stored(Self::SentImpressionDataKey), "{}") << "accepted: out of the queue";

    Pause(world, false);
    world.RunFor(6.0);  // the interval comes round meanwhile, and the pause ends the stretch
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kData) == 3; }));
    world.RunFor(0.5);
    std::string all = a;
    // The two later data requests, one from the interval and one from the pause, carry a record
    // each, so the expected list grows from one key to three, oldest first.
    for (size_t i = 1; i < 3; ++i) all += "," + Records(world.Server().Requests(kData)[i]).at(0).Key;
    EXPECT_EQ(Stored(Self::UpdatedSessionDataKeysKey), all);

    world.Server().Reply(kConfirm, {.body = kOk});
    // The confirmation may be waiting out its 10 s when the healthy reply is set, so the limit
    // must be longer than that.
    ASSERT_TRUE(world.RunUntil([&] { return Stored(Self::UpdatedSessionDataKeysKey).empty(); }, 15.0));
    EXPECT_EQ(world.Server().Requests(kConfirm).back().Form("keys"), all);
}

TEST(SessionReporting, WithNothingMeasuredAReportSendsNothingAndTheIntervalWaits) {
    GmTestWorld world;
    ServeHealthy(world);
    StartController(world);
    // With no time and no ads there is nothing to put into a record. The report ends without a
    // request and also stops the interval, which stays off until another report does send
    // something.
    Sessions().ReportSession(0, false);
    world.RunFor(0.5);
    EXPECT_EQ(world.Server().RequestCount(kData), 0u);
    EXPECT_FALSE(Sessions().IsIntervalRunning());
    EXPECT_FALSE(Sessions().IsSessionDataUpdateInProgress());
    // Forty seconds is longer than the 30 s interval, so a timer still running would have sent a
    // report by now.
    world.RunFor(40.0);
    EXPECT_EQ(world.Server().RequestCount(kData), 0u) << "no interval until a report sends";
    // The stopwatch runs on until the pause is handled, so one frame of 1/60 s is added before
    // rounding. It matters close to a half: 40.49 alone rounds to 40, but 40.49 + 0.017 is 40.507
    // and rounds to 41.
    const int measured = static_cast<int>(std::nearbyint(Sessions().MeasuredSeconds() + 1.0 / 60));
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kConfirm) == 1; }));
    EXPECT_EQ(Records(world.Server().Requests(kData)[0]).at(0).Duration, measured);
    EXPECT_TRUE(Sessions().IsIntervalRunning());
}

// The legacy setting replaces the queue and its confirmation with one request that holds the
// duration and a count per ad format. Here the per-format counters supply the numbers, not the
// summed impression entry.
TEST(SessionReporting, LegacyModeSendsOneUpdateSessionWithTheCountsPerFormat) {
    GmTestWorld world;
    ServeHealthy(world, R"({"legacyMarketingEnabled":true})");
    world.Server().Reply("/updateSession", {.body = kOk});
    RequestLog legacy;
    legacy.Watch(world, "/updateSession");
    StartController(world);
    ZepGmReporting& reporting = *ZepGm::Reporting();
    reporting.SaveAdWatched(AdFormat::RewardedVideo);
    reporting.SaveAdWatched(AdFormat::RewardedVideo);
    reporting.SaveAdWatched(AdFormat::Banner);
    PlayUntilMeasured(world, 20.0);
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount("/updateSession") == 1; }));
    const auto r = world.Server().Requests("/updateSession")[0];
    EXPECT_EQ(Names(r),
              Framed({"playerId", "duration", "rewardedWatched", "interstitialWatched", "bannerWatched"}));
    EXPECT_EQ(r.Form("playerId"), "4242");
    EXPECT_EQ(r.Form("duration"), "20");
    EXPECT_EQ(r.Form("rewardedWatched"), "2");
    EXPECT_EQ(r.Form("interstitialWatched"), "0");
    EXPECT_EQ(r.Form("bannerWatched"), "1");
    EXPECT_EQ(legacy.timeouts, (std::vector<int>{0}));
    // The accepted report clears the counters, the stored impression data and the duration, so
    // that the next one starts from zero and views are not counted twice.
    EXPECT_EQ(Sessions().RewardedCountInCurrentSession(), 0);
    EXPECT_EQ(Stored(Self::RawImpressionDataKey), "{}");
    EXPECT_EQ(Store().GetInt(Self::SessionDurationKey), 0);
    EXPECT_EQ(world.Server().RequestCount(kData), 0u);

    LogCapture log;
    Sessions().ReportSession(0, false);
    world.RunFor(1.0);
    // In this mode a report shorter than one second is refused with a log line, and the request
    // count stays at 1.
    EXPECT_TRUE(log.Contains("Duration can NOT be lower than 1!"));
    EXPECT_EQ(world.Server().RequestCount("/updateSession"), 1u);
}

// Every 30 s of play is stored and reported; while unfocused the interval finds nothing new
// (the focus loss reported the stretch) and counts no background time.
TEST(SessionReporting, TheIntervalReportsEveryThirtySecondsAndSkipsUnfocusedTime) {
    GmTestWorld world;
    ServeHealthy(world);
    StartController(world);
    // Ticks at 30 and 60 s give two reports and leave about 5 s on the stopwatch, which the focus
    // loss then sends as the third.
    world.RunFor(65.0);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kData) == 2; }, 5.0));
    world.Engine().PostApplicationFocus(false);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kData) == 3; }));
    world.RunFor(70.0);  // two interval ticks while unfocused
    EXPECT_EQ(world.Server().RequestCount(kData), 3u);
    EXPECT_EQ(Store().GetInt(Self::SessionDurationKey), 0);
    world.Engine().PostApplicationFocus(true);
    // Only these 5 s may show up in the last record. If the unfocused 70 s were counted, it would
    // hold about 75.
    world.RunFor(5.0);
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kData) == 4; }));

    std::vector<int> durations;
    std::set<std::string> keys;
    for (const auto& r : world.Server().Requests(kData))
        for (const auto& record : Records(r)) {
            durations.push_back(record.Duration);
            keys.insert(record.Key);
        }
    ASSERT_EQ(durations.size(), 4u);
    // The four durations add up to 70 s, the 65 s before the focus loss and the 5 s after its
    // return, so no focused time is lost or counted twice.
    EXPECT_EQ(durations[0], 30);
    EXPECT_EQ(durations[1], 30);
    EXPECT_EQ(durations[2], 5);
    EXPECT_EQ(durations[3], 5);
    EXPECT_EQ(keys.size(), 4u) << "every record has a key of its own";
}

// Records still queued and keys still unconfirmed when the process ends are sent by the next
// launch; keys made after the restart never repeat earlier ones, even on a clock that starts
// over.
TEST(SessionReporting, QueuedRecordsAndUnconfirmedKeysAreSentAfterARestart) {
    GmTestWorld world;
    ServeHealthy(world);
    // Data is accepted at first while confirmations fail, which leaves the first key unconfirmed.
    // Failing the data path later leaves the second record queued, so both kinds of leftover exist
    // when the process ends.
    world.Server().Reply(kConfirm, {.status = 500});
    StartController(world);
    PlayUntilMeasured(world, 4.0);
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kConfirm) == 1; }));
    const std::string a = Stored(Self::UpdatedSessionDataKeysKey);
    ASSERT_FALSE(a.empty());
    world.Server().Reply(kData, {.status = 500});
    Pause(world, false);
    world.RunFor(7.0);
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] {
        // The request count rises before the 500 has been handled, so the test also waits until
        // the update is no longer in progress before it reads the stored queue.
        return world.Server().RequestCount(kData) == 2 && !Sessions().IsSessionDataUpdateInProgress();
    }));
    const auto queued = Records(Stored(Self::SentImpressionDataKey));
    ASSERT_EQ(queued.size(), 1u);
    ZepGm::Reporting()->SaveAdWatched(AdFormat::Banner);  // seen, not yet queued

    world.Relaunch();
    // Recorded requests outlive a relaunch, so they are cleared to let the counts below refer to
    // the new launch alone.
    world.Server().ClearRequests();
    ServeHealthy(world);
    StartController(world);
    ASSERT_TRUE(world.RunUntil([&] { return Stored(Self::UpdatedSessionDataKeysKey).empty(); }));
    ASSERT_EQ(world.Server().RequestCount(kData), 1u);
    const auto resent = Records(world.Server().Requests(kData)[0]);
    ASSERT_EQ(resent.size(), 2u);
    EXPECT_EQ(resent[0].Key, queued[0].Key);
    EXPECT_EQ(resent[0].Duration, 7);
    // The banner seen before the restart had no record yet. At startup it gets one with a duration
    // of 0, so ad views are enough for a report even when no time was measured.
    EXPECT_EQ(resent[1].Duration, 0);
    EXPECT_EQ(resent[1].ImpressionData,
              R"({"impressionDataList":[{"g":"","n":"NaN","f":"","c":1,"r":0.0}]})");
    EXPECT_NE(resent[1].Key, a);
    EXPECT_NE(resent[1].Key, resent[0].Key);
    // The key left from the earlier launch stays in front and the two newly accepted ones are
    // appended, so one confirmation settles all three.
    EXPECT_EQ(world.Server().Requests(kConfirm).back().Form("keys"),
              a + "," + resent[0].Key + "," + resent[1].Key);

    // Only keys left: the next launch confirms them at start.
    world.Server().Reply(kConfirm, {.status = 500});
    PlayUntilMeasured(world, 2.0);
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kData) == 2; }));
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kConfirm) == 2; }));
    const std::string left = Stored(Self::UpdatedSessionDataKeysKey);
    ASSERT_FALSE(left.empty());
    world.Relaunch();
    world.Server().ClearRequests();
    ServeHealthy(world);
    StartController(world);
    ASSERT_TRUE(world.RunUntil([&] { return Stored(Self::UpdatedSessionDataKeysKey).empty(); }));
    // The queue was empty at the relaunch, so the start goes straight to the confirmation and no
    // data request is made to trigger it.
    EXPECT_EQ(world.Server().RequestCount(kData), 0u);
    EXPECT_EQ(world.Server().Requests(kConfirm).at(0).Form("keys"), left);
}

// The service keeps a key once, so a record made in the same second as an earlier one (a
// clock set back, or a restart within the second) must not reuse its key.
TEST(SessionReporting, KeysNeverRepeatAcrossRestartsOnAClockThatStartsOver) {
    GmTestWorld world;
    ServeHealthy(world);
    std::set<std::string> keys;
    for (int launch = 0; launch < 3; ++launch) {
        if (launch > 0) {
            world.Relaunch();  // the virtual clock starts again at the same UTC time
            ServeHealthy(world);
        }
        StartController(world);
        // Each launch pauses at the same virtual time of 5 s, so a key built from the player id
        // and the second alone would come out the same in all three.
        world.RunFor(5.0 - world.Now());
        Pause(world, true);
        // Both the queue and the key list must be empty before the next relaunch; otherwise
        // leftovers would be sent along and the launches would not be separate cases.
        ASSERT_TRUE(world.RunUntil([&] {
            return Stored(Self::SentImpressionDataKey) == "{}" &&
                   Stored(Self::UpdatedSessionDataKeysKey).empty();
        }));
    }
    for (const auto& r : world.Server().Requests(kData))
        for (const auto& record : Records(r)) keys.insert(record.Key);  // a record sent twice counts once
    // The requests are kept across the relaunches, and the set merges equal keys, so a repeated
    // key would bring the size below 3.
    EXPECT_EQ(keys.size(), 3u);
}

// Neither launch is initialized, so counting ads does not depend on the handshake. The second
// launch has to load the stored entry before adding to it; starting from nothing would leave c = 1
// instead of 2.
TEST(SessionReporting, AdsSeenBeforeARestartAreSummedOnNotOverwritten) {
    GmTestWorld world;
    Boot(false, false, /*initialize=*/false);
    ZepGm::Reporting()->SaveAdWatched(AdFormat::Banner);
    world.Relaunch();
    Boot(false, false, /*initialize=*/false);
    ZepGm::Reporting()->SaveAdWatched(AdFormat::Interstitial);
    EXPECT_EQ(Stored(Self::RawImpressionDataKey),
              R"({"impressionDataList":[{"g":"","n":"NaN","f":"","c":2,"r":0.0}]})");
}

TEST(SessionReporting, TamperedStoredValuesGiveSafeValuesAndALogLine) {
    GmTestWorld world;
    ServeHealthy(world);
    // Three of the four records are unusable, each for its own reason: an empty key, a negative
    // duration, and impression data that is not JSON. They are dropped one by one, so the valid
    // last record is still sent.
    Store().SetString(Self::SentImpressionDataKey,
                      R"({"impressionDataList":[{"k":"","d":5,"i":"{}"},{"k":"4242_1","d":-3,"i":"{}"},)"
                      R"({"k":"4242_2","d":7,"i":"not json"},{"k":"4242_3","d":9,"i":"{}"}]})");
    Store().SetInt(Self::SessionDurationKey, -50);
    // This is valid JSON but an array, so it gets past a plain parse and has to be caught by the
    // check for an object.
    Store().SetString(Self::RawImpressionDataKey, "[1,2]");
    LogCapture log;
    StartController(world);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kData) == 1; }));
    EXPECT_EQ(world.Server().Requests(kData)[0].Form("sessionData"),
              R"({"impressionDataList":[{"k":"4242_3","d":9,"i":"{}"}]})");
    EXPECT_GE(log.Count(Platform::LogType::Error, "is malformed and is dropped"), 3u);
    EXPECT_TRUE(log.Contains("Stored session duration -50 is negative; it counts as 0."));
    EXPECT_TRUE(log.Contains("Stored impression data is not a JSON object and is dropped: [1,2]"));
    world.RunFor(1.0);
    PlayUntilMeasured(world, 5.0);
    Pause(world, true);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kData) == 2; }));
    // Had the stored -50 been kept, the 5 s played here would have given -45, a duration that the
    // queue itself rejects.
    EXPECT_EQ(Records(world.Server().Requests(kData)[1]).at(0).Duration, 5) << "not 5 - 50";

    world.Relaunch();
    ServeHealthy(world);
    // Here the whole text cannot be parsed, so there are no single records to keep and the queue
    // is dropped as a unit, with a log line of its own.
    Store().SetString(Self::SentImpressionDataKey, "garbage");
    log.Clear();
    StartController(world);
    EXPECT_TRUE(log.Contains("Stored session queue cannot be read and is dropped"));
}

}  // namespace
