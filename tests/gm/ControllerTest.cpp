/*
 * Runs the controller component in a simulated engine against a scripted server and checks what
 * the game sees of it: static events in order, log lines, stored preferences and the render size.
 * A test sets up the world, the server's reply and its event recorder before it places the
 * controller, so that nothing raised from the start on is missed, and then steps frames until a
 * condition holds. The last test works on the tracking authorization alone, without a controller.
 */
#include <gtest/gtest.h>

#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmIDFAController.h"
#include "gm/ZepGmLiveTune.h"
#include "platform/core/Console.h"
#include "platform/device/Application.h"
#include "platform/device/Quality.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"
#include "tests/support/GmTestWorld.h"

using namespace ZephyrGM;
using Platform::LogCapture;
using Platform::Prefs;
using TestSupport::GmTestWorld;
using TestSupport::HandshakeReply;

namespace {

// Writes different static events into one list, so that their order relative to each other can be
// compared. The handlers hold `this`: once subscribed, the object must stay where it is and
// outlive the last event raised.
struct Events {
    std::vector<std::string> log;
    void Subscribe() {
        ZepGmControllerBase::PauseStateChanged().Subscribe(
            [this](bool p) { log.push_back(p ? "pause" : "resume"); });
        ZepGmControllerBase::FocusStateChanged().Subscribe(
            [this](bool f) { log.push_back(f ? "focus" : "blur"); });
        ZepGmControllerBase::ApplicationQuit().Subscribe([this] { log.push_back("quit"); });
        ZepGmControllerBase::UpdateRequired().Subscribe([this] { log.push_back("update"); });
        ZepGmControllerBase::ResolutionChanged().Subscribe([this](int w, int h) {
            log.push_back("resolution " + std::to_string(w) + "x" + std::to_string(h));
        });
        ZepGmControllerBase::Initialized().Subscribe([this] { log.push_back("initialized"); });
    }
};

// Makes a new game object on each call, so two calls give two controllers competing to be the one
// instance. The engine owns the component; the returned pointer may dangle after the next frame.
ZepGmController* PlaceController() {
    return Platform::GameObject::Create("GM")->AddComponent<ZepGmController>();
}

TEST(GmController, BootsTheClientAndRaisesUpdateRequiredForAnOldVersion) {
    // The comparison is strict: against client version 1.4, a minimum of 1.5 asks for an update,
    // while the equal 1.4 and the lower 0 do not.
    struct Case {
        const char* minClientVersion;
        bool update;
    } cases[] = {{"1.5", true}, {"1.4", false}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minClientVersion);
        GmTestWorld world;  // client version 1.4
        world.Server().Reply(
            "/initialize",
            {.body = HandshakeReply({}, std::string(R"({"minClientVersion":)") + c.minClientVersion + "}")});
        Events events;
        events.Subscribe();
        LogCapture log;
        PlaceController();
        ASSERT_TRUE(world.RunUntil([] { return ZepGmControllerBase::IsInitialized(); }));
        EXPECT_TRUE(ZepGm::IsInitialized());
        // Gives an update event that follows the ready state a few frames to arrive, so that its
        // absence in the other two cases means something.
        world.RunFor(0.1);
        const std::vector<std::string> expected = c.update ? std::vector<std::string>{"initialized", "update"}
                                                           : std::vector<std::string>{"initialized"};
        EXPECT_EQ(events.log, expected);
        EXPECT_EQ(log.Count(Platform::LogType::Error, "Min Client Version requirement does NOT satisfied!"),
                  c.update ? 1u : 0u);
        EXPECT_TRUE(log.Contains("Request Authorization is ONLY avaliable in iOS"));
        int runs = 0;
        ZepGmControllerBase::DoAfterInitialized([&] { ++runs; });
        EXPECT_EQ(runs, 1) << "after initialization: at once";
    }
}

TEST(GmController, OfflineStartIsReadyFromRemoteSettingsAndSkipsTheUpdateCheck) {
    GmTestWorld world;
    Platform::Application::SetReachabilityOverride(Platform::NetworkReachability::NotReachable);
    Events events;
    events.Subscribe();
    LogCapture log;
    PlaceController();
    ASSERT_TRUE(world.RunUntil([] { return ZepGmControllerBase::IsInitialized(); }));
    // The controller and the client have separate ready states: the controller reports ready while
    // the client still waits for a connection.
    EXPECT_FALSE(ZepGm::IsInitialized());
    EXPECT_EQ(ZepGm::Status(), InitializationStatus::WaitingToConnectInternet);
    EXPECT_TRUE(log.Contains("Zephyr GM is not initialized yet!"));
    EXPECT_EQ(events.log, (std::vector<std::string>{"initialized"}));
}

