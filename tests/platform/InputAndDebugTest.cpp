// Keys, touches and the debug options registry and panel.

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/core/Console.h"
#include "platform/debug/DebugPanel.h"
#include "platform/input/Input.h"
#include "platform/render/Camera.h"
#include "platform/render/Mesh.h"
#include "platform/render/RenderService.h"
#include "platform/render/Renderers.h"

using namespace Platform;

TEST(Input, KeysAreDownForOneFrameHeldUntilReleased) {
    Engine engine;
    // Simulated input is queued and takes effect with the next Tick, so every change below is
    // followed by one before it is checked.
    SimulatedKeyboard::Press(KeyCode::Escape);
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape));  // seen from the next frame on
    engine.Tick();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    EXPECT_TRUE(Input::AnyKeyDown());
    engine.Tick();
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    SimulatedKeyboard::Release(KeyCode::Escape);
    engine.Tick();
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKey(KeyCode::Escape));
    // Neither edge may get lost when both fall into one frame: the key reports down and up
    // together, yet does not count as held.
    SimulatedKeyboard::Tap(KeyCode::K);  // down and up within one frame
    engine.Tick();
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::K));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::K));
    EXPECT_FALSE(Input::GetKey(KeyCode::K));
}

TEST(Input, TouchesAndTheMouseButtonFollowThePointer) {
    Engine engine;
    SimulatedPointer::Press({10, 20});
    engine.Tick();
    ASSERT_EQ(Input::TouchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_EQ(Input::MousePosition(), Vec2(10, 20));
    SimulatedPointer::Move({15, 20});
    SimulatedPointer::Move({18, 24});  // merged: one move per frame
    // The delta spans the whole frame, from (10, 20) to (18, 24), which is (8, 4), and not just
    // the last of the two moves.
    engine.Tick();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, Vec2(8, 4));
    // A finger that stays down without an event is Stationary, and the mouse button still counts
    // as held.
    engine.Tick();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    EXPECT_TRUE(Input::GetMouseButton(0));
    SimulatedPointer::Release();
    // An ended touch remains in the list for one frame, so the game can see its end; the next Tick
    // removes it.
    engine.Tick();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    engine.Tick();
    EXPECT_EQ(Input::TouchCount(), 0);
    EXPECT_EQ(Input::GetTouch(3).fingerId, 0);  // out of range: an empty touch, no crash
}

TEST(Input, ScreenSizeAndDpiOfAHeadlessRun) {
    Engine engine;
    // The size and density reported without a window, before anything sets them.
    EXPECT_EQ(Screen::Width(), 540);
    EXPECT_EQ(Screen::Height(), 1170);
    EXPECT_FLOAT_EQ(Screen::Dpi(), 160.0f);
    RenderService::Get().SetScreenSize(1080, 1920);
    EXPECT_EQ(Screen::Width(), 1080);
    LogCapture log;
    // A size with a zero side is refused as a whole: the height stays 1920, though 10 would be
    // valid by itself.
    RenderService::Get().SetScreenSize(0, 10);
    EXPECT_EQ(log.Count(LogType::Error, "ignored"), 1u);
    EXPECT_EQ(Screen::Height(), 1920);
}

// --- Debug options ----------------------------------------------------------------------------

struct DebugOptions : ::testing::Test {
    // The registry is static. It is cleared before and after each test, so options from elsewhere
    // neither get in nor leak out.
    void SetUp() override { DebugOptionRegistry::Clear(); }
    void TearDown() override { DebugOptionRegistry::Clear(); }
};

