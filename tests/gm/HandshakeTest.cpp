/*
 * Takes the client through its handshake with the server and checks both ends: the form that
 * arrives, and the status, identity and settings the client draws from the reply. A test scripts
 * the replies first, attaches an observer if it needs timings, then boots the client and steps
 * frames until it is ready or a span has passed. Client state is static, so a test begins with its
 * own world, and a relaunch stands for a new process over the same stored preferences. Two tests
 * need no handshake at all: one opens store pages, the other hands reply texts straight to the
 * envelope parser.
 */
#include <gtest/gtest.h>

#include "foundation/utils/InternetConnectionController.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "platform/core/Console.h"
#include "platform/core/Time.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"
#include "tests/support/GmTestWorld.h"

using namespace ZephyrGM;
using Platform::LogCapture;
using Platform::LogType;
using TestSupport::GmTestWorld;
using TestSupport::HandshakeReply;
using TestSupport::ScriptedReply;

namespace {

// Starts the client the way the controller does: facade, connectivity, configuration.
void Boot(GmTestWorld& world) {
    (void)world;
    // Comes before the client because ZepGm::Initialize acts on the connection state: offline, it
    // goes straight to WaitingToConnectInternet.
    ZephyrUtils::InternetConnectionController::Initialize();
    // The flags start true, so a reply that leaves one out can be seen turning it false.
    ZepGm::Create(ZepGmGameSettings("local.store.id", true, true, true));
    ZepGm::Initialize(std::make_shared<ZepGmConfig>(77, "s3cr3t-k3y"));
}

// Two pairs of parallel lists: statuses with statusTimes, and sendTimes with timeouts. Entries
// with the same index belong together.
struct Observed {
    std::vector<InitializationStatus> statuses;
    std::vector<double> statusTimes;
    std::vector<double> sendTimes;
    std::vector<int> timeouts;
};

// Must be called before Boot, which already changes the status before it returns. The handlers
// keep references to both arguments, so these have to outlive the client's activity.
void Observe(GmTestWorld& world, Observed& o) {
    ZepGm::StatusChanged().Subscribe([&world, &o](InitializationStatus s) {
        o.statuses.push_back(s);
        o.statusTimes.push_back(world.Now());
    });
    world.Engine().GetService<Platform::WebService>().RequestStarted.Subscribe(
        [&world, &o](const Platform::WebRequest& r) {
            // Other requests are left out, so an index into sendTimes is the number of the
            // handshake attempt.
            if (r.Url().ends_with("/initialize")) {
                o.sendTimes.push_back(world.Now());
                o.timeouts.push_back(r.Timeout());
            }
        });
}

TEST(Handshake, SendsTheFrameAndDeviceFieldsInOrderAndAppliesTheReply) {
    GmTestWorld world;
    // abTestId is accepted as text here, and "3" becomes 3. serverTime counts milliseconds since
    // the start of 1970: divided by 1000, it lies 351 whole days into 2026, which is day 18 of
    // month 12, as checked below.
    world.Server().Reply(
        "/initialize", {.body = HandshakeReply(R"("abTestId":"3","abTestGroup":2,"serverTime":1797582600000)",
                                               R"({"trackProgress":true,"minClientVersion":1.5})")});
    Observed o;
    Observe(world, o);
    int earlyCalls = 0, lateCalls = 0;
    bool initializedRaisedWhileNotYetStatus = false;
    // Registered before the client is even created; the callback is kept until the handshake
    // succeeds.
    ZepGm::DoAfterInitialized(
        [&](const ZephyrUtils::ValueMap& parameters, const ZepGmGameSettings& settings) {
            ++earlyCalls;
            EXPECT_TRUE(ZepGm::IsInitialized());
            EXPECT_EQ(*parameters.Find("playerId")->AsInt(), 4242);
            EXPECT_TRUE(settings.TrackProgress());
            // Callbacks run between two steps: IsInitialized() is already true, but Status() still
            // holds the earlier value. Code in a callback must not rely on Status() to tell that
            // the client is ready.
            initializedRaisedWhileNotYetStatus = ZepGm::Status() != InitializationStatus::Initialized;
        });
    EXPECT_EQ(ZepGm::ServerTimeNow(), Platform::Time::UtcNow()) << "before the handshake: the device's time";
    Boot(world);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));

    const auto requests = world.Server().Requests("/initialize");
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    // Names and order are both fixed by this comparison, so a new or moved form field has to be
    // entered here too.
    EXPECT_EQ(r.FormNames(), (std::vector<std::string>{"clientApiVersion", "secretKey", "gameId", "platform",
                                                       "environment", "deviceId", "userAge", "lang",
                                                       "deviceModel", "deviceOs", "clientVersion"}));
    EXPECT_EQ(r.Form("clientApiVersion"), "1.2");
    EXPECT_EQ(r.Form("secretKey"), "s3cr3t-k3y");
    EXPECT_EQ(r.Form("gameId"), "77");
    EXPECT_EQ(r.Form("platform"), "0");
    EXPECT_EQ(r.Form("environment"), "3");
    EXPECT_EQ(r.Form("deviceId").size(), 32u);
    EXPECT_EQ(r.Form("userAge"), "0");
    EXPECT_EQ(r.Form("lang"), Platform::Application::SystemLanguage());
    EXPECT_EQ(r.Form("deviceModel"), ZepGm::Config()->DeviceModel());
    EXPECT_EQ(r.Form("clientVersion"), "1.4");
    // With "Expect: 100-continue" the sender would hold the body back for an interim answer,
    // delaying the handshake.
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");

    // The first attempt gets 5 s; the retry test below shows 10 s for the later ones.
    EXPECT_EQ(o.timeouts, (std::vector<int>{5}));
    EXPECT_EQ(o.statuses, (std::vector<InitializationStatus>{InitializationStatus::Initializing,
                                                             InitializationStatus::Initialized}));
    EXPECT_EQ(ZepGm::PlayerId(), 4242);
    EXPECT_EQ(ZepGm::Config()->AbTestId(), 3);
    EXPECT_EQ(ZepGm::Config()->AbTestGroup(), 2);
    EXPECT_TRUE(ZepGm::GameSettings().TrackProgress());
    EXPECT_FLOAT_EQ(ZepGm::GameSettings().MinClientVersion(), 1.5f);
    EXPECT_EQ(ZepGm::GameSettings().AppStoreId(), "local.store.id")
        << "absent on the server: the local value stays";
    EXPECT_FALSE(ZepGm::GameSettings().LegacyMarketingEnabled())
        << "flags the server leaves out become false";
    // This flag is still true after a reply that does not mention it, so the rule for left-out
    // flags does not reach it.
    EXPECT_TRUE(ZepGm::GameSettings().PersistentProgressEnabled);
    const auto serverNow = ZepGm::ServerTimeNow();
    EXPECT_EQ(serverNow.Year(), 2026);
    EXPECT_EQ(serverNow.Month(), 12);
    EXPECT_EQ(serverNow.Day(), 18);
    EXPECT_TRUE(initializedRaisedWhileNotYetStatus);
    EXPECT_EQ(earlyCalls, 1);
    ZepGm::DoAfterInitialized([&] { ++lateCalls; });
    EXPECT_EQ(lateCalls, 1) << "after initialization: at once";
    // Another second of frames shows that neither callback is run again.
    world.RunFor(1.0);
    EXPECT_EQ(earlyCalls, 1);
    EXPECT_EQ(lateCalls, 1);
}