TEST(GmController, WarnsOnceAtStartWhenTheTrackerIsPlainHttpToAnotherMachine) {
    const struct Case {
        const char* url;
        bool warns;
    } cases[] = {
        {"http://gm.example.com", true},
        {"HTTP://GM.example.com:8080/api", true},
        {"http://127.0.0.1.example.com", true},  // a name that starts like the loopback address
        {"http://localhost.example.com", true},
        {"http://127.0.0.1@gm.example.com/", true},  // user info, then the real host
        {"https://gm.example.com", false},
        {"http://127.0.0.1:8080", false},
        {"http://127.1.2.3", false},
        {"http://LocalHost:9/x", false},
        {"http://[::1]:8443/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        GmTestWorld world({.gmConfig = std::string(R"("trackerUrl": ")") + c.url + R"(")"});
        // Nothing may leave for those hosts: no connection and no network at all.
        Platform::Application::SetReachabilityOverride(Platform::NetworkReachability::NotReachable);
        world.Engine().InstallService(Platform::WebService::Offline());
        LogCapture log;
        PlaceController();
        PlaceController();  // a second controller removes itself and says nothing more
        world.RunFor(0.5);
        EXPECT_EQ(log.Count(Platform::LogType::Warning, "plain http://"), c.warns ? 1u : 0u);
        EXPECT_FALSE(log.Contains("s3cr3t-k3y"));
    }
}

TEST(GmController, FirstFrameSuppressesPauseAndFocusThenForwardsThem) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = HandshakeReply()});
    Events events;
    events.Subscribe();
    PlaceController();
    world.Engine().PostApplicationFocus(true);
    world.Engine().PostApplicationPause(true);
    world.Engine().Tick();  // still inside the first fixed step (0.02 s)
    EXPECT_TRUE(events.log.empty());
    EXPECT_FALSE(Prefs::Get().HasKey("gmLastActiveAt")) << "not touched during the first frame";

    // 0.1 s spans several fixed steps of 0.02 s, so the first-frame suppression has ended.
    world.RunFor(0.1);
    world.Engine().PostApplicationPause(true);
    world.Engine().PostApplicationFocus(false);
    world.Engine().Tick();
    world.Engine().PostApplicationPause(false);
    world.Engine().PostApplicationFocus(true);
    world.Engine().Tick();
    std::erase(events.log, "initialized");  // whenever the handshake happens to end
    // Pause is posted before focus in both frames, yet the focus change comes out first: delivery
    // order within a frame does not follow posting order.
    EXPECT_EQ(events.log, (std::vector<std::string>{"blur", "pause", "focus", "resume"}));
    EXPECT_EQ(Prefs::Get().GetString("gmLastActiveAt"), "01 January 2026");

    // Without this, the value written by the pause above would satisfy the last check even if
    // quitting stored nothing.
    Prefs::Get().DeleteKey("gmLastActiveAt");
    world.Engine().Quit();
    world.Engine().Tick();
    std::erase(events.log, "initialized");  // the handshake may end as late as this frame
    // Stops the test here on an empty list, because back() on an empty vector is undefined.
    ASSERT_FALSE(events.log.empty());
    EXPECT_EQ(events.log.back(), "quit");
    EXPECT_EQ(Prefs::Get().GetString("gmLastActiveAt"), "01 January 2026");
}

