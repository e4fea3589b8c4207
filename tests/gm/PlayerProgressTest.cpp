// Player progress: steps timed on the virtual clock, batches posted to a real HTTP server on
// 127.0.0.1, and the preference file read back after simulated relaunches.

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/coroutine/CoroutineController.h"
#include "tests/gm/ReportingHelpers.h"

using namespace ZephyrGM;
using namespace ReportingTesting;
using Platform::LogCapture;
using TestSupport::GmTestWorld;
using TestSupport::ScriptedReply;

namespace {

constexpr const char* kPath = "/updatePlayerProgress";

// Tests compare whole strings, so field order and the absence of spaces must match the client's
// own output. Record("L007", 2, 30, 0) gives
// {"stepName":"L007","stepCount":2,"stepDuration":30,"status":0}. The name goes in unescaped, so
// it must hold no quotes or backslashes.
std::string Record(const char* name, int count, int duration, int status) {
    return std::string(R"({"stepName":")") + name + R"(","stepCount":)" + std::to_string(count) +
           R"(,"stepDuration":)" + std::to_string(duration) + R"(,"status":)" + std::to_string(status) + "}";
}

// Rounds to the nearest whole second, as durations in the records are whole: 12.4 gives 12 and
// 12.6 gives 13. A plain cast would cut 12.6 down to 12.
int Seconds(double from, double to) { return static_cast<int>(std::nearbyint(to - from)); }

// With no GameStartKey stored, "GameStart" runs from boot. The first StartProgress finishes it
// with status 1 and opens level one in the same call, and the finished record is then posted and
// cleared from the device.
TEST(PlayerProgress, FirstLaunchReportsGameStartAsABareArrayAndStartsLevelOne) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPath, {.body = kOk});
    RequestLog sent;
    sent.Watch(world, kPath);
    // Taken before Boot, because the wait for the handshake counts towards "GameStart" too. That
    // wait has no fixed length, so the expected duration is computed instead of written as 12.
    const double launched = world.Now();
    Boot();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    world.RunFor(12.0);
    const int gameStart = Seconds(launched, world.Now());

    Progress().StartProgress();
    EXPECT_EQ(Store().GetInt(ZepGmPlayerProgress::GameStartKey), 1);
    // A running step is keyed by its name alone, and a finished one by name plus status:
    // "GameStart" with status 1 is stored as "GameStart1", "L007" with status 0 as "L0070".
    EXPECT_TRUE(Progress().NonFinalized().ContainsKey("L001"));
    EXPECT_FALSE(Progress().NonFinalized().ContainsKey("GameStart"));
    // Finished and not yet answered: already on the device.
    EXPECT_EQ(Stored(ZepGmPlayerProgress::PlayerProgressKey),
              R"({"m_keys":["GameStart1"],"m_values":[)" + Record("GameStart", 1, gameStart, 1) + "]}");
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) == 1; }));
    // The count rises when the request reaches the server. The client still needs time to take the
    // reply, and only then is the stored batch removed.
    world.RunFor(0.5);

    const auto r = world.Server().Requests(kPath).at(0);
    EXPECT_EQ(Names(r), Framed({"playerId", "progress"}));
    EXPECT_EQ(r.Form("playerId"), "4242");
    // The form field holds just the list of records; the m_keys and m_values wrapper exists only
    // in the preference file.
    EXPECT_EQ(r.Form("progress"), "[" + Record("GameStart", 1, gameStart, 1) + "]");
    EXPECT_FALSE(r.HasHeader("Expect"));
    // One entry also shows that one request was seen, not only that its timeout was 30.
    EXPECT_EQ(sent.timeouts, (std::vector<int>{30}));
    EXPECT_FALSE(Store().HasKey(ZepGmPlayerProgress::PlayerProgressKey)) << "delivered: nothing pending";
    EXPECT_EQ(Progress().Finalized().Count(), 0u);

    // "GameStart" belongs to the first launch only.
    world.Relaunch();
    // Checked straight after Boot with no wait for the handshake: a first launch would already be
    // tracking "GameStart" at this point.
    world.Server().Reply("/initialize", {.body = Handshake()});
    Boot();
    EXPECT_FALSE(Progress().NonFinalized().ContainsKey("GameStart"));
}

