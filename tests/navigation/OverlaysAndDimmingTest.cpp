/*
 * Checks how overlays open and close, and how the dimming and the lifted elements move between the
 * layers. The overlay tests run in the shared scene; the dimming tests read a scene of their own
 * from template text, where the dimmer names its roots, its image and its elements by path.
 * Coroutines and navigation access are static state, so they are reset before a scene is built and
 * again when it goes. Popups are registered and need engine time to appear, while overlays opened
 * without animation can be checked right after the call.
 */
#include <gtest/gtest.h>

#include "platform/core/Console.h"
#include "platform/ui/Ui.h"
#include "tests/navigation/NavigationWorld.h"

using namespace NavigationTest;
using Platform::LogCapture;
using Platform::LogType;

namespace {

// Inherits the scene, so the fixture gtest constructs for a test brings a fresh engine and fresh
// managers, and the tests use their members directly.
class OverlaysTest : public ::testing::Test, protected NavigationWorld {
protected:
    // The cast result is dereferenced unchecked, so the type must be one of the overlays
    // registered by NavigationWorld.
    TestOverlay& View(const std::string& type) {
        return *dynamic_cast<TestOverlay*>(overlays->GetOverlayView(type));
    }
    // Just the fourth constructor argument varies here: false makes opening and closing finish
    // inside the call, true spreads them over engine time.
    static std::shared_ptr<OverlayParams> Request(const std::string& type, bool animated) {
        return std::make_shared<OverlayParams>(type, false, true, animated);
    }
};

TEST_F(OverlaysTest, OpeningByNameIsRefusedWhileAnOverlayIsShownOpeningARequestIsNot) {
    ASSERT_EQ(overlays->Open("NoInternetOverlay"), &View("NoInternetOverlay"));
    LogCapture log;
    // Refusal by name means a null result, one logged error and the first overlay still active.
    EXPECT_EQ(overlays->Open("LoadingOverlay"), nullptr);
    EXPECT_EQ(log.Count(LogType::Error,
                        "Can NOT open LoadingOverlay overlay because NoInternetOverlay is ALREADY active!"),
              1u);
    EXPECT_TRUE(overlays->CompareActiveContentType("NoInternetOverlay"));

    // A request object takes over as the active overlay without closing the one before it, so two
    // overlay objects are now active in the scene while the manager tracks the newer one.
    EXPECT_EQ(overlays->Open(Request("LoadingOverlay", false)), &View("LoadingOverlay"));
    EXPECT_TRUE(overlays->CompareActiveContentType("LoadingOverlay"));
    EXPECT_TRUE(View("NoInternetOverlay").GetGameObject().ActiveSelf()) << "the first stays on screen";
    // An unknown type gives null and must leave the active overlay as it was.
    EXPECT_EQ(overlays->Open(Request("Unknown", false)), nullptr);
    EXPECT_TRUE(overlays->CompareActiveContentType("LoadingOverlay"));
}

TEST_F(OverlaysTest, WithoutAnimationOpenAndCloseAreImmediateWithItTheyTakeTheirTime) {
    std::vector<std::string> events;
    overlays->Opened.Subscribe([&](const std::string& t) { events.push_back("opened " + t); });
    overlays->Closed.Subscribe([&](const std::string& t) { events.push_back("closed " + t); });

    overlays->Open(Request("LoadingOverlay", false));
    EXPECT_EQ(events, std::vector<std::string>{"opened LoadingOverlay"}) << "in the same call";
    overlays->Close();
    EXPECT_EQ(events.back(), "closed LoadingOverlay");
    EXPECT_FALSE(View("LoadingOverlay").GetGameObject().ActiveSelf());
    events.clear();

    TestOverlay& animated = View("OtherOverlay");
    overlays->Open(Request("OtherOverlay", true));
    // Checked before any tick: the start scale has to be set by Open itself, or the view could be
    // seen at full size first.
    EXPECT_FLOAT_EQ(animated.GetTransform().LocalScale().x, OverlayView::StartScale);
    // The end is bracketed from both sides: 0.05 s before the opening time nothing has been
    // raised, and 0.1 s later, 0.05 s past it, the event is there.
    engine.RunFor(OverlayView::OpeningTime - 0.05);
    EXPECT_TRUE(events.empty());
    engine.RunFor(0.1);
    EXPECT_EQ(events, std::vector<std::string>{"opened OtherOverlay"});
    EXPECT_FLOAT_EQ(animated.GetTransform().LocalScale().x, 1.0f);
    overlays->Close();
    engine.RunFor(OverlayView::ClosingTime - 0.05);
    // The list was cleared above, so its one entry is still "opened OtherOverlay".
    EXPECT_EQ(events.size(), 1u) << "closed only after the 0.2 s scale-out";
    EXPECT_TRUE(animated.GetGameObject().ActiveSelf());
    engine.RunFor(0.1);
    EXPECT_EQ(events.back(), "closed OtherOverlay");
    EXPECT_FALSE(animated.GetGameObject().ActiveSelf());
    EXPECT_EQ(overlays->PreviousOverlayView.Get(), &animated);

    LogCapture log;
    // The overlay just closed is remembered as the previous one but no longer counts as active, so
    // the click finds nothing to close and logs one error.
    overlays->CloseButtonClicked();
    EXPECT_EQ(log.Count(LogType::Error, "ActivePopupView is NULL!"), 1u) << "without an overlay";
}

// --- The background dimmer ------------------------------------------------------------------

struct PopupA : PopupView {};
struct PopupB : PopupView {};
struct PopupClear : PopupView {};
struct Overlay : OverlayView {};

// Builds panels, popups, overlays and the dimmer from one template, then ticks once so that the
// managers have started before a test opens something.
class DimmingTest : public ::testing::Test {
protected:
    DimmingTest() {
        ZephyrCoroutine::CoroutineController::Reset();
        Nav::Reset();
        Platform::RegisterUiComponents();
        RegisterNavigationComponents();
        Platform::ComponentRegistry::Register<PanelView>("PanelView");
        Platform::ComponentRegistry::Register<PopupA>("PopupA");
        Platform::ComponentRegistry::Register<PopupB>("PopupB");
        Platform::ComponentRegistry::Register<PopupClear>("PopupClear");
        // The template's type name "TestOverlay" is bound here to the local Overlay class, not to
        // the class of that name in NavigationWorld.h. Registration has to come before the
        // template is read, since the text refers to components by these names.
        Platform::ComponentRegistry::Register<Overlay>("TestOverlay");
        // Two lifted elements: "Gems" lists popups A and B; "Coins" lists A and the loading overlay.
        auto ui = Platform::Resources::InstantiateFromText(R"({
          "name": "UI",
          "children": [
            {"name": "Panels", "components": [{"type": "PanelManager"}], "children": [
              {"name": "Game", "children": [{"name": "Title"}, {"name": "Gems"}, {"name": "Coins"}]}]},
            {"name": "Popups",
             "components": [{"type": "PopupManager", "PopupsWithTransparentBackground": ["Clear"],
               "Variations": {"m_keys": ["Default"], "m_values": [{"m_keys": ["A", "B", "Clear"],
                 "m_values": ["Popups/A", "Popups/B", "Popups/Clear"]}]}}],
             "children": [
               {"name": "A", "active": false, "components": [{"type": "PopupA", "ContentType": "A"}]},
               {"name": "B", "active": false, "components": [{"type": "PopupB", "ContentType": "B"}]},
               {"name": "Clear", "active": false, "components": [{"type": "PopupClear", "ContentType": "Clear"}]}]},
            {"name": "Overlays",
             "components": [{"type": "OverlayManager",
               "Variations": {"m_keys": ["Default"], "m_values": [{"m_keys": ["LoadingOverlay"],
                 "m_values": ["Overlays/Loading"]}]}}],
             "children": [{"name": "Loading", "active": false, "components": [{"type": "TestOverlay", "ContentType": "LoadingOverlay"}]}]},
            {"name": "Dim", "active": false, "components": [{"type": "RawImage", "color": [0, 0, 0, 0.6]}]},
            {"name": "Dimmer", "components": [{"type": "BlackenManager",
              "_popupRoot": "Popups", "_overlayRoot": "Overlays",
              "_backgroundObject": "Dim", "_backgroundImage": "Dim",
              "_nonBlockedObjects": [
                {"Object": "Panels/Game/Gems", "ContentTypes": ["A", "B"]},
                {"Object": "Panels/Game/Coins", "ContentTypes": ["A", "LoadingOverlay"]}]}]}
          ]})",
                                                           "dimming test UI");
        // A gtest ASSERT returns from its function and can't be used in a constructor, so a
        // template that fails to load is reported by throwing.
        if (!ui) throw std::runtime_error(ui.ErrorMessage());
        root = *ui;
        engine.Tick();
        popups = Nav::Popup();
        overlays = Nav::Overlay();
        dim = &Object("Dim");
        image = dim->GetComponent<Platform::RawImage>();
    }
    ~DimmingTest() override {
        ZephyrCoroutine::CoroutineController::Reset();
        Nav::Reset();
    }

    // Looks the path up from the root as the tree stands now. A lifted element hangs under "Dim"
    // and is no longer found by its old path, so take the reference before showing anything. The
    // path must exist, as the result is dereferenced unchecked.
    GameObject& Object(const std::string& path) { return *root->GetTransform().Find(path); }
    std::string ParentOf(const GameObject& o) const {
        const GameObject* parent = o.GetTransform().Parent();
        return parent ? parent->Name() : "";
    }
    // Sibling index 0 puts the object ahead of the views in that layer.
    bool FirstUnder(const GameObject& o, const std::string& parent) const {
        return ParentOf(o) == parent && o.GetTransform().SiblingIndex() == 0;
    }
    // Registering only puts the popup in the list, so the engine runs for up to 1 s until it is
    // active. A failed ASSERT leaves this helper, not the calling test.
    void Show(const std::string& popup) {
        popups->Register(popup, NavigationType::Queue);
        ASSERT_TRUE(engine.RunUntil([&] { return popups->CompareActiveContentType(popup); }, 1.0));
    }
    void OpenLoading() {
        overlays->Open(std::make_shared<OverlayParams>("LoadingOverlay", true, false, false));
    }
    // Closes the one shown popup. The tests here never have a second one waiting, which would open
    // next.
    void CloseAllPopups() {
        popups->CloseNow();
        engine.RunFor(0.1);  // the list runs empty one fixed step after the close
    }

    // As a member, the engine exists before the constructor body creates objects and is still
    // alive while the destructor body resets the static state.
    Platform::Engine engine;
    GameObject* root = nullptr;
    PopupManager* popups = nullptr;
    OverlayManager* overlays = nullptr;
    GameObject* dim = nullptr;
    Platform::RawImage* image = nullptr;
};