// The sizes follow (setting + 8) / 18 of the starting 1080 x 1920. Setting 10 gives 18/18, so the
// reply's value changes nothing and raises no event; setting 1 gives 9/18.
TEST(GmController, ScalesTheRenderResolutionWithTheQualitySetting) {
    GmTestWorld world;
    world.Server().Reply("/initialize",
                         {.body = HandshakeReply(R"("qualitySetting":10)", R"({"liveTuneEnabled":true})")});
    Events events;
    events.Subscribe();
    LogCapture log;
    PlaceController();
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::LiveTune()->Source() == LiveTuneSource::Remote; }));
    EXPECT_TRUE(log.Contains("Resolution is set. W: 1080, H: 1920"));
    EXPECT_FALSE(log.Contains("Resolution is changed!"));
    // Even "initialized" is absent: the loop above stops as soon as the remote setting is taken,
    // before the controller announces itself.
    EXPECT_EQ(events.log, (std::vector<std::string>{}));

    ZepGm::LiveTune()->SetQualitySetting(1);  // 9/18 of the size tuning started with
    EXPECT_EQ(Platform::Quality::RenderWidth(), 540);
    EXPECT_EQ(Platform::Quality::RenderHeight(), 960);
    EXPECT_FLOAT_EQ(Platform::Quality::RenderScale(), 0.5f);
    EXPECT_EQ(events.log, (std::vector<std::string>{"resolution 540x960"}));
    // Scaled from the starting size again, not from the current 540 x 960, which would give 450 x
    // 800.
    ZepGm::LiveTune()->SetQualitySetting(7);  // 15/18: 900 x 1600
    EXPECT_EQ(events.log.back(), "resolution 900x1600");
}

TEST(GmController, ASecondControllerRemovesItselfAndCustomBuildNumbersPersist) {
    GmTestWorld world;
    world.Server().Reply("/initialize", {.body = HandshakeReply()});
    ZepGmController* first = PlaceController();
    // The reference turns false when its component is destroyed, which a raw pointer could not
    // show.
    Platform::Ref<ZepGmController> second(PlaceController());
    world.Engine().Tick();
    EXPECT_FALSE(second);
    EXPECT_EQ(ZepGmControllerBase::StoredInstance(), first);
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::IsInitialized(); }));
    EXPECT_EQ(world.Server().RequestCount("/initialize"), 1u);

    EXPECT_FALSE(ZepGmControllerBase::IsCustomBuildNumberUsageForced());
    ZepGmControllerBase::SetIsCustomBuildNumberUsageForced(true);
    ZepGmControllerBase::SetCustomBuildNumber(1.25f);
    // Preferences survive a relaunch but static state does not, so the values below must come from
    // the store.
    world.Relaunch();
    EXPECT_TRUE(ZepGmControllerBase::IsCustomBuildNumberUsageForced());
    EXPECT_FLOAT_EQ(ZepGmControllerBase::CustomBuildNumber(), 1.25f);
    EXPECT_EQ(Prefs::Get().GetInt("IsCustomBuildNumberUsageForced"), 1);
}

TEST(TrackingAuthorization, AnswersAtOnceWithoutAPrompt) {
    GmTestWorld world;
    int callbacks = 0;
    // No frame is stepped before the check, so the callback has to run inside this call.
    ZepGmIDFAController::TryToInitiateAuthorization(true, true, [&] { ++callbacks; });
    EXPECT_EQ(callbacks, 1);
    ZepGmIDFAController::ExecuteCallback();
    EXPECT_EQ(callbacks, 1) << "the callback is forgotten once it ran";
    EXPECT_EQ(ZepGmIDFAController::Status(), IDFAAuthorizationStatus::NotNecessary);

    LogCapture log;
    ZepGmIDFAController::RequestAuthorization(true, true);
    ZepGmIDFAController::RequestAuthorization(true, true);
    EXPECT_TRUE(ZepGmIDFAController::IDFAAuthorizationRequested());
    EXPECT_EQ(log.Count(Platform::LogType::Warning, "Request Authorization is ONLY avaliable in iOS"), 1u);

    // Switched off remotely: nothing changes.
    world.Relaunch();
    world.Server().Reply("/initialize",
                         {.body = HandshakeReply(R"("settings":"{\"idfaAuthorizationEnabled\":false}")")});
    // The first half of the test left this key set and it survives the relaunch; it must go for
    // the final check to prove that the last request wrote nothing.
    Prefs::Get().DeleteKey("idfaAuthorizationRequested");
    TestSupport::BootGmClient();
    ZepGmIDFAController::Initialize();
    // The switch arrives with the remote settings, so the request has to wait for them.
    ASSERT_TRUE(world.RunUntil([] { return ZepGm::RemoteSettings().IsInitialized(); }));
    ZepGmIDFAController::RequestAuthorization(false, false);
    EXPECT_FALSE(Prefs::Get().HasKey("idfaAuthorizationRequested"));
}

}  // namespace