// Level 7 lost twice, then won, before the client is initialized: one batch holds L0070 with
// both attempts and L0071, and the GM level counter moves only with the win.
TEST(PlayerProgress, AttemptsOfOneOutcomeMergeIntoOneRecordOfTheBatch) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPath, {.body = kOk});
    // Makes this look like a later launch, so that no "GameStart" record joins the batch.
    Store().SetInt(ZepGmPlayerProgress::GameStartKey, 1);
    Store().SetInt(ZepGmPlayerProgress::LevelKey, 7);
    Boot(false, false, /*initialize=*/false);
    world.RunFor(0.1);
    LogCapture log;

    // The two losses add up to 10 + 20 = 30 s, the same as the single win, so in the expected
    // records only the count and the status tell them apart.
    const int plays[] = {10, 20, 30};
    const int outcomes[] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        Progress().StartProgress();
        world.RunFor(plays[i]);
        EXPECT_EQ(ZepGmPlayerProgress::ProgressLevel(), 7);
        Progress().StopProgress(outcomes[i]);
        // Gives the work that follows each stop time to run while the client is still
        // uninitialized.
        world.RunFor(0.1);
    }
    EXPECT_EQ(ZepGmPlayerProgress::ProgressLevel(), 8);
    EXPECT_TRUE(log.Contains("ZepGm is NOT Initialized yet!"));
    EXPECT_EQ(world.Server().RequestCount(kPath), 0u);
    // One string serves for both checks: the values on the device and the posted form field must
    // be the same records in the same order.
    const std::string batch = "[" + Record("L007", 2, 30, 0) + "," + Record("L007", 1, 30, 1) + "]";
    EXPECT_EQ(Stored(ZepGmPlayerProgress::PlayerProgressKey),
              R"({"m_keys":["L0070","L0071"],"m_values":)" + batch + "}");

    // Drops the lines of the uninitialized phase, so the "ALREADY exists" check below covers only
    // what initialization logs.
    log.Clear();
    Initialize();
    // Waiting for at least one request, then a second more, lets a surplus request show up; the
    // exact count is asserted only after that.
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) >= 1; }));
    world.RunFor(1.0);
    ASSERT_EQ(world.Server().RequestCount(kPath), 1u) << "the deferred sends make one request";
    EXPECT_EQ(world.Server().Requests(kPath)[0].Form("progress"), batch);
    EXPECT_FALSE(log.Contains("ALREADY exists"));
    EXPECT_FALSE(Store().HasKey(ZepGmPlayerProgress::PlayerProgressKey));
}

