// Event and attribute reports: advertising id, attribution, push token, A/B test and payments,
// against a real HTTP server on 127.0.0.1, with the once-per-installation flags read back
// after relaunches.

#include <gtest/gtest.h>

#include "tests/gm/ReportingHelpers.h"

using namespace ZephyrGM;
using namespace ReportingTesting;
using Platform::LogCapture;
using TestSupport::GmTestWorld;
using TestSupport::ScriptedReply;

namespace {

// Each path serves both to script the server's replies and to look up the requests it received, so
// a test that scripts one path and counts another would pass or fail for the wrong reason.
constexpr const char* kAdvertiser = "/updatePlayerAdvertiserId";
constexpr const char* kAttribution = "/updatePlayerAppsFlyerAttributes";
constexpr const char* kPush = "/updatePlayerPushAttributes";
constexpr const char* kAbTest = "/updatePlayerAbTestAttributes";
constexpr const char* kPayment = "/payment";

/// What a phone's advertising-id answer does once the id is usable: store it, raise the event.
void AdvertisingIdArrives(const std::string& id) {
    // The id is stored before the event is raised, so that a listener reading the config finds the
    // id the event is about.
    ZepGm::Config()->SetAdvertisingId(id);
    ZepGmConfig::AdvertisingIdReceived().Raise();
}

// One launch covers the refused zero id, a failed send with its retry, and the repeat that the
// sent flag stops. A second launch then covers the first-session rule by itself.
TEST(Reporting, AdvertisingIdIsSentOnceOnTheFirstSessionAndRetriedUntilTaken) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    // The one-time 500 answers the first request and the standing reply answers those after it, so
    // a second request can come about only through the retry.
    world.Server().ReplyOnce(kAdvertiser, {.status = 500});
    world.Server().Reply(kAdvertiser, {.body = kOk});
    RequestLog sent;
    sent.Watch(world, kAdvertiser);
    StartController(world);
    ASSERT_TRUE(ZepGm::Config()->IsFirstSession());

    AdvertisingIdArrives(ZepGmConfig::ZeroAdvertisingId);
    world.RunFor(1.0);
    EXPECT_EQ(world.Server().RequestCount(kAdvertiser), 0u) << "the all-zero id is never sent";

    LogCapture log;
    AdvertisingIdArrives("ad-1");
    // The retry comes 10 s after the failure, so the 15 s limit leaves room for it. The server can
    // count a request before the client has handled its answer; the extra half second lets the
    // flag be set before it is read.
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kAdvertiser) == 2; }, 15.0));
    world.RunFor(0.5);
    EXPECT_TRUE(log.Contains("Player Advertising Id could NOT be updated! Retrying..."));
    const auto r = world.Server().Requests(kAdvertiser)[1];
    EXPECT_EQ(Names(r), Framed({"playerId", "advertiserId"}));
    EXPECT_EQ(r.Form("advertiserId"), "ad-1");
    // Two entries of 10 show that the retry is sent with the same timeout as the first attempt.
    EXPECT_EQ(sent.timeouts, (std::vector<int>{10, 10}));
    EXPECT_NEAR(sent.times[1] - sent.times[0], 10.0, 0.5);
    EXPECT_TRUE(ZepGm::Config()->IsAdvertisingIdUpdated());

    AdvertisingIdArrives("ad-1");
    world.RunFor(1.0);
    EXPECT_TRUE(log.Contains("Advertising Id is ALREADY Sent!"));
    EXPECT_EQ(world.Server().RequestCount(kAdvertiser), 2u);

    // A later launch is not the first session: it reports nothing on its own.
    world.Relaunch();
    world.Server().Reply("/initialize", {.body = Handshake()});
    // With the stored flag left in place, the already-sent check could stop the report by itself.
    // Removing it leaves the first-session rule as the reason that nothing is sent.
    Store().DeleteKey("gmAdvertisingIdUpdated");
    StartController(world);
    // The capture still holds the lines of the first launch, so it is emptied before the new id
    // arrives. The server's request count is not reset by the relaunch, which is why 2 still means
    // that nothing new was sent.
    log.Clear();
    AdvertisingIdArrives("ad-2");
    world.RunFor(1.0);
    EXPECT_TRUE(log.Contains("Not First Session, Skip Advertiser Id Update"));
    EXPECT_EQ(world.Server().RequestCount(kAdvertiser), 2u);
}

