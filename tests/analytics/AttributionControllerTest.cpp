// The attribution controller over a fake attribution SDK, with the real GM client and
// preference file against a test server on the virtual clock: start-up calls, conversion
// data kept on the first launch only, the deep-link decision, the report to the GM service
// and the SDK events.

#include <gtest/gtest.h>

#include "analytics/ZepGMAppsFlyerController.h"
#include "foundation/utils/Value.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmIDFAController.h"
#include "platform/core/Console.h"
#include "platform/device/Application.h"
#include "tests/support/FakeSdks.h"
#include "tests/support/GmTestWorld.h"

using namespace ZephyrAnalytics;
using TestSupport::Lines;
using ZephyrGM::ZepGm;

namespace {

// Drives the attribution controller through a fixture that scripts the server's replies, installs
// fake SDKs and builds a game object carrying the GM controller and the attribution controller. A
// test then plays the SDK's part, delivering conversion data or raising events, and reads the
// outcome from the call journal, the GM config and the requests the server received. Relaunch
// builds a new game object over the same journal and server, so call and request counts span
// launches, while the list of completed checks starts over.
constexpr const char* DevKey = "Ab3dEf6hIj9kLm2nOp5qRs";

struct AttributionWorld : ::testing::Test {
    // The value is one member of a larger JSON object, without outer braces. The raw string opens
    // the quote of devKey and the short tail closes that quote and both inner objects.
    TestSupport::GmTestWorld world{
        {.config = std::string(R"("sdk": {"appsFlyer": {"devKey": ")") + DevKey + "\"}}"}};
    // The fixture owns the journal and hands the same one to every set of fakes, so its record
    // continues over a relaunch. The first-session count relies on that.
    std::shared_ptr<TestSupport::SdkJournal> journal = std::make_shared<TestSupport::SdkJournal>();
    TestSupport::FakeSdks sdks;
    std::vector<bool> checks;  // DeeplinkCheckCompleted arguments