TEST(Handshake, SecretKeyIsNeverLogged) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.status = 500, .body = "nope"});
    LogCapture log;
    Boot(world);
    // 12 s holds the first failure and the retry 10 s later, so the log searched below covers both
    // attempts.
    world.RunFor(12.0);
    EXPECT_GE(world.Server().RequestCount("/initialize"), 2u);
    EXPECT_TRUE(log.Contains("Initialization FAILED!"));
    for (const auto& e : log.Entries()) EXPECT_EQ(e.text.find("s3cr3t-k3y"), std::string::npos) << e.text;
}

// Every kind of failed handshake is retried 10 s later with a 10 s timeout, without limit,
// and a later good reply initializes the client.
TEST(Handshake, EveryFailureClassIsRetriedEveryTenSeconds) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        const char* logged;
    };
    // A return code of 0 is not enough. playerId must be a number, gameSettings must be present
    // and parse, abTestId needs its group, and serverTime must be numeric; otherwise the reply is
    // logged as malformed and retried like a failed connection.
    const Case cases[] = {
        {"http 500", {.status = 500, .body = "<html>"}, "responseCode: 500"},
        {"not json", {.body = "not json"}, "Response CAN NOT be parsed: not json"},
        {"not an object", {.body = "[1,2]"}, "ServerReturnCode: -1"},
        {"no code", {.body = R"({"playerId":1})"}, "ServerReturnCode: -1"},
        {"code 1",
         {.body = R"({"ServerReturnCode":1})"},
         "ServerReturnCode: 1 result[\"ServerReturnCode\"] = 1"},
        {"dropped", {.kind = ScriptedReply::Kind::Drop}, "Initialization FAILED!"},
        {"garbage", {.kind = ScriptedReply::Kind::Garbage}, "CAN NOT be parsed"},
        {"no playerId", {.body = R"({"ServerReturnCode":0,"gameSettings":"{}"})"}, "MALFORMED"},
        {"playerId text",
         {.body = R"({"ServerReturnCode":0,"playerId":"5","gameSettings":"{}"})"},
         "MALFORMED"},
        {"no gameSettings", {.body = R"({"ServerReturnCode":0,"playerId":5})"}, "MALFORMED"},
        {"bad gameSettings", {.body = HandshakeReply({}, "{oops")}, "MALFORMED"},
        {"ab test without group", {.body = HandshakeReply(R"("abTestId":3)")}, "MALFORMED"},
        {"bad server time", {.body = HandshakeReply(R"("serverTime":"soon")")}, "MALFORMED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GmTestWorld world;
        // The two one-time replies are used up first, then the standing reply answers: two
        // failures followed by a success.
        world.Server().ReplyOnce("/initialize", c.reply);
        world.Server().ReplyOnce("/initialize", c.reply);
        world.Server().Reply("/initialize", {.body = HandshakeReply()});
        Observed o;
        Observe(world, o);
        LogCapture log;
        Boot(world);
        // The limit has to exceed the two waits of 10 s between the three attempts.
        ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }, 40.0));
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_EQ(o.timeouts, (std::vector<int>{5, 10, 10}));
        using S = InitializationStatus;
        // Each retry passes through Initializing before RetryingToSolveConnectionProblems, and a
        // good one goes from there directly to Initialized.
        EXPECT_EQ(o.statuses,
                  (std::vector<S>{S::Initializing, S::Failed, S::Initializing,
                                  S::RetryingToSolveConnectionProblems, S::Failed, S::Initializing,
                                  S::RetryingToSolveConnectionProblems, S::Initialized}));
        ASSERT_EQ(o.sendTimes.size(), 3u);
        // From each failure to the next send: the 10 s wait plus the routine's frame or two.
        for (size_t i = 0; i < 2; ++i) {
            // After the first entry the statuses repeat in threes, so failure i is at 1 + 3 * i:
            // index 1 for the first and 4 for the second.
            const double failedAt = o.statusTimes[1 + 3 * i];
            EXPECT_GE(o.sendTimes[i + 1] - failedAt, 10.0);
            EXPECT_LT(o.sendTimes[i + 1] - failedAt, 10.1);
        }
        EXPECT_EQ(ZepGm::PlayerId(), 4242);
    }
}