// The report needs conversion data and an unset flag. The test goes through the missing data
// first, then a failure with its retry, then a partial reply, and last the flag after a relaunch.
TEST(Reporting, AttributionIsSentOnceAndKeepsTheSourcesTheReplyLeavesOut) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().ReplyOnce(kAttribution, {.status = 500, .body = "down"});
    // The reply names a campaign and an ad group but no source, so the checks below can tell
    // fields that are overwritten from a field that is left alone.
    world.Server().Reply(kAttribution,
                         {.body = R"({"ServerReturnCode":0,"refCampaign":"summer","refAdGroup":"g1"})"});
    StartController(world);
    ZepGmReporting& reporting = *ZepGm::Reporting();
    LogCapture log;
    reporting.UpdatePlayerAttribution();
    world.RunFor(1.0);
    EXPECT_TRUE(log.Contains("Conversion Data is EMPTY!"));
    EXPECT_EQ(world.Server().RequestCount(kAttribution), 0u);

    const std::string conversion = R"({"af_status":"Non-organic","campaign":"summer"})";
    ZepGm::Config()->SetConversionData(conversion);
    reporting.UpdatePlayerAttribution();
    // A single call leads to both requests: the 500 is followed by a retry from the reporting
    // code, without the test asking again.
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kAttribution) == 2; }, 15.0));
    world.RunFor(0.5);
    EXPECT_TRUE(log.Contains("UpdatePlayerAppsFlyerAttribution FAILED!\nresponseCode: 500"));
    const auto r = world.Server().Requests(kAttribution)[1];
    EXPECT_EQ(Names(r), Framed({"playerId", "conversionData"}));
    EXPECT_EQ(r.Form("conversionData"), conversion);
    ZepGmConfig& config = *ZepGm::Config();
    EXPECT_TRUE(config.IsAttributionUpdated());
    EXPECT_EQ(config.RefCampaign(), "summer");
    EXPECT_EQ(config.RefAdGroup(), "g1");
    EXPECT_EQ(config.RefSource(), "") << "not in the reply: left as it was";
    // The fallback goes by the stored source and not by the conversion data, which says
    // "Non-organic" here while the getter still answers "Organic".
    EXPECT_EQ(config.GetNonEmptyRefSource(), "Organic");
    EXPECT_EQ(ZepGmReporting::AppsFlyerAttributionParameters().Find("refCampaign")->ToText(), "summer");
    EXPECT_TRUE(
        log.Contains("Player Attribution data is updated successfully:\nRefSource:\nRefCampaign:summer"));

    world.Relaunch();
    world.Server().Reply("/initialize", {.body = Handshake()});
    StartController(world);
    log.Clear();
    ZepGm::Reporting()->UpdatePlayerAttribution();
    world.RunFor(1.0);
    EXPECT_TRUE(log.Contains("Player Attribution data is ALREADY updated!"));
    EXPECT_EQ(world.Server().RequestCount(kAttribution), 2u);
}

TEST(Reporting, PushTokenIsSentOnceWithoutThePushServiceId) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    // This failure comes with HTTP status 200: the return code of -1 in the body is enough to make
    // the report count as failed and be retried, and the log line below accordingly shows
    // responseCode 200.
    world.Server().ReplyOnce(kPush, {.body = R"({"ServerReturnCode":-1})"});
    world.Server().Reply(kPush, {.body = kOk});
    StartController(world);
    ZepGmReporting& reporting = *ZepGm::Reporting();
    LogCapture log;
    reporting.UpdatePushToken("", "os-9");
    world.RunFor(1.0);
    EXPECT_TRUE(log.Contains("Push token can NOT be empty"));
    reporting.UpdatePushToken("tok-1", "os-9");
    ASSERT_TRUE(world.RunUntil([&] { return world.Server().RequestCount(kPush) == 2; }, 15.0));
    world.RunFor(0.5);
    EXPECT_TRUE(log.Contains("Push Attributes Update FAILED!\nresponseCode: 200"));
    const auto r = world.Server().Requests(kPush)[1];
    EXPECT_EQ(Names(r), Framed({"playerId", "pushToken"}));
    EXPECT_EQ(r.Form("pushToken"), "tok-1");
    // Searching the raw body catches the second argument under whatever field name it might be
    // sent, which the check of the names alone would not show as plainly.
    EXPECT_EQ(r.body.find("os-9"), std::string::npos);
    EXPECT_TRUE(ZepGm::Config()->IsPushTokenSent());
    // A different token is used on purpose: the flag records that a token was sent, not which one,
    // so "tok-2" is turned away just as "tok-1" would be.
    reporting.UpdatePushToken("tok-2", "os-9");
    world.RunFor(1.0);
    EXPECT_TRUE(log.Contains("[UpdatePushTokenRoutine]: PushToken is ALREADY updated!"));
    EXPECT_EQ(world.Server().RequestCount(kPush), 2u);
}