    void SetUp() override {
        // Both replies are scripted before Start, because its tick runs the start hooks and any
        // request from then on needs an answer.
        world.Server().Reply("/initialize", {.status = 200, .body = TestSupport::HandshakeReply()});
        world.Server().Reply("/updatePlayerAppsFlyerAttributes",
                             {.status = 200, .body = R"({"ServerReturnCode":0,"refSource":"facebook_ads"})"});
        Start();
    }
    void Start() {
        sdks = TestSupport::InstallFakeSdks(journal);
        // Subscribed before the components exist, so a check completed while they start is
        // recorded too. Each launch subscribes again. If a subscription from the previous launch
        // survived, one completed check would add two entries and the comparisons with a
        // one-element vector would fail.
        ZepGMAppsFlyerController::DeeplinkCheckCompleted().Subscribe(
            [this](bool hasStatus) { checks.push_back(hasStatus); });
        Platform::GameObject* game = Platform::GameObject::Create("Game");
        game->AddComponent<ZephyrGM::ZepGmController>();
        game->AddComponent<ZepGMAppsFlyerController>();
        world.Engine().Tick();  // Start hooks
    }
    void Relaunch() {
        world.Relaunch();
        checks.clear();
        Start();
    }
    ZepGMAppsFlyerController& Controller() { return *ZepGMAppsFlyerController::Instance(); }
    bool RunUntilControllerReady() {
        return world.RunUntil(
            [] { return ZepGm::IsInitialized() && ZephyrGM::ZepGmControllerBase::IsInitialized(); });
    }
    // Counts over all launches, so a count still at 1 after a relaunch means that the later launch
    // sent no report.
    size_t AttributionReports() { return world.Server().Requests("/updatePlayerAppsFlyerAttributes").size(); }
};

TEST_F(AttributionWorld, StartsTheSdkWithTheDeviceIdAndTheConfiguredKeyNeverLogged) {
    Platform::LogCapture log;
    ASSERT_TRUE(RunUntilControllerReady());
    const std::string device = Platform::SystemInfo::DeviceUniqueIdentifier();
    // The whole list is compared in order, so an extra, missing or swapped SDK call fails. No
    // conversion data has been delivered in this test, and the event carries the source Organic.
    EXPECT_EQ(
        journal->Of("AppsFlyer"),
        (Lines{"setIsDebug(false)", "setCustomerUserId(" + device + ")", "setCollectAndroidID(true)",
               "initSDK(com.test.brawn)", "startSDK()", "sendEvent(FirstSession, {Source=\"Organic\"})"}));
    // The journal's initSDK entry shows only the app id, so the key has to be read from the fake
    // itself.
    EXPECT_EQ(sdks.attribution->DevKey(), DevKey);
    for (const auto& entry : log.Entries())
        EXPECT_EQ(entry.text.find(DevKey), std::string::npos) << entry.text;

    Relaunch();
    ASSERT_TRUE(RunUntilControllerReady());
    EXPECT_EQ(journal->Count("AppsFlyer.sendEvent(FirstSession, {Source=\"Organic\"})"), 1u)
        << "the first session only";
}

TEST_F(AttributionWorld, FirstLaunchKeepsTheFilteredDataAndTheGmServiceGetsItOnce) {
    // Delivered straight after the start hooks, before the world has run any further. The data is
    // therefore checked in the config first and in the server's request later.
    sdks.attribution->DeliverConversionData(
        R"({"af_status":"Organic","is_first_launch":true,"click_time":"2026-12-18 09:30:00.000","af_message":"organic install","campaign":"none"})");
    EXPECT_FALSE(Controller().IsDeeplinkSession());
    EXPECT_TRUE(Controller().IsDeeplinkCheckCompleted());
    EXPECT_EQ(checks, std::vector<bool>{true});
    const std::string stored = ZepGm::Config()->ConversionData();
    // Of the six keys delivered, is_first_launch, click_time and af_message are gone. The two that
    // stay keep their order and the install id comes last.
    EXPECT_EQ(stored, R"({"af_status":"Organic","campaign":"none","appsFlyerId":"af-install-1"})")
        << "excluded keys dropped, the SDK's install id added";

    ASSERT_TRUE(world.RunUntil([&] { return ZepGm::Config()->IsAttributionUpdated(); }));
    ASSERT_EQ(AttributionReports(), 1u);
    EXPECT_EQ(world.Server().Requests("/updatePlayerAppsFlyerAttributes")[0].Form("conversionData"), stored);
    // The delivered status was Organic, so this value can only come from the refSource in the
    // server's reply.
    EXPECT_EQ(ZepGm::Config()->GetNonEmptyRefSource(), "facebook_ads");

    // A later launch: the SDK says it is not the first launch; nothing is stored or sent, but
    // the status is still evaluated.
    Relaunch();
    Platform::LogCapture log;
    sdks.attribution->DeliverConversionData(
        R"({"af_status":"Non-organic","is_first_launch":false,"campaign":"x"})");
    EXPECT_TRUE(Controller().IsDeeplinkSession());
    EXPECT_EQ(checks, std::vector<bool>{true});
    EXPECT_TRUE(log.Contains("Attribution is ALREADY updated!"));
    // Gives a late report 15 virtual seconds to appear before the count is taken.
    world.RunFor(15.0);
    EXPECT_EQ(ZepGm::Config()->ConversionData(), stored);
    EXPECT_EQ(AttributionReports(), 1u);
}

TEST_F(AttributionWorld, TheDeepLinkDecision) {
    struct Case {
        const char* data;
        bool isDeeplinkSession;
        bool hasStatus;
        bool stored;
        const char* why;
    };
    // Only the row that says Organic is not a deep-link session; a missing status and unreadable
    // text both count as one. hasStatus is true just for the two rows that contain af_status. In
    // the third row the text "true" is not accepted as a first launch, so nothing is stored.
    const Case cases[] = {
        {R"({"af_status":"Non-organic","media_source":"fb","is_first_launch":true})", true, true, true,
         "a campaign"},
        {R"({"media_source":"fb","is_first_launch":true})", true, false, true, "no status counts as a link"},
        {R"({"af_status":"Organic","is_first_launch":"true"})", false, true, false,
         "is_first_launch must be a boolean"},
        {R"(not json)", true, false, false, "garbage: logged, nothing kept, the check still completes"},
    };
    for (const Case& c : cases) {
        Relaunch();
        // The stored data outlives a relaunch. Without this reset the third case would find what
        // the second one stored and its expectation of an empty value would fail.
        ZepGm::Config()->SetConversionData("");
        Platform::LogCapture log;
        sdks.attribution->DeliverConversionData(c.data);
        EXPECT_EQ(Controller().IsDeeplinkSession(), c.isDeeplinkSession) << c.why;
        EXPECT_EQ(checks, std::vector<bool>{c.hasStatus}) << c.why;
        EXPECT_EQ(!ZepGm::Config()->ConversionData().empty(), c.stored) << c.why;
        if (std::string_view(c.data) == "not json") {
            EXPECT_EQ(log.Count(Platform::LogType::Error, "conversion data is not a JSON object"), 1u);
        }
    }
}

TEST_F(AttributionWorld, SdkEvents) {
    ZepGMAppsFlyerController::SendLevelReachedEvent(7);
    // The native prompt, started before the GM client is up, is reported once it is.
    ZephyrGM::ZepGmIDFAController::IDFANativeUiAuthorizationInitiated().Raise(true, false, 2);
    ZepGMAppsFlyerController::OnAuthorizationStatusChanged(ZephyrGM::IDFAAuthorizationStatus::Authorized);
    // The level event is still the last entry although two authorization notices followed it, so
    // those are being held back.
    EXPECT_EQ(journal->Of("AppsFlyer").back(), "sendEvent(level_reached_7, none)");
    ASSERT_TRUE(RunUntilControllerReady());
    const Lines sent = journal->Of("AppsFlyer");
    const Lines expected{
        "sendEvent(ATTNativeOverlay, {AbTestId=\"0\", AbTestGroup=\"0\", Result=\"Initiated\", "
        "AtStart=\"True\", "
        "IsInitial=\"False\", Count=\"2\"})",
        "sendEvent(ATTNativeOverlay, {AbTestId=\"0\", AbTestGroup=\"0\", Result=\"Authorized\", "
        "AtStart=\"True\", "
        "IsInitial=\"False\", Count=\"2\"})"};
    // Both reports carry the values raised above: true, false and 2 become AtStart, IsInitial and
    // Count, and the later Authorized status repeats them. A count of 1 rules out both a lost and
    // a doubled report.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), expected[0]), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), expected[1]), 1);
}

}  // namespace