// Runs each status through a full start and stop in one world. Status 2 is the odd one: it is sent
// as 0, a loss, yet raises the level like a win. Statuses outside 0 to 2 are refused and leave the
// step running.
TEST(PlayerProgress, StopStatusesAndBadArguments) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPath, {.body = kOk});
    Store().SetInt(ZepGmPlayerProgress::GameStartKey, 1);
    Boot();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    struct Case {
        int status;
        int sentStatus;  // -1: nothing is stopped
        bool advances;
    } cases[] = {{0, 0, false}, {1, 1, true}, {2, 0, true}, {3, -1, false}, {-1, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // The world is shared by the cases, so without this the counts and index 0 below would
        // refer to requests of earlier cases.
        world.Server().ClearRequests();
        // Read before the stop, which may raise it. The level carries over from case to case: the
        // five cases play levels 1, 1, 2, 3 and 3.
        const int level = ZepGmPlayerProgress::ProgressLevel();
        const std::string step = ZepGmPlayerProgress::LevelStepName(level);
        Progress().StartProgress();
        world.RunFor(4.0);
        LogCapture log;
        Progress().StopProgress(c.status);
        world.RunFor(1.0);
        if (c.sentStatus < 0) {
            EXPECT_EQ(
                log.Count(
                    Platform::LogType::Error,
                    "Stop progress could not be initiated. Please send one of the following options as "
                    "status parameter:\n- 0: Player failed the level.\n- 1: Player succeeded the "
                    "level.\n- 2: Player failed the level, but still increase the player's level in GM."),
                1u);
            EXPECT_TRUE(Progress().NonFinalized().ContainsKey(step)) << "nothing changes";
            EXPECT_EQ(world.Server().RequestCount(kPath), 0u);
            // The refused stop left the step running, and starting it again would be an error.
            // Status 0 ends it without raising the level, so the level check below still holds;
            // the extra request is cleared at the top of the next pass.
            Progress().StopProgress(0);  // the next case starts clean
            world.RunFor(1.0);
        } else {
            ASSERT_EQ(world.Server().RequestCount(kPath), 1u);
            EXPECT_EQ(world.Server().Requests(kPath)[0].Form("progress"),
                      "[" + Record(step.c_str(), 1, 4, c.sentStatus) + "]");
            // The log line shows the status as passed in, not as sent: for status 2 it says 2
            // while the record holds 0.
            EXPECT_TRUE(
                log.Contains("Progress Stopped.Name:" + step + " Status:" + std::to_string(c.status)));
        }
        EXPECT_EQ(ZepGmPlayerProgress::ProgressLevel(), level + (c.advances ? 1 : 0));
    }

    LogCapture log;
    Progress().StartProgress(0);
    // With two arguments the level comes first, so this is level 0 with status 1. The one-argument
    // form used above takes the status instead.
    Progress().StopProgress(0, 1);
    Progress().PauseProgress(-3);
    EXPECT_EQ(log.Count(Platform::LogType::Error, "Level can NOT be lower than 1!"), 3u);
    // A valid level that was never started gets past the range check and then logs twice, once
    // from the lookup and once from the pause itself.
    Progress().PauseProgress(99);
    EXPECT_TRUE(log.Contains("[GetNonFinalizedProgress]: Player progress with key L099 does NOT exist!"));
    EXPECT_TRUE(log.Contains("[PauseProgress]: Player progress with key L099 does NOT exist!"));
    // Three digits are a minimum width, not a limit: level 7 gives L007, while 1234 keeps all of
    // its digits.
    EXPECT_EQ(ZepGmPlayerProgress::LevelStepName(1234), "L1234");

    // Without persistence a second start of a running step is an error and changes nothing.
    Progress().StartProgress();
    Progress().StartProgress();
    EXPECT_TRUE(log.Contains("is ALREADY being tracked!"));
}

// The service's failure code, no reply, or a reply that is not the service's envelope keeps
// the batch for a retry 10 s later; any other answer settles it.
TEST(PlayerProgress, FailuresAreRetriedEveryTenSecondsAndRefusalsAreDropped) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        // The HTTP status does not decide this. A list sent with 200 is retried, while a 404
        // carrying code 3 and a 200 carrying code 2 are both final.
        bool retried;
    } cases[] = {
        {"500 without a body", {.status = 500}, true},
        {"500 with the failure code", {.status = 500, .body = R"({"ServerReturnCode":-1})"}, true},
        {"garbage", {.kind = ScriptedReply::Kind::Garbage}, true},
        {"dropped connection", {.kind = ScriptedReply::Kind::Drop}, true},
        {"a JSON list", {.body = "[1]"}, true},
        {"a proxy's JSON without a code", {.status = 502, .body = R"({"error":"bad gateway"})"}, true},
        {"code 3: unknown player", {.status = 404, .body = R"({"ServerReturnCode":3})"}, false},
        {"code 2 with 200", {.body = R"({"ServerReturnCode":2})"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps the request counts, the stored batch and any pending
        // retry of one case out of the next.
        GmTestWorld world;
        world.Server().Reply("/initialize", {.body = Handshake()});
        // Answers only the first post; the standing reply set below then accepts the retry.
        world.Server().ReplyOnce(kPath, c.reply);
        world.Server().Reply(kPath, {.body = kOk});
        Store().SetInt(ZepGmPlayerProgress::GameStartKey, 1);
        RequestLog sent;
        sent.Watch(world, kPath);
        Boot();
        ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
        LogCapture log;
        Progress().StartProgress();
        world.RunFor(3.0);
        Progress().StopProgress(1);
        ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) == 1; }));
        // Long enough for the client to handle the reply, and well short of the 10 s retry, so the
        // batch can be inspected while it is still pending.
        world.RunFor(1.0);
        if (c.retried) {
            EXPECT_TRUE(log.Contains("UpdatePlayerProgress REJECTED!"));
            EXPECT_EQ(Stored(ZepGmPlayerProgress::PlayerProgressKey),
                      R"({"m_keys":["L0011"],"m_values":[)" + Record("L001", 1, 3, 1) + "]}");
            // The 15 s limit leaves room for the 10 s pause plus the exchange itself.
            ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) == 2; }, 15.0));
            world.RunFor(1.0);
            EXPECT_EQ(world.Server().Requests(kPath)[1].Form("progress"),
                      "[" + Record("L001", 1, 3, 1) + "]");
            ASSERT_EQ(sent.times.size(), 2u);
            // Measured from send to send, so the time of the first exchange is included; the
            // tolerance covers it.
            EXPECT_NEAR(sent.times[1] - sent.times[0], 10.0, 0.5);
        } else {
            // Longer than the 10 s retry pause, so a wrongly scheduled retry would have arrived by
            // now.
            world.RunFor(15.0);
            EXPECT_EQ(world.Server().RequestCount(kPath), 1u) << "refused by the service: not sent again";
        }
        // Holds for both outcomes: the retried batch was delivered, the refused one was dropped.
        EXPECT_FALSE(Store().HasKey(ZepGmPlayerProgress::PlayerProgressKey));
    }
}