TEST_F(DimmingTest, TheDimmingFollowsTheTopmostLayerAndHidesWhenNothingIsShown) {
    Show("B");
    EXPECT_TRUE(dim->ActiveSelf());
    EXPECT_TRUE(FirstUnder(*dim, "Popups"));
    OpenLoading();
    EXPECT_TRUE(FirstUnder(*dim, "Overlays"));
    // No engine time is needed: the dimming has to be back under the popups when Close returns.
    overlays->Close();
    EXPECT_TRUE(dim->ActiveSelf()) << "the popup is still shown";
    EXPECT_TRUE(FirstUnder(*dim, "Popups"));
    CloseAllPopups();
    EXPECT_FALSE(dim->ActiveSelf());

    // A popup opening over an overlay leaves the dimming with the overlay.
    OpenLoading();
    Show("B");
    EXPECT_TRUE(FirstUnder(*dim, "Overlays"));
    CloseAllPopups();
    EXPECT_TRUE(dim->ActiveSelf()) << "the overlay is still shown";
    overlays->Close();
    EXPECT_FALSE(dim->ActiveSelf());
}

TEST_F(DimmingTest, TransparentPopupsGetNoDimmingAndTheAlphaComesBack) {
    Show("Clear");
    // Only the alpha is expected to change; red stays at the 0 given in the template.
    EXPECT_FLOAT_EQ(image->GetColor().a, 0.0f);
    EXPECT_FLOAT_EQ(image->GetColor().r, 0.0f);
    CloseAllPopups();
    // The 0.6 from the template is back as soon as the popup has gone, not just when the next one
    // opens.
    EXPECT_FLOAT_EQ(image->GetColor().a, 0.6f);
    Show("B");
    EXPECT_FLOAT_EQ(image->GetColor().a, 0.6f);
}