// Reports asked for before the handshake: the push token and the payment wait for it; the
// attribution and A/B-test reports refuse (their callers ask again).
TEST(Reporting, ReportsAskedForBeforeInitialization) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    world.Server().Reply(kPush, {.body = kOk});
    world.Server().Reply(kPayment, {.body = kOk});
    world.Server().Reply(kAbTest, {.body = kOk});
    world.Server().Reply(kAttribution, {.body = kOk});
    Boot(false, false, /*initialize=*/false);
    ZepGmReporting& reporting = *ZepGm::Reporting();
    LogCapture log;
    int abCalls = 0, paymentCalls = 0;
    reporting.UpdatePushToken("tok-1", "os-9");
    reporting.Payment(false, "receipt-1", true, std::nullopt, std::nullopt,
                      [&](bool, const ZephyrUtils::ValueMap*) { ++paymentCalls; });
    // A refusal before the handshake does not run the callback, so a caller waiting for an answer
    // gets none. The count is still 0 at the end of the test, after initialization has completed.
    reporting.UpdateAbTestAttributes(3, 1, [&](bool) { ++abCalls; });
    reporting.UpdatePlayerAttribution();
    world.RunFor(1.0);
    EXPECT_TRUE(log.Contains("[UpdateAbTestAttributesCoroutine]: Zephyr GM is NOT initialized yet!"));
    EXPECT_TRUE(log.Contains("[UpdatePlayerAdjustAttributionRoutine]: Zephyr GM is NOT initialized yet!"));
    EXPECT_EQ(abCalls, 0);

    Initialize();
    ASSERT_TRUE(world.RunUntil([&] { return paymentCalls == 1 && ZepGm::Config()->IsPushTokenSent(); }));
    // Fifteen seconds is longer than the 10 s retry delay, so a repeated push or payment, or a
    // late start of the two refused reports, would show up in the counts below.
    world.RunFor(15.0);
    EXPECT_EQ(world.Server().RequestCount(kPush), 1u);
    EXPECT_EQ(world.Server().RequestCount(kPayment), 1u);
    EXPECT_EQ(world.Server().RequestCount(kAbTest), 0u);
    EXPECT_EQ(world.Server().RequestCount(kAttribution), 0u);
    EXPECT_EQ(abCalls, 0);
}

TEST(Reporting, AbTestAttributesTellTheCallerAndAreNotRetried) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool success;
    } cases[] = {
        {"accepted", {.body = kOk}, true},
        {"500", {.status = 500}, false},
        {"200 that is not the service's answer", {.kind = ScriptedReply::Kind::Garbage}, false},
    };
    // Each case builds its own world, so that requests and stored flags from one case cannot
    // affect the counts of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmTestWorld world;
        world.Server().Reply("/initialize", {.body = Handshake()});
        world.Server().Reply(kAbTest, c.reply);
        Boot();
        // This report refuses when it is asked for before the handshake, so the call has to wait
        // until initialization is complete.
        ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
        std::vector<bool> answers;
        LogCapture log;
        ZepGm::Reporting()->UpdateAbTestAttributes(4, 2, [&](bool ok) { answers.push_back(ok); });
        ASSERT_TRUE(world.RunUntil([&] { return !answers.empty(); }));
        // The wait outlasts the 10 s after which other reports try again. One answer and one
        // request after it mean that a failure is final and that repeating it is up to the caller.
        world.RunFor(15.0);
        EXPECT_EQ(answers, std::vector<bool>{c.success});
        EXPECT_EQ(log.Contains("AB Test update FAILED!"), !c.success);
        ASSERT_EQ(world.Server().RequestCount(kAbTest), 1u);
        const auto r = world.Server().Requests(kAbTest)[0];
        EXPECT_EQ(Names(r), Framed({"playerId", "abTestId", "abTestGroup"}));
        EXPECT_EQ(r.Form("abTestId"), "4");
        EXPECT_EQ(r.Form("abTestGroup"), "2");
    }
}

