// The desktop SDKs: every call recorded as a JSON line in the data folder (secrets hidden),
// the attribution SDK driven by the tester's file, the social SDK's next-frame initialization.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/device/Application.h"
#include "platform/sdk/Sdk.h"
#include "platform/sdk/SdkCallLog.h"
#include "tests/support/TempDir.h"

using namespace Platform;
using namespace Platform::Sdk;
using Json = nlohmann::json;

namespace {

// Gives each test its own data folder and an engine ticked by hand. A test calls the SDKs, ticks
// when it waits for callbacks, and reads the recorded calls back from the folder.
struct DesktopSdks : ::testing::Test {
    TestSupport::TempDir dir{"desktop-sdk"};
    // Held by pointer so that Relaunch can destroy the engine and build another within one test.
    std::unique_ptr<Engine> engine;

    void SetUp() override {
        // The folder is set before the engine exists. The configuration holds keys for
        // GameAnalytics alone, which is why its Initialize is later recorded with keysConfigured
        // true.
        Application::SetDataDirectory(dir.Path());
        (void)Config::LoadFromText(R"({"sdk": {"gameAnalytics": {"gameKey": "g", "secretKey": "s"}}})");
        engine = std::make_unique<Engine>();
    }
    // Sdks, Config and Application keep static state that outlasts the engine, so it is reset
    // here, or the next test would start with it.
    void TearDown() override {
        engine.reset();
        Sdks::Reset();
        Config::Reset();
        Application::Reset();
    }
    // A new process over the same data folder.
    void Relaunch() {
        // The data folder and the configuration stay as they are, so what the next engine still
        // knows of the earlier run comes from files.
        engine.reset();
        Sdks::Reset();
        engine = std::make_unique<Engine>();
    }
    std::vector<Json> Recorded() {
        std::vector<Json> out;
        // A line that is not valid JSON makes parse throw, which fails the test without a check of
        // its own.
        for (const std::string& line : SdkCallLog::ReadLines()) out.push_back(Json::parse(line));
        return out;
    }
    // Starts the attribution SDK and returns what its listener got on the next frame.
    std::vector<std::string> StartAttribution() {
        // Shared between this function and the three callbacks, because the listener is moved into
        // the SDK and can be held there after the function has returned. The prefixes "data",
        // "fail" and "link" tell which callback ran.
        auto got = std::make_shared<std::vector<std::string>>();
        AttributionListener listener;
        listener.onConversionDataSuccess = [got](const std::string& data) { got->push_back("data " + data); };
        listener.onConversionDataFail = [got](const std::string& error) { got->push_back("fail " + error); };
        listener.onAppOpenAttribution = [got](const std::string& data) { got->push_back("link " + data); };
        Sdks::Attribution().InitSdk("Ab3dEf6hIj9kLm2nOp5qRs", "com.test.brawn", std::move(listener));
        Sdks::Attribution().StartSdk();
        EXPECT_TRUE(got->empty()) << "callbacks come on a later frame";
        engine->Tick();
        return *got;
    }
};

TEST_F(DesktopSdks, EveryCallIsOneJsonLineWithTimeSdkCallAndArgumentsSecretsHidden) {
    LogCapture log;
    // Sent before Initialize on purpose: the call is recorded at once, marked as held, and adds no
    // second line when Initialize follows. Four calls therefore give four lines.
    Sdks::GameAnalytics().NewDesignEvent("FirstOpen");
    Sdks::GameAnalytics().Initialize();
    Sdks::EngineAnalytics().CustomEvent(
        "Test Event 1", Fields{{"TestKey1", std::string("TestValue1")}, {"TestKey2", int64_t{33}}});
    Sdks::Attribution().InitSdk("Ab3dEf6hIj9kLm2nOp5qRs", "com.test.brawn", {});

    const std::vector<Json> lines = Recorded();
    // An assertion that ends the test, since the checks below index into the four lines.
    ASSERT_EQ(lines.size(), 4u);
    for (const Json& line : lines) {
        EXPECT_TRUE(line["time"].is_string() && line["time"].get<std::string>().ends_with("Z")) << line;
        EXPECT_TRUE(line["args"].is_object()) << line;
    }
    EXPECT_EQ(lines[0]["sdk"], "GameAnalytics");
    EXPECT_EQ(lines[0]["call"], "NewDesignEvent");
    EXPECT_EQ(lines[0]["args"], Json::parse(R"({"eventId":"FirstOpen","heldUntilInitialize":true})"));
    EXPECT_EQ(lines[1]["args"], Json::parse(R"({"keysConfigured":true})"));
    // The parameters are recorded as a string that holds JSON, not as a nested object; the number
    // 33 stays unquoted inside it.
    EXPECT_EQ(lines[2]["args"]["parameters"], R"({"TestKey1":"TestValue1","TestKey2":33})");
    // The key is replaced by its length: the text passed to InitSdk has 22 characters.
    EXPECT_EQ(lines[3]["args"],
              Json::parse(R"j({"devKey":"(hidden, 22 characters)","appId":"com.test.brawn"})j"));

    EXPECT_EQ(log.Count(LogType::Log, "SDK GameAnalytics.NewDesignEvent"), 1u);
    // The key is searched for in the console output and in the raw bytes of the file, so it would
    // be found in whatever field it turned up.
    EXPECT_FALSE(log.Contains("Ab3dEf6hIj9kLm2nOp5qRs"));
    EXPECT_EQ(TestSupport::ReadFileBytes(SdkCallLog::File()).find("Ab3dEf6hIj9kLm2nOp5qRs"),
              std::string::npos);
}

TEST_F(DesktopSdks, AttributionFileDrivesConversionDataAndTheFirstLaunchIsTheSdksOwn) {
    ASSERT_TRUE(TestSupport::WriteFileBytes(dir / "attribution.json", R"({
        "conversionData": {"af_status": "Non-organic", "media_source": "fb", "campaign": "spring"},
        "deepLink": {"deep_link_value": "level7"}})"));
    // The file says nothing of is_first_launch; the SDK appends it behind the tester's own fields.
    // The conversion data arrives before the deep link, both on the same frame.
    const std::vector<std::string> first = StartAttribution();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(
        first[0],
        R"(data {"af_status":"Non-organic","media_source":"fb","campaign":"spring","is_first_launch":true})");
    EXPECT_EQ(first[1], R"(link {"deep_link_value":"level7"})");
    const std::string id = Sdks::Attribution().GetAppsFlyerId();
    EXPECT_NE(id.find('-'), std::string::npos);

    // The same attribution file is read again, so the changed flag and the unchanged id come from
    // what the first run left in the data folder.
    Relaunch();
    const std::vector<std::string> later = StartAttribution();
    ASSERT_FALSE(later.empty());
    EXPECT_NE(later[0].find(R"("is_first_launch":false)"), std::string::npos) << later[0];
    EXPECT_EQ(Sdks::Attribution().GetAppsFlyerId(), id) << "one install id for the installation";
}

TEST_F(DesktopSdks, WithoutAFileTheInstallIsOrganicABrokenFileIsAFailureNamingIt) {
    // With no file there is a single callback: an organic install and no deep link.
    const std::vector<std::string> organic = StartAttribution();
    ASSERT_EQ(organic.size(), 1u);
    EXPECT_EQ(organic[0],
              R"(data {"af_status":"Organic","af_message":"organic install","is_first_launch":true})");

    // A tester's file, and one restored from a recording: deep nesting crashed the game.
    std::string deep = R"({"conversionData":)";
    // Opens 150000 objects inside the outer one, so 150001 closing braces make the text well
    // formed. It is refused for its depth, not for its syntax.
    for (int i = 0; i < 150000; ++i) deep += R"({"a":)";
    deep += "1" + std::string(150001, '}');
    // Each case pairs a file with a piece of the message it must log. The last text is valid JSON
    // too, but its string of 2 << 20 = 2097152 characters puts it over the size limit.
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"a member of the wrong type", R"({"conversionData": "oops"})",
         "\"conversionData\" must be an object"},
        {"not JSON", R"({"conversionData": {)", "not valid JSON at line 1"},
        {"nested too deep", deep, "nest deeper than 128 levels"},
        {"too large", R"({"deepLinkError": ")" + std::string(2 << 20, 'x') + R"("})", "read; refused"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(TestSupport::WriteFileBytes(dir / "attribution.json", c.text));
        // The file is written first and the log capture opened afterwards, so the new start reads
        // this case's text and the single error counted below belongs to it.
        Relaunch();
        LogCapture log;
        const std::vector<std::string> broken = StartAttribution();
        ASSERT_EQ(broken.size(), 1u) << c.name;
        // Searching backwards from position 0 can match at the start alone, so this is a test for
        // the prefix.
        EXPECT_EQ(broken[0].rfind("fail ", 0), 0u) << c.name << ": " << broken[0];
        EXPECT_EQ(log.Count(LogType::Error, (dir / "attribution.json").string()), 1u) << c.name;
        EXPECT_TRUE(log.Contains(c.reason)) << c.name;
    }
}

TEST_F(DesktopSdks, SocialSdkInitializesOnTheNextFrameAndResetDropsItsCallback) {
    bool completed = false;
    // Init only queues the work: the callback and the initialized state both wait for the next
    // Tick.
    Sdks::Social().Init([&] { completed = true; }, {});
    EXPECT_FALSE(Sdks::Social().IsInitialized());
    engine->Tick();
    EXPECT_TRUE(completed);
    EXPECT_TRUE(Sdks::Social().IsInitialized());

    // Reset has to come between Init and Tick. The callback is still queued then, and the Tick
    // afterwards would run it had Reset not dropped it.
    bool late = false;
    Sdks::Social().Init([&] { late = true; }, {});
    Sdks::Reset();  // the process that asked is gone
    engine->Tick();
    EXPECT_FALSE(late);
}

}  // namespace
