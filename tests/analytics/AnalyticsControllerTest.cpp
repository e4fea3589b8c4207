// The analytics fan-out over fake SDKs, with the real GM client against a test server on the
// virtual clock: design-event ids, what each service receives and when, "FirstOpen" and
// "FirstLevelCompleted" across relaunches.

#include <gtest/gtest.h>

#include "analytics/ZepAnalyticsController.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "platform/core/Console.h"
#include "platform/prefs/PreferenceStore.h"
#include "tests/support/FakeSdks.h"
#include "tests/support/GmTestWorld.h"

using namespace ZephyrAnalytics;
using TestSupport::Lines;
using ZephyrUtils::Value;

namespace {

// Sets the entries in the order written. The expected ids below depend on that order, since
// parameters past the fourth are cut.
ValueMap Map(std::initializer_list<std::pair<const char*, Value>> entries) {
    ValueMap map;
    for (const auto& [key, value] : entries) map.Set(key, value);
    return map;
}

// Six parameters, two more than a design-event id takes, so the same event shows the cut in the id
// and the full set in the engine's record.
ValueMap AttCustomOverlay() {
    return Map({{"AbTestId", 3},
                {"AbTestGroup", 1},
                {"Result", "Allow"},
                {"AtStart", "True"},
                {"IsInitial", "False"},
                {"Count", 2}});
}

TEST(DesignEventId, NameThenTheFirstFourParameters) {
    struct Case {
        const char* name;
        std::optional<ValueMap> parameters;
        const char* id;
    };
    const Case cases[] = {
        // Entries after the fourth are dropped.
        {"ATTCustomOverlay", AttCustomOverlay(),
         "ATTCustomOverlay:AbTestId_3:AbTestGroup_1:Result_Allow:AtStart_True"},
        {"Test Event 1", Map({{"TestKey1", "TestValue1"}, {"TestKey2", 33}}),
         "Test Event 1:TestKey1_TestValue1:TestKey2_33"},
        {"FirstOpen", std::nullopt, "FirstOpen"},
        {"Empty", ValueMap{}, "Empty"},
        // An absent value leaves nothing after the underscore; decimals and flags in their text forms.
        {"Mixed", Map({{"Gone", nullptr}, {"Speed", 1.5}, {"On", true}}), "Mixed:Gone_:Speed_1.5:On_True"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZepGameAnalyticsConnector::MapDictionaryToHierarchyString(c.name, c.parameters), c.id)
            << c.name;

    // The capture starts after the table has run, so the message can only come from the call
    // below, made with debug mode on.
    Platform::LogCapture log;
    ZephyrLog::ZepLog::SetIsDebugModeOn(true);
    ZepGameAnalyticsConnector::MapDictionaryToHierarchyString("Empty", ValueMap{});
    // The switch is static and would otherwise stay on for the tests that follow.
    ZephyrLog::ZepLog::SetIsDebugModeOn(false);
    EXPECT_TRUE(log.Contains("empty parameters dictionary in Empty event"));
}

// Each test gets its own world and journal. The journal is shared with the fakes and outlives a
// relaunch, so one list can cover several runs of the app.
struct AnalyticsWorld : ::testing::Test {
    TestSupport::GmTestWorld world;
    std::shared_ptr<TestSupport::SdkJournal> journal = std::make_shared<TestSupport::SdkJournal>();

    void SetUp() override {
        // The default is a successful handshake; a test that wants a failure gives the same path
        // another reply before Boot().
        world.Server().Reply("/initialize", {.status = 200, .body = TestSupport::HandshakeReply()});
        TestSupport::InstallFakeSdks(journal);
    }
    // The first scene's controllers, in their scene order.
    void Boot() {
        Platform::GameObject* game = Platform::GameObject::Create("Game");
        game->AddComponent<ZephyrGM::ZepGmController>();
        game->AddComponent<ZepAnalyticsController>();
    }
    void Relaunch() {
        // The fakes are installed again after the relaunch, with the same journal. Controllers are
        // not created here, so a test calls Boot() next.
        world.Relaunch();
        TestSupport::InstallFakeSdks(journal);
    }
    bool RunUntilHandshake() {
        // False means that the handshake did not come; callers assert on the result because their
        // later expectations depend on it.
        return world.RunUntil([] { return ZephyrGM::ZepGm::IsInitialized(); });
    }
};

// Two reports are made before the handshake. The engine's service records them immediately, while
// GameAnalytics gets them after the handshake, in the order they were made. A relaunch then checks
// that the first-session event does not come back.
TEST_F(AnalyticsWorld, EngineGetsReportsAtOnceGameAnalyticsAfterTheHandshakeWithFirstOpenFirst) {
    Boot();
    ZepAnalyticsController::Report("ATTCustomOverlay", std::nullopt, AttCustomOverlay());
    ZepAnalyticsController::Report("Test Event 1", 12.5f,
                                   Map({{"TestKey1", "TestValue1"}, {"TestKey2", 33}}));
    EXPECT_EQ(
        journal->Of("EngineAnalytics"),
        (Lines{
            "CustomEvent(ATTCustomOverlay, {AbTestId=3, AbTestGroup=1, Result=\"Allow\", AtStart=\"True\", "
            "IsInitial=\"False\", Count=2})",
            "CustomEvent(Test Event 1, {TestKey1=\"TestValue1\", TestKey2=33})"}))
        << "the engine's service gets every parameter at once; the value to sum goes to neither";
    EXPECT_TRUE(journal->Of("GameAnalytics").empty()) << "GameAnalytics waits for the GM client";

    ASSERT_TRUE(RunUntilHandshake());
    // The whole list is compared, so order counts: FirstOpen comes before the custom id and
    // Initialize(), and the two held reports follow. The first id ends at AtStart_True, its fourth
    // parameter.
    EXPECT_EQ(journal->Of("GameAnalytics"),
              (Lines{"NewDesignEvent(FirstOpen)", "SetCustomId(4242)", "Initialize()",
                     "NewDesignEvent(ATTCustomOverlay:AbTestId_3:AbTestGroup_1:Result_Allow:AtStart_True)",
                     "NewDesignEvent(Test Event 1:TestKey1_TestValue1:TestKey2_33)"}));
    // Count() takes the line with its service prefix, unlike the lines from Of().
    EXPECT_EQ(journal->Count("EngineAnalytics.CustomEvent(FirstOpen, none)"), 1u);

    // After the handshake a report reaches both at once.
    ZepAnalyticsController::Report("Test Event 2", std::nullopt,
                                   Map({{"TestKey1", "TestValue1"}, {"TestKey2", "TestValue2"}}));
    // The journal still holds the earlier calls, so only the last one is looked at.
    EXPECT_EQ(journal->Of("GameAnalytics").back(),
              "NewDesignEvent(Test Event 2:TestKey1_TestValue1:TestKey2_TestValue2)");

    // A relaunch is not the first session: no "FirstOpen".
    journal->calls.clear();
    Relaunch();
    Boot();
    ASSERT_TRUE(RunUntilHandshake());
    // The journal was emptied before the relaunch, so these are the second run's calls alone: the
    // id and Initialize() are repeated, FirstOpen is not.
    EXPECT_EQ(journal->Of("GameAnalytics"), (Lines{"SetCustomId(4242)", "Initialize()"}));
    EXPECT_TRUE(journal->Of("EngineAnalytics").empty());
}

TEST_F(AnalyticsWorld, WithoutTheHandshakeThereIsNoFirstOpen) {
    // Replaces the reply from SetUp() before the controllers exist, so that the first handshake
    // already fails.
    world.Server().Reply("/initialize", {.status = 500, .body = "down"});
    Boot();
    world.RunFor(25.0);  // two failed handshakes and their retries
    EXPECT_FALSE(ZephyrGM::ZepGm::IsInitialized());
    // Covers both services: without a handshake the engine's service gets no FirstOpen either.
    EXPECT_TRUE(journal->calls.empty());
    // The server recovers without another Boot(), so the handshake that succeeds is one the
    // running client makes by itself.
    world.Server().Reply("/initialize", {.status = 200, .body = TestSupport::HandshakeReply()});
    ASSERT_TRUE(RunUntilHandshake());
    // Exactly one: the failed attempts neither used the event up nor left extra copies behind.
    EXPECT_EQ(journal->Count("EngineAnalytics.CustomEvent(FirstOpen, none)"), 1u);
}

// Reports twice in one run and once after a relaunch. The journal is not cleared in between, so
// its single line answers for all three calls. No handshake is awaited, as the engine's service
// does not need one.
TEST_F(AnalyticsWorld, FirstLevelCompletedIsReportedOncePerInstallation) {
    Boot();
    ZepAnalyticsController::ReportFirstLevelCompleted();
    ZepAnalyticsController::ReportFirstLevelCompleted();
    Relaunch();
    Boot();
    ZepAnalyticsController::ReportFirstLevelCompleted();
    EXPECT_EQ(journal->Of("EngineAnalytics"), (Lines{"CustomEvent(FirstLevelCompleted, none)"}));
    // The stored 1 is what the second run finds; it survives the relaunch with the preferences.
    EXPECT_EQ(Platform::Prefs::Get().GetInt(ZepAnalyticsController::FirstLevelCompletedKey), 1);
}

TEST_F(AnalyticsWorld, AnInstallThatCountedItsFirstLevelUnderTheLegacyKeyIsNotCountedAgain) {
    // Must be stored before Boot(), because the controller looks for the legacy key as it starts.
    Platform::Prefs::Get().SetInt(ZepAnalyticsController::LegacyFirstLevelCompletedKey, 1);
    // Opened before Boot() for the same reason: the message is logged during start-up.
    Platform::LogCapture log;
    Boot();
    EXPECT_TRUE(log.Contains("Replacing facebook level completed key."));
    ZepAnalyticsController::ReportFirstLevelCompleted();
    EXPECT_TRUE(journal->Of("EngineAnalytics").empty());
    // The current key ends at 1 although no event was sent, so the install counts as reported from
    // here on.
    EXPECT_EQ(Platform::Prefs::Get().GetInt(ZepAnalyticsController::FirstLevelCompletedKey), 1);
}

}  // namespace