// Steps finished while a batch is out wait for its answer and go in the next batch; they are
// on the device from the moment they finish.
TEST(PlayerProgress, StepsFinishedDuringASendGoInTheNextBatch) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    // The late answer keeps the first batch out while level 2 is played and lost.
    world.Server().ReplyOnce(kPath, {.body = kOk, .delaySeconds = 1.0});
    world.Server().Reply(kPath, {.body = kOk});
    Store().SetInt(ZepGmPlayerProgress::GameStartKey, 1);
    Boot();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    Progress().StartProgress();
    world.RunFor(5.0);
    Progress().StopProgress(1);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) == 1; }));
    Progress().StartProgress();
    world.RunFor(1.0);
    LogCapture log;
    Progress().StopProgress(0);
    // L0020 may not join the batch already on its way, or the answer to that batch would also
    // settle a step it never carried.
    EXPECT_EQ(Progress().Waiting().size(), 1u);
    // The file holds the unanswered L0011 as well as the waiting L0020, so a process ending here
    // loses neither.
    EXPECT_EQ(Stored(ZepGmPlayerProgress::PlayerProgressKey), R"({"m_keys":["L0011","L0020"],"m_values":[)" +
                                                                  Record("L001", 1, 5, 1) + "," +
                                                                  Record("L002", 1, 1, 0) + "]}");
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) == 2; }));
    world.RunFor(0.5);
    EXPECT_TRUE(log.Contains("Adding Waiting Progress: L0020 to Finalized Dictionary"));
    // Only the waiting step is posted. L001 was settled by the first answer and must not be
    // reported twice.
    EXPECT_EQ(world.Server().Requests(kPath)[1].Form("progress"), "[" + Record("L002", 1, 1, 0) + "]");
    EXPECT_FALSE(Store().HasKey(ZepGmPlayerProgress::PlayerProgressKey));
}

TEST(PlayerProgress, TrackingSwitchedOffOnTheServerDiscardsEverything) {
    GmTestWorld world;
    // This argument replaces the helper's default, and with it the client finds progress tracking
    // disabled.
    world.Server().Reply("/initialize", {.body = Handshake("{}")});
    world.Server().Reply(kPath, {.body = kOk});
    Boot(/*persistentProgress=*/true);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    ZepGmControllerBase::PauseStateChanged().Raise(true);  // stores the running "GameStart"
    ZepGmControllerBase::PauseStateChanged().Raise(false);
    // Proves there is something to discard; otherwise the last check of this test would pass
    // without testing anything.
    ASSERT_TRUE(Store().HasKey(ZepGmPlayerProgress::NonFinalizedKey));
    LogCapture log;
    // The discard shows after this call: running steps, finished steps and both stored copies are
    // gone, and nothing is posted.
    Progress().StartProgress();
    world.RunFor(1.0);
    EXPECT_TRUE(log.Contains("Player Progress is disabled in GM. Please enable it."));
    EXPECT_EQ(world.Server().RequestCount(kPath), 0u);
    EXPECT_EQ(Progress().NonFinalized().Count(), 0u);
    EXPECT_EQ(Progress().Finalized().Count(), 0u);
    EXPECT_FALSE(Store().HasKey(ZepGmPlayerProgress::PlayerProgressKey));
    EXPECT_FALSE(Store().HasKey(ZepGmPlayerProgress::NonFinalizedKey));
}

