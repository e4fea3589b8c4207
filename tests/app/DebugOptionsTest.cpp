// The debug options of the running game, as a tester uses them through the panel's registry:
// the real game booted headless against a scripted GM server, its preference file reopened
// afterwards to see what a wipe left.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "app/GameSession.h"
#include "foundation/log/ZepLog.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/debug/JenkinsBuffer.h"
#include "gm/ZepGm.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/debug/DebugPanel.h"
#include "platform/input/Input.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/sdk/SdkCallLog.h"
#include "tests/support/GmTestWorld.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestWebServer.h"
#include "tests/support/WebTestLoop.h"

using namespace Brawnfield;
using namespace Brawnfield::App;
using Platform::DebugOptionRegistry;

namespace {

// Boots the game headless against a scripted server and works the debug options by category and
// name through the registry. Pressing an option only begins its effect, so tests run the engine on
// and then look at the preferences, the requests the server received, the recorded SDK calls or
// the engine's quit state. Tests of a wipe finish with StoredKeys, which ends the session and
// opens the preference file again, because only the file shows what was saved on the way out.
struct DebugOptionsGame : ::testing::Test {
    TestSupport::TempDir dir{"debug-options"};
    TestSupport::TestWebServer server;
    // Declared last and therefore destroyed first, while the server it talks to and the folder it
    // writes to still exist.
    std::unique_ptr<GameSession> session;

    void SetUp() override {
        // Scripted before Boot, so the first handshake finds its answer. The A/B test id 4 is the
        // value that the ABTestId field must show later.
        server.Reply("/initialize",
                     {.status = 200, .body = TestSupport::HandshakeReply(R"("abTestId":4,"abTestGroup":1)")});
        // The endpoint for A/B test updates is not in this list; the test that needs it scripts a
        // refusal and then a success.
        for (const char* path :
             {"/updatePlayerProgress", "/updateSessionData", "/updateSessionDataSuccess",
              "/updatePlayerAdvertiserId", "/performance", "/updatePlayerAppsFlyerAttributes"})
            server.Reply(path, {.status = 200, .body = R"({"ServerReturnCode":0})"});
        // The temporary stream closes the file at the end of the statement, so it is complete when
        // Boot reads the configuration.
        std::ofstream(dir / "override.json") << R"({"gm": {"trackerUrl": ")" << server.BaseUrl()
                                             << R"(", "gameId": 77, "secretKey": "e2e-secret"}})";
        Options options;
        options.headless = true;
        options.dataDir = dir.Path().string();
        options.configFile = (dir / "override.json").string();
        session = std::make_unique<GameSession>(options);
        session->OnLevelReport = nullptr;
        ASSERT_TRUE(session->Boot());
    }
    // Reset here and not at the end of the test that turns it on, so a failed assertion there
    // can't leave debug mode on for later tests.
    void TearDown() override { ZephyrLog::ZepLog::SetIsDebugModeOn(false); }
    bool RunUntil(const std::function<bool()>& done, double seconds = 60.0) {
        return TestSupport::RunUntil(session->Engine(), done, seconds);
    }
    bool RunUntilHandshake() {
        return RunUntil([] { return ZephyrGM::ZepGm::IsInitialized(); });
    }
    std::string Read(const char* category, const char* name) {
        // The fallback text keeps an option that can't be read apart from one whose text is empty.
        return DebugOptionRegistry::Read(category, name).value_or("(missing)");
    }
    // What the preference file holds once the game is gone.
    std::vector<std::string> StoredKeys() {
        // The session has to end first, so that whatever it saves while closing is in the file
        // before it is read. Afterwards the pointer is null, so a test can call this only as its
        // last step.
        session.reset();
        return Platform::PreferenceStore::Open(dir / "prefs.sqlite")->Keys();
    }
};