TEST(Reporting, PaymentsAnswerTheirCallbackOnceAndAreNotRetried) {
    // The two expected values differ on purpose: a refusal with code 5 is not approved but still
    // hands over the parsed reply, while a 500 hands over null even though its body is valid JSON.
    // The callback must therefore check the pointer before using it.
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool approved;
        bool withReply;
    } cases[] = {
        {"approved", {.body = R"({"ServerReturnCode":0,"orderId":"o-1"})"}, true, true},
        {"refused by the service", {.body = R"({"ServerReturnCode":5})"}, false, true},
        {"500", {.status = 500, .body = R"({"ServerReturnCode":-1})"}, false, false},
        {"garbage", {.kind = ScriptedReply::Kind::Garbage}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmTestWorld world;
        world.Server().Reply("/initialize", {.body = Handshake()});
        world.Server().Reply(kPayment, c.reply);
        RequestLog sent;
        sent.Watch(world, kPayment);
        Boot();
        ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
        struct Answer {
            bool approved;
            bool hasReply;
        };
        std::vector<Answer> answers;
        LogCapture log;
        ZepGm::Reporting()->Payment(true, "r-1", false, 0.99, std::string("EUR"),
                                    [&](bool ok, const ZephyrUtils::ValueMap* reply) {
                                        // Only whether the pointer was null is kept, so nothing
                                        // depends on the reply outliving the callback.
                                        answers.push_back({ok, reply != nullptr});
                                    });
        ASSERT_TRUE(world.RunUntil([&] { return !answers.empty(); }));
        world.RunFor(15.0);
        // The size is checked after the long wait, so a second call of the callback would be
        // caught here, and the element is known to exist before it is read.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].approved, c.approved);
        EXPECT_EQ(answers[0].hasReply, c.withReply);
        EXPECT_EQ(log.Contains("Payment APPROVED!"), c.approved);
        ASSERT_EQ(world.Server().RequestCount(kPayment), 1u);
        const auto r = world.Server().Requests(kPayment)[0];
        EXPECT_EQ(Names(r),
                  Framed({"playerId", "isSubscription", "receipt", "price", "currency", "userInitiated"}));
        EXPECT_EQ(r.Form("isSubscription"), "1");
        EXPECT_EQ(r.Form("receipt"), "r-1");
        EXPECT_EQ(r.Form("price"), "0.99");
        EXPECT_EQ(r.Form("currency"), "EUR");
        EXPECT_EQ(r.Form("userInitiated"), "0");
        // A payment is sent with a timeout value of 0, where the advertising-id report in this
        // file uses 10.
        EXPECT_EQ(sent.timeouts, std::vector<int>{0});
    }
}

TEST(Reporting, PaymentWithoutPriceOrReceiptAndTwoAtOnce) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = Handshake()});
    // The 0.3 s delay keeps the first payment open while the second is asked for at about 0.1 s.
    // With an immediate reply the second could go through as an ordinary payment.
    world.Server().Reply(kPayment, {.body = kOk, .delaySeconds = 0.3});
    Boot();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    ZepGmReporting& reporting = *ZepGm::Reporting();
    std::vector<std::pair<std::string, bool>> answers;
    auto answer = [&](std::string which) {
        // The label is copied into the returned callback because the parameter is gone once the
        // factory returns, while the list is held by reference so that all callbacks add to the
        // same one.
        return [&answers, which](bool ok, const ZephyrUtils::ValueMap*) { answers.emplace_back(which, ok); };
    };
    LogCapture log;
    reporting.Payment(false, "", true, 1.5, std::nullopt, answer("empty"));
    // The log line is there before the world has run again, so the receipt is checked within the
    // call itself and not in a later step.
    EXPECT_TRUE(log.Contains("Receipt is EMPTY!"));
    reporting.Payment(false, "r-2", true, std::nullopt, std::nullopt, answer("first"));
    world.RunFor(0.1);
    EXPECT_TRUE(reporting.IsPaymentInProgress());
    reporting.Payment(false, "r-3", true, std::nullopt, std::nullopt, answer("second"));
    ASSERT_TRUE(world.RunUntil([&] { return answers.size() == 3; }));
    // The order is part of the check: the second payment is refused while the first is still
    // waiting for the server, so its callback runs earlier. It is not queued behind the first, and
    // just one request reaches the server.
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{
                           {"empty", false}, {"second", false}, {"first", true}}));
    EXPECT_TRUE(log.Contains("Payment is ALREADY in progress!"));
    EXPECT_FALSE(reporting.IsPaymentInProgress());
    ASSERT_EQ(world.Server().RequestCount(kPayment), 1u);
    // A missing price or currency leaves its field out of the form; it is not sent as an empty
    // value.
    EXPECT_EQ(Names(world.Server().Requests(kPayment)[0]),
              Framed({"playerId", "isSubscription", "receipt", "userInitiated"}));
}

}  // namespace