// A step finished just before the process ends is sent by the next launch.
TEST(PlayerProgress, FinishedStepsAreSentAfterARestart) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    // If the request does leave before the relaunch, this failure keeps the batch from being
    // settled in the first launch.
    world.Server().Reply(kPath, {.status = 500});
    Store().SetInt(ZepGmPlayerProgress::GameStartKey, 1);
    Boot();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    Progress().StartProgress();
    world.RunFor(8.0);
    Progress().StopProgress(1);  // and the process ends before the request leaves

    world.Relaunch();
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPath, {.body = kOk});
    Boot();
    // Already loaded right after Boot, before the handshake has been answered.
    EXPECT_EQ(Progress().Finalized().Count(), 1u);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) >= 1; }));
    world.RunFor(0.5);
    // Requests seen before a relaunch stay in the server's list, so the last one is taken, which
    // belongs to the new launch.
    const auto requests = world.Server().Requests(kPath);
    EXPECT_EQ(requests.back().Form("progress"), "[" + Record("L001", 1, 8, 1) + "]");
    EXPECT_FALSE(Store().HasKey(ZepGmPlayerProgress::PlayerProgressKey));
    // The level raised by the win survives the restart along with the record.
    EXPECT_EQ(ZepGmPlayerProgress::ProgressLevel(), 2);
}

// With persistence, a level sent to the background is stored and carries on after a restart;
// a level stopped after that store does not come back.
TEST(PlayerProgress, PersistentRunningStepsCarryOnAfterARestart) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPath, {.body = kOk});
    Store().SetInt(ZepGmPlayerProgress::GameStartKey, 1);
    Store().SetInt(ZepGmPlayerProgress::LevelKey, 5);
    Boot(/*persistentProgress=*/true);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    Progress().StartProgress();
    world.RunFor(20.0);
    ZepGmControllerBase::PauseStateChanged().Raise(true);
    // A running step has no outcome yet, so it is stored with count 0 and status 0, under its bare
    // name without a status digit.
    EXPECT_EQ(Stored(ZepGmPlayerProgress::NonFinalizedKey),
              R"({"m_keys":["L005"],"m_values":[)" + Record("L005", 0, 20, 0) + "]}");
    world.RunFor(30.0);  // in the background: not counted

    world.Relaunch();
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPath, {.body = kOk});
    Boot(/*persistentProgress=*/true);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    LogCapture log;
    // Starting a level that was restored from the store resumes it with its 20 s and is no error,
    // unlike a second start without persistence.
    Progress().StartProgress();
    EXPECT_FALSE(log.Contains("ALREADY being tracked"));
    world.RunFor(15.0);
    ZepGmControllerBase::FocusStateChanged().Raise(false);  // stores 35 s
    ZepGmControllerBase::FocusStateChanged().Raise(true);
    world.RunFor(5.0);
    Progress().StopProgress(0);
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) == 1; }));
    world.RunFor(0.5);
    // 20 s before the restart plus 15 s and 5 s after it make 40; the 30 s in the background are
    // left out. The count becomes 1 only now that the attempt has ended.
    EXPECT_EQ(world.Server().Requests(kPath)[0].Form("progress"), "[" + Record("L005", 1, 40, 0) + "]");
    // The stop rewrites this entry as empty lists, where the key for finished steps is removed
    // altogether. Leaving the 35 s entry in place would bring the level back on the next launch.
    EXPECT_EQ(Stored(ZepGmPlayerProgress::NonFinalizedKey), R"({"m_keys":[],"m_values":[]})");

    // The lost level is played again after a restart: timed from zero, not from the 35 s
    // already reported.
    world.Relaunch();
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPath, {.body = kOk});
    Boot(/*persistentProgress=*/true);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    EXPECT_EQ(Progress().NonFinalized().Count(), 0u);
    Progress().StartProgress();
    world.RunFor(6.0);
    Progress().StopProgress(1);
    // The count runs on across relaunches: the lost attempt was request 1, so the win is request
    // 2, at index 1.
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) == 2; }));
    world.RunFor(0.5);
    EXPECT_EQ(world.Server().Requests(kPath)[1].Form("progress"), "[" + Record("L005", 1, 6, 1) + "]");
}