TEST(Handshake, HttpsRefusesAnUntrustedOrMismatchedServer) {
    {
        // The certificate check fails before any HTTP is sent, so the form with the secret key
        // never leaves the client.
        GmTestWorld world({.https = true, .trustServer = false});
        world.Server().Reply("/initialize", {.body = HandshakeReply()});
        LogCapture log;
        Boot(world);
        // 25 s leaves room for the first attempt and the retries after about 10 and 20 s, so
        // repeated failure does not loosen the check either.
        world.RunFor(25.0);
        EXPECT_FALSE(ZepGm::IsInitialized());
        EXPECT_EQ(world.Server().RequestCount("/initialize"), 0u) << "no request reaches an untrusted server";
        EXPECT_NE(ZepGm::Status(), InitializationStatus::Initialized);
        EXPECT_TRUE(log.Contains("SSL certificate problem"));
    }
    {
        GmTestWorld world({.https = true});
        world.Server().Reply("/initialize", {.body = HandshakeReply()});
        // With the server's own CA named as trusted before the first request, the handshake
        // succeeds, so the refusal above is a matter of trust and not of HTTPS as such.
        Platform::Web::SetExtraTrustedCaFile(world.Server().CaFile());
        Boot(world);
        ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    }
}

TEST(Handshake, WaitsForAConnectionAndRefusesGameIdZero) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = HandshakeReply()});
    Platform::Application::SetReachabilityOverride(Platform::NetworkReachability::NotReachable);
    Observed o;
    Observe(world, o);
    Boot(world);
    EXPECT_EQ(ZepGm::Status(), InitializationStatus::WaitingToConnectInternet);
    // Time spent offline costs no attempts: the client waits instead of sending and failing.
    world.RunFor(30.0);
    EXPECT_EQ(world.Server().RequestCount("/initialize"), 0u);
    const double online = world.Now();
    Platform::Application::SetReachabilityOverride(
        Platform::NetworkReachability::ReachableViaCarrierDataNetwork);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    EXPECT_LE(o.sendTimes.at(0) - online, 1.1) << "the watcher notices within about a second";

    world.Relaunch();
    LogCapture log;
    ZepGm::Create(ZepGmGameSettings());
    // Game id 0 is turned down before anything starts: the status stays NotStarted. The server's
    // count runs on across the relaunch, hence the total of 1 below.
    ZepGm::Initialize(std::make_shared<ZepGmConfig>(0, "k"));
    world.RunFor(2.0);
    EXPECT_TRUE(log.Contains("Please change default gameId to a valid value!"));
    EXPECT_EQ(ZepGm::Status(), InitializationStatus::NotStarted);
    EXPECT_EQ(world.Server().RequestCount("/initialize"), 1u) << "only the first launch's request";
}