TEST_F(DebugOptions, CategoriesInRegistrationOrderOptionsBySortNumber) {
    // The last argument is the sort number. The AbTest options are registered as 7, 4, 6, 5 and
    // must come back as 4, 5, 6, 7, while the categories keep the order in which each was first
    // named.
    int level = 1;
    DebugOptionRegistry::AddText("Jenkins Informations", "BuildNumber", [] { return std::string("47"); });
    DebugOptionRegistry::AddButton(
        "AbTest", "Clear AbTest", [] {}, 7);
    DebugOptionRegistry::AddInt(
        "AbTest", "ABTestId", [] { return 3; }, [](int) {}, 4);
    DebugOptionRegistry::AddButton(
        "AbTest", "Update AbTest", [] {}, 6);
    // The setter raises values below 1 to 1. SetInt(0) therefore still succeeds, and Read then
    // asks the getter and shows "1".
    DebugOptionRegistry::AddInt(
        "GamePlay", "Level", [&] { return level; }, [&](int v) { level = v < 1 ? 1 : v; });
    DebugOptionRegistry::AddInt(
        "AbTest", "ABTestGroup", [] { return 2; }, [](int) {}, 5);

    const auto categories = DebugOptionRegistry::Categories();
    ASSERT_EQ(categories.size(), 3u);
    EXPECT_EQ(categories[0].name, "Jenkins Informations");
    EXPECT_EQ(categories[1].name, "AbTest");
    std::vector<std::string> names;
    for (const auto& o : categories[1].options) names.push_back(o.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ABTestId", "ABTestGroup", "Update AbTest", "Clear AbTest"}));

    EXPECT_EQ(DebugOptionRegistry::Read("Jenkins Informations", "BuildNumber"), "47");
    EXPECT_TRUE(DebugOptionRegistry::SetInt("GamePlay", "Level", 0));
    EXPECT_EQ(level, 1);
    EXPECT_EQ(DebugOptionRegistry::Read("GamePlay", "Level"), "1");
}

TEST_F(DebugOptions, ButtonsRunAndFailuresAreLogged) {
    int pressed = 0;
    DebugOptionRegistry::AddButton("Device Options", "ClearPreferences", [&] { ++pressed; });
    // An exception from a button is caught and logged, and Press returns false instead of passing
    // it on.
    DebugOptionRegistry::AddButton("Device Options", "Broken", [] { throw std::runtime_error("no store"); });
    const uint64_t id = DebugOptionRegistry::AddText("Info", "Read only", [] { return std::string("x"); });
    LogCapture log;
    EXPECT_TRUE(DebugOptionRegistry::Press("Device Options", "ClearPreferences"));
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(DebugOptionRegistry::Press("Device Options", "Broken"));
    EXPECT_EQ(log.Count(LogType::Exception, "no store"), 1u);
    EXPECT_FALSE(DebugOptionRegistry::Press("Device Options", "Missing"));
    EXPECT_FALSE(DebugOptionRegistry::SetInt("Info", "Read only", 3));
    // Two failures are logged as errors: pressing an unknown button and setting a number on a text
    // option. The thrown exception is logged under its own type and is not among them.
    EXPECT_EQ(log.Count(LogType::Error), 2u);
    // Options are removed by the id they got when added; reading a removed one gives no value
    // rather than an empty text.
    EXPECT_TRUE(DebugOptionRegistry::Remove(id));
    EXPECT_EQ(DebugOptionRegistry::Read("Info", "Read only"), std::nullopt);
}

TEST_F(DebugOptions, ThePanelTogglesByKeyAndThreeFingerTapHeadless) {
    Engine engine;
    DebugPanel& panel = DebugPanel::Get();
    std::vector<bool> changes;
    // Records each change, so the final check catches a toggle too many as well as one too few.
    panel.VisibilityChanged().Subscribe([&](bool v) { changes.push_back(v); });
    SimulatedKeyboard::Tap(KeyCode::BackQuote);
    engine.Tick();
    EXPECT_TRUE(panel.IsVisible());
    EXPECT_FALSE(panel.IsDrawing());  // headless: nothing to draw with
    // Either key, BackQuote or F1, toggles the panel.
    SimulatedKeyboard::Tap(KeyCode::F1);
    engine.Tick();
    EXPECT_FALSE(panel.IsVisible());
    // Two fingers do nothing; a third one toggles once.
    SimulatedPointer::Press({10, 10}, 0);
    SimulatedPointer::Press({20, 10}, 1);
    engine.Tick();
    EXPECT_FALSE(panel.IsVisible());
    // The third finger stays down over two frames. The tap counts when the third finger arrives,
    // not for as long as three are held, or the second Tick would hide the panel again.
    SimulatedPointer::Press({30, 10}, 2);
    engine.Tick();
    engine.Tick();
    EXPECT_TRUE(panel.IsVisible());
    for (int id = 0; id < 3; ++id) SimulatedPointer::Release(id);
    engine.Tick();
    // On by BackQuote, off by F1, on by the tap; lifting the fingers adds nothing.
    EXPECT_EQ(changes, (std::vector<bool>{true, false, true}));
}

TEST_F(DebugOptions, ThePanelDrawsOverTheGameOffscreen) {
    Engine engine;
    RenderOptions options;
    // Renders with the GPU but shows no window, so the drawn pixels can be checked. This has to be
    // set up before the panel and the camera are used.
    options.mode = WindowMode::Offscreen;
    options.width = 300;
    options.height = 500;
    options.vsync = false;
    RenderService& render = engine.InstallService(RenderService::Create(options));
    ASSERT_TRUE(render.HasGpu());
    // LastCapture has frames to return only because capturing is switched on here.
    render.SetCaptureFrames(true);
    GameObject* cam = GameObject::Create("camera");
    // The scene contains nothing but the camera, so the whole frame is its green clear colour, and
    // a pixel of another colour must come from the panel.
    cam->AddComponent<Camera>()->SetClearFlags(CameraClearFlags::SolidColor);
    cam->GetComponent<Camera>()->SetBackgroundColor({0, 1, 0, 1});
    int pressed = 0;
    DebugOptionRegistry::AddText("Build", "Number", [] { return std::string("47"); });
    DebugOptionRegistry::AddButton("Build", "Press me", [&] { ++pressed; });
    DebugPanel& panel = DebugPanel::Get();
    engine.Tick();
    // Gives the share of pure green among the pixels of the latest frame, taking every fifth in
    // both directions: 60 * 100 = 6000 samples at 300 by 500. The capture is fetched anew on each
    // call, so a Tick has to come first.
    auto greenShare = [&] {
        const CapturedFrame* f = render.LastCapture();
        int green = 0, total = 0;
        for (int y = 0; y < f->height; y += 5)
            for (int x = 0; x < f->width; x += 5, ++total)
                if (f->PixelAt(x, y) == Color(0, 1, 0, 1)) ++green;
        return static_cast<float>(green) / static_cast<float>(total);
    };
    EXPECT_FLOAT_EQ(greenShare(), 1.0f);
    panel.SetVisible(true);
    engine.Tick();
    engine.Tick();
    EXPECT_TRUE(panel.IsDrawing());
    EXPECT_LT(greenShare(), 0.8f) << "the panel covers part of the screen";
    panel.SetVisible(false);
    engine.Tick();
    EXPECT_FLOAT_EQ(greenShare(), 1.0f);
    // Drawing the button must not trigger its action.
    EXPECT_EQ(pressed, 0);
}

// Real window events, as SDL delivers a phone's touches, over the offscreen window.
struct DebugPanelTouches : DebugOptions {
    // A member, so it exists before SetUp runs and is destroyed after TearDown has cleared the
    // registry.
    Engine engine;
    RenderService* render = nullptr;
    int64_t nextFinger = 100;

    // Calls the base version first, which empties the registry; the button added afterwards gives
    // the panel something to show.
    void SetUp() override {
        DebugOptions::SetUp();
        RenderOptions options;
        options.mode = WindowMode::Offscreen;
        options.width = 300;
        options.height = 500;
        options.vsync = false;
        render = &engine.InstallService(RenderService::Create(options));
        // A fatal failure in SetUp keeps the test body from running, so tests do not go on without
        // a GPU.
        ASSERT_TRUE(render->HasGpu());
        DebugOptionRegistry::AddButton("Build", "Press me", [] {});
        DebugPanel::Get().SetVisible(true);
        engine.Tick();  // drawn once: the panel's place is known
    }
    // A finger at a point given as fractions of the window (top-left origin).
    static void Finger(Uint32 type, int64_t id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        e.tfinger.pressure = 1.0f;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // Presses and releases reaching the game in one frame.
    std::vector<PointerInput::Kind> GameSees() {
        engine.Tick();
        std::vector<PointerInput::Kind> kinds;
        for (const PointerInput& p : engine.GetService<InputService>().FramePointerEvents())
            kinds.push_back(p.kind);
        return kinds;
    }
};

TEST_F(DebugPanelTouches, ATouchOnTheOpenPanelStaysWithItOneElsewhereReachesTheGame) {
    using K = PointerInput::Kind;
    // On the panel (its top), then dragged off it: nothing of it reaches the game.
    Finger(SDL_FINGERDOWN, 1, 0.5f, 0.1f);
    // Where a finger goes down decides who owns it until it is lifted. This one started on the
    // panel, so its move and release further down are withheld as well.
    EXPECT_TRUE(GameSees().empty());
    Finger(SDL_FINGERMOTION, 1, 0.5f, 0.95f);
    Finger(SDL_FINGERUP, 1, 0.5f, 0.95f);
    EXPECT_TRUE(GameSees().empty());
    // Below the panel: the game gets the whole touch, even where it moves over the panel.
    Finger(SDL_FINGERDOWN, 2, 0.5f, 0.95f);
    // This finger starts at y = 0.95, below the panel, so it belongs to the game, and crossing the
    // panel at 0.1 does not change that.
    EXPECT_EQ(GameSees(), (std::vector<K>{K::Down}));
    Finger(SDL_FINGERMOTION, 2, 0.5f, 0.1f);
    Finger(SDL_FINGERUP, 2, 0.5f, 0.1f);
    EXPECT_EQ(GameSees(), (std::vector<K>{K::Move, K::Up}));
    // Closed, the panel takes nothing.
    DebugPanel::Get().SetVisible(false);
    // The same point that the panel claimed at the start of the test now reaches the game.
    Finger(SDL_FINGERDOWN, 3, 0.5f, 0.1f);
    EXPECT_EQ(GameSees(), (std::vector<K>{K::Down}));
    Finger(SDL_FINGERUP, 3, 0.5f, 0.1f);
    EXPECT_EQ(GameSees(), (std::vector<K>{K::Up}));
}

TEST_F(DebugPanelTouches, AThreeFingerTapOnThePanelClosesIt) {
    // The fingers land at x = 0.2, 0.4 and 0.6, all on the panel and within one frame. The panel
    // keeps them from the game and still counts them towards the tap that closes it.
    for (int64_t id = 1; id <= 3; ++id) Finger(SDL_FINGERDOWN, id, 0.2f * static_cast<float>(id), 0.2f);
    EXPECT_TRUE(GameSees().empty());
    EXPECT_FALSE(DebugPanel::Get().IsVisible());
    // The panel is closed by now, yet the fingers went down on it, so the game must not get
    // releases without the presses that belong to them.
    for (int64_t id = 1; id <= 3; ++id) Finger(SDL_FINGERUP, id, 0.2f * static_cast<float>(id), 0.2f);
    EXPECT_TRUE(GameSees().empty()) << "the releases stay with the panel too";
}