TEST_F(DebugOptionsGame, CategoriesInOrderWithTheirKinds) {
    using Kind = Platform::DebugOptionKind;
    // Flattens the registry into one line per option, in registry order. An integer option counts
    // as "int" if it has a setter and as "read-only int" if it has none.
    std::vector<std::string> shown;
    for (const auto& category : DebugOptionRegistry::Categories())
        for (const auto& option : category.options)
            shown.push_back(category.name + "/" + option.name +
                            (option.kind == Kind::Button ? " button"
                             : option.kind == Kind::Text ? " text"
                             : option.setInt             ? " int"
                                                         : " read-only int"));
    // The full list is compared, so adding, moving or renaming an option, or changing its kind,
    // means updating it here. No read-only integer is expected at present.
    EXPECT_EQ(shown, (std::vector<std::string>{"Jenkins Informations/ItemName text",
                                               "Jenkins Informations/BuildNumber text",
                                               "Jenkins Informations/BuildParameters text",
                                               "Jenkins Informations/Revision text",
                                               "Jenkins Informations/BuildDate text",
                                               "GamePlay/PlayerId text",
                                               "GamePlay/ConnectedServer text",
                                               "GamePlay/Level int",
                                               "AbTest/ABTestId int",
                                               "AbTest/ABTestGroup int",
                                               "AbTest/Update AbTest button",
                                               "AbTest/Clear AbTest button",
                                               "Leaderboard/LeagueData text",
                                               "Leaderboard/League int",
                                               "Leaderboard/PositionInTheLeague int",
                                               "Device Options/ClearPreferences button",
                                               "AnalyticsTest/SendStringAndIntParameter button",
                                               "AnalyticsTest/SendOnlyStringParameter button",
                                               "Audio/Output text",
                                               "Audio/Sound text",
                                               "Audio/Playing text",
                                               "Audio/Effects text",
                                               "Audio/Vibration text",
                                               "Audio/Mute or unmute button",
                                               "Audio/Vibration on or off button"}));
}

TEST_F(DebugOptionsGame, FieldsReadTheRunningGame) {
    // Read before any frame has run the handshake, so the placeholder must show. The server's
    // address comes from the configuration and is already there.
    EXPECT_EQ(Read("GamePlay", "PlayerId"), "Not Initialized yet.");
    EXPECT_EQ(Read("GamePlay", "ConnectedServer"), "GM : " + server.BaseUrl());
    EXPECT_EQ(Read("Jenkins Informations", "BuildNumber"), JenkinsBuffer::BuildNumber);
    const std::string parameters = Read("Jenkins Informations", "BuildParameters");
    EXPECT_EQ(parameters.find(','), std::string::npos) << "one parameter per line";
    // The commas of the stored parameters turn into line breaks, so the two counts must agree: a
    // text like "a=1,b=2" has one comma and must show one line break.
    EXPECT_EQ(std::count(parameters.begin(), parameters.end(), '\n'),
              std::count(JenkinsBuffer::BuildParameters,
                         JenkinsBuffer::BuildParameters + std::strlen(JenkinsBuffer::BuildParameters), ','));

    ASSERT_TRUE(RunUntilHandshake());
    EXPECT_EQ(Read("GamePlay", "PlayerId"), "4242");
    // A result of 0 from rfind with start position 0 means that the text begins with this line.
    EXPECT_EQ(Read("Leaderboard", "LeagueData").rfind("\nLeague Name: BRONZE\n", 0), 0u)
        << "the shipped table";
    EXPECT_EQ(Read("AbTest", "ABTestId"), "4");
    // The call succeeds even though 0 is below the minimum, so its return value does not promise
    // that the number was stored as given. The level ends up as 1.
    EXPECT_TRUE(DebugOptionRegistry::SetInt("GamePlay", "Level", 0));
    EXPECT_EQ(PlayerData::PlayerLevel(), 1) << "the stat's minimum";
    EXPECT_TRUE(DebugOptionRegistry::SetInt("GamePlay", "Level", 3));
    EXPECT_EQ(Read("GamePlay", "Level"), "3");
    EXPECT_TRUE(DebugOptionRegistry::SetInt("Leaderboard", "PositionInTheLeague", 12));
    EXPECT_EQ(PlayerData::LeaderboardPosition(), 12);
}

TEST_F(DebugOptionsGame, ClearPreferencesWipesEveryKeyGmKeysIncludedAndWhatQuittingSaves) {
    ASSERT_TRUE(RunUntilHandshake());
    // Makes sure there is something to wipe; otherwise the empty results below would prove
    // nothing.
    EXPECT_TRUE(Platform::Prefs::Get().HasKey("gmDeviceId"));
    DebugOptionRegistry::SetInt("GamePlay", "Level", 5);  // dirty: the quit would save it
    ASSERT_TRUE(DebugOptionRegistry::Press("Device Options", "ClearPreferences"));
    // The keys are gone as soon as the press returns, whereas the quit is looked for only after a
    // few frames.
    EXPECT_TRUE(Platform::Prefs::Get().Keys().empty());
    session->Engine().RunFrames(3);
    EXPECT_TRUE(session->Engine().HasQuit());
    EXPECT_EQ(StoredKeys(), std::vector<std::string>{});
}