TEST(Handshake, SendsTheAdvertisingIdOnceAndRemembersItWasDelivered) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = HandshakeReply()});
    // Has to be set before Boot, so that the id is at hand when the first form is built.
    Platform::Application::SimulateAdvertisingId("abcd-1234", true);
    int received = 0;
    ZepGmConfig::AdvertisingIdReceived().Subscribe([&] { ++received; });
    Boot(world);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    const auto r = world.Server().Requests("/initialize").at(0);
    // The id is appended behind the fixed fields and is sent only when there is one; the first
    // test's form ends with clientVersion.
    EXPECT_EQ(r.FormNames().back(), "advertiserId");
    EXPECT_EQ(r.Form("advertiserId"), "abcd-1234");
    EXPECT_EQ(Platform::Prefs::Get().GetInt("gmAdvertisingIdUpdated"), 1);
    EXPECT_EQ(Platform::Prefs::Get().GetString("gmAdvertisingId"), "abcd-1234");
    EXPECT_EQ(received, 1);
}

TEST(Handshake, RelaunchKeepsTheInstallationIdentity) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = HandshakeReply()});
    Boot(world);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    EXPECT_TRUE(ZepGm::Config()->IsFirstSession());
    // A copy, because the relaunch discards the configuration it is read from.
    const std::string deviceId = ZepGm::Config()->DeviceId();

    world.Relaunch();
    EXPECT_FALSE(ZepGm::IsInitialized()) << "a new process starts uninitialized";
    Boot(world);
    // Checked before any reply can arrive: the first-session flag and the device id come from what
    // is stored on the device, not from the server.
    EXPECT_FALSE(ZepGm::Config()->IsFirstSession());
    EXPECT_EQ(ZepGm::Config()->DeviceId(), deviceId);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    EXPECT_EQ(world.Server().Requests("/initialize").at(1).Form("deviceId"), deviceId);
}