// The way to the first level is timed across launches when persistence is on.
TEST(PlayerProgress, PersistentGameStartCarriesOnAcrossLaunches) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPath, {.body = kOk});
    Boot(/*persistentProgress=*/true);
    // No wait for the handshake here, so exactly 7 s pass between Boot and the pause that stores
    // them.
    world.RunFor(7.0);
    ZepGmControllerBase::PauseStateChanged().Raise(true);

    world.Relaunch();
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPath, {.body = kOk});
    Boot(/*persistentProgress=*/true);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    // The virtual clock starts from zero again after Relaunch, so Now() is the whole running time
    // of this launch, including the wait for the handshake.
    const double resumedAt = 0.0;
    world.RunFor(4.0);
    const int second = Seconds(resumedAt, world.Now());
    Progress().StartProgress();
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPath) == 1; }));
    // The stored 7 s and this launch's time are added: if the handshake took 0.2 s, 4.2 rounds to
    // 4 and the record says 11.
    EXPECT_EQ(world.Server().Requests(kPath)[0].Form("progress"),
              "[" + Record("GameStart", 1, 7 + second, 1) + "]");
}

// Text that cannot be parsed, or two keys with one value, loses the whole batch. A single bad
// record, such as one with status 5 or a duration of -4, is dropped alone and its good neighbours
// are still sent.
TEST(PlayerProgress, TamperedStoredProgressIsDroppedWithALogLine) {
    struct Case {
        const char* name;
        std::string stored;
        std::string sent;  // empty: nothing is sent
    } cases[] = {
        {"not JSON", "garbage{", ""},
        {"keys and values do not pair up",
         R"({"m_keys":["L0011","L0021"],"m_values":[)" + Record("L001", 1, 3, 1) + "]}", ""},
        {"one bad record among good ones",
         R"({"m_keys":["L0011","L0025"],"m_values":[)" + Record("L001", 1, 3, 1) + "," +
             Record("L002", 1, 4, 5) + "]}",
         "[" + Record("L001", 1, 3, 1) + "]"},
        {"a negative duration", R"({"m_keys":["L0011"],"m_values":[)" + Record("L001", 1, -4, 1) + "]}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmTestWorld world;
        world.Server().Reply("/initialize", {.body = Handshake()});
        world.Server().Reply(kPath, {.body = kOk});
        Store().SetInt(ZepGmPlayerProgress::GameStartKey, 1);
        // Has to be in place before Boot, which is when the client loads it.
        Store().SetString(ZepGmPlayerProgress::PlayerProgressKey, c.stored);
        LogCapture log;
        Boot();
        ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
        world.RunFor(1.0);
        // One error line for each damaged file, whichever way it is damaged.
        EXPECT_EQ(log.Count(Platform::LogType::Error, "[LoadProgress]"), 1u);
        if (c.sent.empty()) {
            EXPECT_EQ(world.Server().RequestCount(kPath), 0u);
        } else {
            ASSERT_EQ(world.Server().RequestCount(kPath), 1u);
            EXPECT_EQ(world.Server().Requests(kPath)[0].Form("progress"), c.sent);
        }
        // Play goes on normally.
        Progress().StartProgress();
        world.RunFor(2.0);
        Progress().StopProgress(1);
        // A finished step is stored at once, so the key can be absent only after delivery. This
        // shows that the damaged data does not block later batches.
        ASSERT_TRUE(world.RunUntil([&] { return !Store().HasKey(ZepGmPlayerProgress::PlayerProgressKey); }));
    }
}

}  // namespace