TEST_F(DebugOptionsGame, AnAcceptedAbTestUpdateWipesAndQuitsARefusedOneChangesNothing) {
    ASSERT_TRUE(RunUntilHandshake());
    ZephyrLog::ZepLog::SetIsDebugModeOn(true);
    Platform::LogCapture log;
    // Answers a single request with a failure; the lasting reply for the second attempt is set
    // further down.
    server.ReplyOnce("/updatePlayerAbTestAttributes", {.status = 500, .body = "busy"});
    ASSERT_TRUE(DebugOptionRegistry::Press("AbTest", "Clear AbTest"));
    ASSERT_TRUE(RunUntil([&] { return log.Contains("AB Test update FAILED!"); }));
    // Gives an unwanted quit five frames to show itself.
    session->Engine().RunFrames(5);
    EXPECT_FALSE(session->Engine().QuitRequested()) << "refused: nothing more happens";
    EXPECT_TRUE(Platform::Prefs::Get().HasKey("gmDeviceId"));
    // Clearing is sent as an ordinary update with both values at 0. Asking for index 0 through at
    // makes a missing request throw.
    const auto cleared = server.Requests("/updatePlayerAbTestAttributes").at(0);
    EXPECT_EQ(cleared.Form("abTestId") + "/" + cleared.Form("abTestGroup"), "0/0");

    server.Reply("/updatePlayerAbTestAttributes", {.status = 200, .body = R"({"ServerReturnCode":0})"});
    // Setting the fields sends nothing by itself; the button does. That is why the very next
    // request, index 1, already holds both new values, 3 and 2.
    DebugOptionRegistry::SetInt("AbTest", "ABTestId", 3);
    DebugOptionRegistry::SetInt("AbTest", "ABTestGroup", 2);
    ASSERT_TRUE(DebugOptionRegistry::Press("AbTest", "Update AbTest"));
    ASSERT_TRUE(RunUntil([&] { return session->Engine().HasQuit(); }));
    const auto updated = server.Requests("/updatePlayerAbTestAttributes").at(1);
    EXPECT_EQ(updated.Form("abTestId") + "/" + updated.Form("abTestGroup"), "3/2");
    session->Engine().Tick();
    EXPECT_EQ(StoredKeys(), std::vector<std::string>{});
}

TEST_F(DebugOptionsGame, AnalyticsTestEventsReachBothServices) {
    // Both buttons are pressed before the handshake, so the events must still be delivered once
    // the client is up.
    ASSERT_TRUE(DebugOptionRegistry::Press("AnalyticsTest", "SendStringAndIntParameter"));
    ASSERT_TRUE(DebugOptionRegistry::Press("AnalyticsTest", "SendOnlyStringParameter"));
    ASSERT_TRUE(RunUntilHandshake());
    session->Engine().Tick();
    // Joined into one text, because the four fragments may stand on any line and in any order.
    std::string recorded;
    for (const std::string& line : Platform::Sdk::SdkCallLog::ReadLines()) recorded += line + "\n";
    // The two services record the same event differently. One keeps the parameters as JSON text
    // inside a string, hence the escaped quotes. The other folds them into the event id, so
    // TestKey1 with TestValue1 and TestKey2 with 33 become ":TestKey1_TestValue1:TestKey2_33"
    // after the name.
    for (const char* expected :
         {R"("name":"Test Event 1","parameters":"{\"TestKey1\":\"TestValue1\",\"TestKey2\":33}")",
          R"("name":"Test Event 2","parameters":"{\"TestKey1\":\"TestValue1\",\"TestKey2\":\"TestValue2\"}")",
          R"("eventId":"Test Event 1:TestKey1_TestValue1:TestKey2_33")",
          R"("eventId":"Test Event 2:TestKey1_TestValue1:TestKey2_TestValue2")"})
        EXPECT_NE(recorded.find(expected), std::string::npos) << expected << "\nin\n" << recorded;
}

TEST_F(DebugOptionsGame, BackquoteAndF1ToggleThePanelOverTheRunningGame) {
    Platform::DebugPanel& panel = Platform::DebugPanel::Get();
    EXPECT_FALSE(panel.IsVisible());
    // A tap takes effect on the next tick. One key opens the panel and the other closes it, which
    // shows that both switch the same state.
    Platform::SimulatedKeyboard::Tap(Platform::KeyCode::BackQuote);
    session->Engine().Tick();
    EXPECT_TRUE(panel.IsVisible());
    Platform::SimulatedKeyboard::Tap(Platform::KeyCode::F1);
    session->Engine().Tick();
    EXPECT_FALSE(panel.IsVisible());
}

}  // namespace
