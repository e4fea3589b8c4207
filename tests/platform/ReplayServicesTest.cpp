// The recorder and the replayer on a bare engine: every kind of thing that comes into a run
// from outside (window input, the screen, pause and focus, quit, frame lengths, the network's
// reachability, debug panel uses) is recorded on its frame and comes back on the same frame,
// in place of what the window of the replay would deliver.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/GameObject.h"
#include "platform/core/Time.h"
#include "platform/debug/DebugPanel.h"
#include "platform/device/Application.h"
#include "platform/input/Input.h"
#include "platform/replay/SessionRecorder.h"
#include "platform/replay/SessionReplayer.h"
#include "tests/support/TempDir.h"

using namespace Platform;

namespace {

// Both runs write to this one string, and LogHash digests it, so a single differing line changes
// the hash from that frame on.
std::string g_log;  // what the game saw, frame by frame

// The frame number is part of each line, so an event that comes back one frame late makes the logs
// differ even when its text is the same.
void See(const std::string& what) { g_log += std::to_string(Engine::Get().FrameCount()) + " " + what + "\n"; }

// std::hash only promises equal results within one execution of a program, which is enough here
// because recording and replay happen in the same test.
uint64_t LogHash() { return std::hash<std::string>()(g_log); }

// Where a window would deliver its events: before the recorder, in the platform-events phase.
class FakeWindow final : public EngineService {
public:
    explicit FakeWindow(bool replaying) : _replaying(replaying) {}
    int Order() const override { return -100; }
    void OnBeginFrame() override {
        Engine& engine = Engine::Get();
        // This hook runs before the frame counter advances, hence the + 1: the new length already
        // applies to frame 9. The replay asks for 0.07 where the recording had 0.05, so a live
        // frame length leaking through would show up in the dt values.
        if (engine.FrameCount() + 1 == 9) engine.SetVirtualFrameSeconds(_replaying ? 0.07 : 0.05);
    }
    void OnPlatformEvents() override {
        Engine& engine = Engine::Get();
        InputService& input = engine.GetService<InputService>();
        const uint64_t frame = engine.FrameCount();
        if (_replaying) {  // a live window during a replay: all of it must be ignored
            // The recorded run never presses A, so " A" in the replay's log could only come from
            // this live window.
            if (frame == 2) input.QueueKey(KeyCode::A, true);
            // Same frame as the recorded resize, but with another size, so the log tells which of
            // the two won.
            if (frame == 6) input.SetScreen(700, 700, 100.0f);
            if (frame == 7) engine.PostApplicationPause(true);
            return;
        }
        switch (frame) {
            case 2:
                input.QueuePointer({PointerInput::Kind::Down, 0, {100.0f, 200.0f}});
                break;
            case 3:
                input.QueuePointer({PointerInput::Kind::Move, 0, {110.5f, 200.0f}});
                input.QueueKey(KeyCode::F2, true);
                break;
            case 4:
                input.QueuePointer({PointerInput::Kind::Up, 0, {110.5f, 200.0f}});
                input.QueueKey(KeyCode::F2, false);
                break;
            case 6:
                input.SetScreen(600, 1000, 200.0f);
                break;
            case 7:
                // Each posted change is seen by the game within the same frame; the expected log
                // has both lines under frame 7.
                engine.PostApplicationFocus(false);
                engine.PostApplicationPause(true);
                break;
            case 8:
                // Pause is posted first here, yet the expected log has "focused" before "resumed":
                // the order of delivery does not follow the order of posting.
                engine.PostApplicationPause(false);
                engine.PostApplicationFocus(true);
                break;
            case 10:
                // Set on a frame that Probe asks about (10 is a multiple of 5), so the change from
                // 0 to 2 is visible at once.
                Application::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
                break;
            case 16:
                engine.Quit();
                break;
        }
    }

private:
    bool _replaying;
};

class Probe final : public Component {
public:
    // Writes one line per frame with everything the game can read from outside. Optional parts
    // appear only when present, so an extra key or a missing touch changes the text.
    void Update() override {
        const int frame = static_cast<int>(Engine::Get().FrameCount());
        std::string seen = "dt " + std::to_string(Time::UnscaledDeltaTime());
        if (Input::GetKeyDown(KeyCode::F2)) seen += " F2";
        if (Input::GetKeyDown(KeyCode::A)) seen += " A";
        for (int i = 0; i < Input::TouchCount(); ++i) {
            const Touch t = Input::GetTouch(i);
            // The phase is logged as its enum number; the expected lines show 0 for down, 1 for
            // move and 3 for up.
            seen +=
                " touch " + std::to_string(static_cast<int>(t.phase)) + " " + std::to_string(t.position.x);
        }
        seen += " screen " + std::to_string(Screen::Width()) + "x" + std::to_string(Screen::Height()) + "@" +
                std::to_string(Screen::Dpi());
        if (frame % 5 == 0)
            seen += " reach " + std::to_string(static_cast<int>(Application::InternetReachability()));
        See(seen);
    }
    void LateUpdate() override {
        // Clicks on the drawn panel; in the replay these live clicks are ignored.
        const uint64_t frame = Engine::Get().FrameCount();
        if (frame == 12) DebugPanel::Get().Use({DebugOptionUse::Kind::Press, "Test", "Add", 0});
        if (frame == 13) DebugPanel::Get().Use({DebugOptionUse::Kind::SetInt, "Test", "Value", 42});
        if (frame == 14) DebugPanel::Get().Use({DebugOptionUse::Kind::Close, "", "", 0});
        // The answer is logged as well as the call, so the replay has to return the recorded
        // answer although it must not open the link.
        if (frame == 15)
            See(Application::OpenURL("https://example.com/rate") ? "link opened" : "link refused");
    }
    void OnApplicationPause(bool paused) override { See(paused ? "paused" : "resumed"); }
    void OnApplicationFocus(bool focused) override { See(focused ? "focused" : "unfocused"); }
    void OnApplicationQuit() override { See("quit"); }
};

// Both runs call this after installing the recorder or the replayer, so that what is asked while
// booting passes through them too. The two scenes must be built alike or the logs cannot match.
void SetUpScene() {
    DebugOptionRegistry::AddButton("Test", "Add", [] { See("added"); });
    // The setter only logs and the getter stays at 0, so "value 42" proves that the use reached
    // the option.
    DebugOptionRegistry::AddInt(
        "Test", "Value", [] { return 0; }, [](int v) { See("value " + std::to_string(v)); });
    DebugPanel::Get().SetVisible(true);
    // Subscribed after the panel was made visible, so the change logged later is the one from the
    // Close on frame 14.
    DebugPanel::Get().VisibilityChanged().Subscribe([](bool visible) { See(visible ? "shown" : "hidden"); });
    (void)Application::InternetReachability();  // asked while booting: frame 0
    GameObject::Create("probe")->AddComponent<Probe>();
}

struct ReplayServices : ::testing::Test {
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Clears what outlives an Engine: application state, the registered debug options and the log.
    // The test also calls it between its two runs, so the replay cannot inherit anything from the
    // recording.
    static void Reset() {
        Application::Reset();
        DebugOptionRegistry::Clear();
        g_log.clear();
    }
    TestSupport::TempDir dir{"replay-services"};
};

TEST_F(ReplayServices, EverythingFromOutsideComesBackOnItsFrameInPlaceOfTheLiveWindow) {
    const auto file = dir / "run.rec";
    std::string recorded;
    std::vector<std::string> browsed;
    {
        // The scope ends this engine before the replay builds its own, as Engine::Get() serves
        // whichever one is current.
        Engine engine;
        engine.InstallService(std::make_unique<FakeWindow>(false));
        // The comma expression notes the URL and then returns true, meaning it was opened.
        Application::SetUrlOpener([&](const std::string& url) { return browsed.emplace_back(url), true; });
        Application::SetReachabilityOverride(NetworkReachability::NotReachable);
        auto recorder = SessionRecorder::Create(file, StartState{}, LogHash);
        ASSERT_TRUE(recorder) << recorder.ErrorMessage();
        // The recorder is moved into the engine here, so from now on it is reached through
        // TryGetService.
        engine.InstallService(std::move(*recorder));
        SetUpScene();
        while (!engine.HasQuit()) engine.Tick();
        // The recording has to be finished before ReadRecording opens the file below.
        ASSERT_TRUE(engine.TryGetService<SessionRecorder>()->Finish());
        recorded = g_log;
    }
    // Checks the recorded run by itself first; otherwise two logs that both missed an event would
    // still compare equal.
    for (const char* expected :
         {"2 dt 0.016667 touch 0 100.000000 screen 540x1170@160.000000",
          "3 dt 0.016667 F2 touch 1 110.500000", "4 dt 0.016667 touch 3 110.500000",
          "5 dt 0.016667 screen 540x1170@160.000000 reach 0", "6 dt 0.016667 screen 600x1000@200.000000",
          "7 unfocused\n7 paused", "8 focused\n8 resumed", "9 dt 0.050000",
          "10 dt 0.050000 screen 600x1000@200.000000 reach 2", "12 added", "13 value 42", "14 hidden",
          "15 link opened", "16 quit"})
        EXPECT_NE(recorded.find(expected), std::string::npos) << expected << "\n" << recorded;

    Reset();
    auto recording = ReadRecording(file);
    ASSERT_TRUE(recording) << recording.ErrorMessage();
    Engine engine;
    engine.InstallService(std::make_unique<FakeWindow>(true));
    Application::SetUrlOpener([&](const std::string& url) { return browsed.emplace_back(url), true; });
    auto& replay = engine.InstallService(
        std::make_unique<SessionReplayer>(std::make_shared<const Recording>(std::move(*recording)), LogHash));
    SetUpScene();
    while (!engine.HasQuit() && !replay.Done()) engine.Tick();
    EXPECT_EQ(g_log, recorded);
    // Both openers append to the same list, so a replay that really opened the link would leave
    // two entries.
    EXPECT_EQ(browsed, std::vector<std::string>{"https://example.com/rate"})
        << "only the recorded run opened it";
    EXPECT_FALSE(replay.Divergence());
    EXPECT_EQ(replay.CheckpointsMatched(), 1u) << "the last frame";
    // The replaying window returns before its switch and never calls Quit, so the quit comes from
    // the recording.
    EXPECT_TRUE(engine.HasQuit());
}

}  // namespace