TEST_F(DimmingTest, OneElementIsLiftedAtATimeAndAnOverlaysElementComesFirst) {
    GameObject& gems = Object("Panels/Game/Gems");
    GameObject& coins = Object("Panels/Game/Coins");
    const Platform::Vec3 coinsAt = coins.GetTransform().Position();
    // "A" is in both lists, so the order of _nonBlockedObjects decides, and "Gems" comes before
    // "Coins".
    Show("A");
    EXPECT_EQ(ParentOf(gems), "Dim") << "the first element whose list holds the popup";
    EXPECT_EQ(ParentOf(coins), "Game") << "only the first is lifted";

    OpenLoading();
    EXPECT_EQ(ParentOf(coins), "Dim") << "the overlay's element wins over the popup's";
    // "Gems" started at index 1, after "Title", and comes back at index 0: the parent is restored,
    // the place among the siblings is not.
    EXPECT_TRUE(FirstUnder(gems, "Game")) << "put back first under its original parent";
    EXPECT_EQ(coins.GetTransform().Position(), coinsAt) << "re-parenting keeps the world position";
    overlays->Close();
    CloseAllPopups();
    EXPECT_EQ(ParentOf(gems), "Game");
    EXPECT_EQ(ParentOf(coins), "Game");
}

}  // namespace