TEST(Handshake, IosWaitsForTheAdvertisingIdAtMostFiveSeconds) {
    GmTestWorld world;
    Platform::Application::SimulatePlatform(Platform::RuntimePlatform::IPhonePlayer);
    world.Server().Reply("/initialize", {.body = HandshakeReply()});
    Observed o;
    Observe(world, o);
    Boot(world);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    EXPECT_LT(o.sendTimes.at(0), 0.2) << "the answer came on the next frame";
    // The desktop run in the first test sends "0" in this field.
    EXPECT_EQ(world.Server().Requests("/initialize").at(0).Form("platform"), "1");

    // An answer that never comes: the wait gives up after 5 s.
    struct Host : Platform::Component {};
    // A value no clock reading can match, so a routine that never resumes fails the check at the
    // end.
    double resumedAt = -1;
    // The target is passed as a parameter because parameters are copied into the coroutine frame,
    // whereas captures stay in the lambda object and would be lost if that went first.
    auto routine = [](double* at) -> Platform::Routine {
        Platform::WaitInstruction never = WaitUntilWithTimeout::Wait([] { return false; }, 5.0f);
        co_yield never;
        *at = Platform::Time::UnscaledTime();
    };
    const double start = world.Now();
    Platform::GameObject::Create("h")->AddComponent<Host>()->StartRoutine(routine(&resumedAt));
    // One second more than the 5 s limit, so the resumption falls inside the run.
    world.RunFor(6.0);
    EXPECT_NEAR(resumedAt - start, 5.0, 0.05);
}

TEST(Handshake, StorePageByPlatformWithTheIdEncoded) {
    GmTestWorld world;
    std::vector<std::string> opened;
    // Only records the address and reports success, so no real browser opens.
    Platform::Application::SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    ZepGm::Create(ZepGmGameSettings("com.zephyr.brawn", false, false, false));
    Platform::Application::SimulatePlatform(Platform::RuntimePlatform::Android);
    ZepGm::OpenStorePage();
    // Without a simulated platform the store page falls back to the Apple address.
    Platform::Application::SimulatePlatform(std::nullopt);
    ZepGm::OpenStorePage();
    // An id from the server may contain characters with a meaning in addresses. Encoding keeps it
    // one path segment: "/" becomes %2F, "?" %3F, "=" %3D and the space %20, while dots stay.
    ZepGm::GameSettings().CopyFrom(*ZepGmGameSettings::FromJson(R"({"appStoreId":"../../x?y=1 2"})"));
    ZepGm::OpenStorePage();
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.zephyr.brawn",
                                        "https://apps.apple.com/app/idcom.zephyr.brawn",
                                        "https://apps.apple.com/app/id..%2F..%2Fx%3Fy%3D1%202"}));
}

TEST(ServerResult, EnvelopeCodes) {
    // A process-wide switch that would carry over into later tests, which is why the end of this
    // one turns it off again.
    ZephyrLog::ZepLog::SetIsDebugModeOn(true);
    // Zero succeeds as a number or as text. The text "abc" is logged as code 0 but still fails, so
    // the logged number alone does not show success. A reply without a code counts as -1, and so
    // does one that is not an object.
    struct Case {
        const char* reply;
        bool success;
        const char* logged;  // empty: nothing logged
        bool isObject;
    } cases[] = {
        {R"({"ServerReturnCode":"0","x":1})", true, "", true},
        {R"({"ServerReturnCode":0})", true, "", true},
        {R"({"ServerReturnCode":1})", false,
         "Server Error! ServerReturnCode: 1 result[\"ServerReturnCode\"] = 1", true},
        {R"({"ServerReturnCode":"abc"})", false, "ServerReturnCode: 0 result[\"ServerReturnCode\"] = abc",
         true},
        {R"({"other":0})", false, "Server Error! ServerReturnCode: -1", true},
        {R"([0])", false, "Server Error! ServerReturnCode: -1", false},
        {R"("text")", false, "Server Error! ServerReturnCode: -1", false},
        {"{broken", false, "Response CAN NOT be parsed: {broken", false},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ZephyrUtils::ValueMap map;
        // Starts as true, so the last three cases fail if the call leaves it untouched.
        bool isObject = true;
        EXPECT_EQ(ZepGmHelper::GetServerResult(c.reply, map, isObject), c.success) << c.reply;
        EXPECT_EQ(isObject, c.isObject) << c.reply;
        EXPECT_EQ(map.Empty(), !c.isObject) << c.reply;
        if (*c.logged)
            EXPECT_EQ(log.Count(LogType::Error, c.logged), 1u) << c.reply;
        else
            EXPECT_TRUE(log.Entries().empty()) << c.reply;
    }
    ZephyrLog::ZepLog::SetIsDebugModeOn(false);
}

}  // namespace
