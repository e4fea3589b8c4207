// The common popup and overlays in the game's real UI prefab, driven by the real GM client
// against a test server on 127.0.0.1, taps through the UI event system, time on the virtual
// clock.

#include <gtest/gtest.h>

#include "analytics/ZepAnalyticsController.h"
#include "foundation/utils/InternetConnectionController.h"
#include "gameplay/data/PlayerData.h"
#include "gameplay/flow/GameBoot.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmIDFAController.h"
#include "navigation/Overlays.h"
#include "navigation/Panels.h"
#include "navigation/Popups.h"
#include "platform/core/Console.h"
#include "platform/core/Template.h"
#include "platform/device/Application.h"
#include "platform/input/Input.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/ui/Ui.h"
#include "screens/common/CommonOverlays.h"
#include "screens/common/CommonUiController.h"
#include "screens/common/IDFAAuthorizationOverlay.h"
#include "tests/support/FakeSdks.h"
#include "tests/support/GmTestWorld.h"

using namespace ZephyrNavigation;
using Platform::GameObject;
using Platform::NetworkReachability;
using ZephyrUI::IDFAAuthorizationOverlay;
using ZephyrUI::IDFAOverlayDecision;

namespace {

// Each test gets a fresh world and UI tree, but the GM client starts only when a test calls
// BootGm. That lets a test first choose the handshake reply and the connection state.
class CommonScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::Screen::Set(540, 1170, 160);
        // The default handshake, in place before any boot; a test that needs other settings
        // replaces it before calling BootGm.
        world.Server().Reply("/initialize", {.body = TestSupport::HandshakeReply()});
        // Records each address in place of opening it and reports success, so tests can compare
        // what a tap asked for.
        Platform::Application::SetUrlOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        HalStats::PlayerStats::Initialize(Brawnfield::PlayerData::Stats());
        Brawnfield::RegisterGameComponents();  // hooks the common UI up, as at boot
        auto ui = Platform::Resources::Instantiate("Prefabs/UI/GameUI");
        ASSERT_TRUE(ui) << ui.ErrorMessage();
        root = *ui;
        dim = &Object("Dim");  // the dimmer moves it between the layers
        // One frame runs before the navigation managers are fetched, so the new UI has had its
        // chance to start.
        world.Engine().Tick();
        popups = Nav::Popup();
        overlays = Nav::Overlay();
        ASSERT_TRUE(popups && overlays);
    }
    // These states are reached through static functions and would carry over into the next test.
    // The world member is destroyed only after TearDown returns, so the engine still exists while
    // they are reset.
    void TearDown() override {
        ZephyrUI::CommonUiController::Reset();
        IDFAAuthorizationOverlay::ResetEvents();
        Nav::Reset();
        HalStats::PlayerStats::Reset();
        Brawnfield::PlayerData::Reset();
    }

    // Paths start at the UI root, and inactive objects are found as well, which the checks for a
    // hidden overlay rely on. A wrong path throws, which GoogleTest reports as a failure, so
    // callers can use the reference without a null check.
    GameObject& Object(const std::string& path) {
        GameObject* o = root->GetTransform().Find(path);
        if (!o) throw std::runtime_error("no UI object at " + path);
        return *o;
    }
    /// A finger taps the centre of the object's rectangle (down and up in one frame).
    void Tap(const std::string& path) {
        auto* rect = Object(path).GetComponent<Platform::RectTransform>();
        const auto c = rect->GetWorldCorners();
        // Corners 0 and 2 lie opposite each other, so their average is the centre: (100, 200) and
        // (300, 260) give (200, 230). The following tick delivers the tap, so its effect can be
        // checked on return.
        Platform::SimulatedPointer::Tap({(c[0].x + c[2].x) * 0.5f, (c[0].y + c[2].y) * 0.5f});
        world.Engine().Tick();
    }
    bool Shown(const ContentManagerBase& manager, const std::string& type) const {
        return manager.CompareActiveContentType(type);
    }
    // Reachability is set first because the boot handshake depends on it: booting with
    // NotReachable keeps the client uninitialized until a test restores the connection.
    void BootGm(NetworkReachability reachability) {
        Platform::Application::SetReachabilityOverride(reachability);
        TestSupport::BootGmClient();
    }

    TestSupport::GmTestWorld world;
    GameObject* root = nullptr;
    GameObject* dim = nullptr;
    PopupManager* popups = nullptr;
    OverlayManager* overlays = nullptr;
    std::vector<std::string> opened;
};

TEST_F(CommonScreensTest, UpdateRequiredPopupComesOnTheStackAndItsButtonOpensTheStorePage) {
    BootGm(NetworkReachability::ReachableViaLocalAreaNetwork);
    // Raises the client's event directly, so no server reply asking for an update is needed.
    ZephyrGM::ZepGmControllerBase::UpdateRequired().Raise();
    ASSERT_TRUE(world.RunUntil([&] { return Shown(*popups, "UpdateRequiredPopup"); }, 1.0));
    // The opening animation gets its full time and a small margin, so the dimmer and the button
    // are in their final state for the checks.
    world.RunFor(PopupView::OpeningTime + 0.1);
    EXPECT_TRUE(dim->ActiveInHierarchy()) << "the level behind is dimmed";
    EXPECT_EQ(dim->GetTransform().Parent(), &Object("Popups"));

    Nav::HandleEscapeButton();
    // Half a second gives a wrongly started closing animation time to finish before the check.
    world.RunFor(0.5);
    EXPECT_TRUE(Shown(*popups, "UpdateRequiredPopup")) << "the back button cannot dismiss it";

    Tap("Popups/UpdateRequiredPopup/Card/UpdateButton");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ZephyrGM::ZepGm::StorePageUrl());
    EXPECT_NE(opened[0].find("local.store.id"), std::string::npos);
    // Opening the store page leaves the popup up, so a player who comes back without updating
    // still meets it.
    EXPECT_TRUE(Shown(*popups, "UpdateRequiredPopup"));

    // A second report while it is up does not stack another one.
    ZephyrGM::ZepGmControllerBase::UpdateRequired().Raise();
    // Removes the one popup that should exist. Had the second report queued another, it would be
    // the active view half a second later.
    popups->CloseNow();
    world.RunFor(0.5);
    EXPECT_FALSE(popups->ActiveView());
}

TEST_F(CommonScreensTest, NoInternetOverlayComesWithALostConnectionAndClosesItselfWhenItReturns) {
    BootGm(NetworkReachability::ReachableViaLocalAreaNetwork);
    world.RunFor(0.5);
    EXPECT_FALSE(overlays->ActiveView());
    Platform::Application::SetReachabilityOverride(NetworkReachability::NotReachable);
    ASSERT_TRUE(world.RunUntil([&] { return Shown(*overlays, "NoInternetOverlay"); }, 2.0));
    world.RunFor(OverlayView::OpeningTime + 0.1);
    EXPECT_TRUE(Object("Overlays/NoInternetOverlay/Card/PlayOfflineButton").ActiveSelf())
        << "the player may go on offline";

    // Repeats the news of a lost connection while the overlay is already up; it must neither close
    // nor restart it.
    ZephyrUtils::InternetConnectionController::StatusChanged().Raise(false);
    world.RunFor(0.5);
    EXPECT_TRUE(Shown(*overlays, "NoInternetOverlay")) << "a lost connection changes nothing";

    // The connection lost was a local network and the one that returns is a carrier network, so
    // the overlay does not wait for the same kind.
    Platform::Application::SetReachabilityOverride(NetworkReachability::ReachableViaCarrierDataNetwork);
    ASSERT_TRUE(world.RunUntil([&] { return !overlays->ActiveView(); }, 2.0));
    EXPECT_FALSE(Object("Overlays/NoInternetOverlay").ActiveSelf());
    EXPECT_FALSE(dim->ActiveSelf());

    // Dismissed by the player, it stays away until the connection is lost again.
    Platform::Application::SetReachabilityOverride(NetworkReachability::NotReachable);
    ASSERT_TRUE(world.RunUntil([&] { return Shown(*overlays, "NoInternetOverlay"); }, 2.0));
    world.RunFor(OverlayView::OpeningTime + 0.1);
    Tap("Overlays/NoInternetOverlay/Card/PlayOfflineButton");
    ASSERT_TRUE(world.RunUntil([&] { return !overlays->ActiveView(); }, 1.0));
    // Longer than the 2 s allowed for the overlay to appear earlier, so a repeated opening would
    // be caught here.
    world.RunFor(3.0);
    EXPECT_FALSE(overlays->ActiveView());
}

TEST_F(CommonScreensTest, TrackingOverlayWaitsItsTurnAndReportsLaterOnceTheClientIsInitialized) {
    // The settings value is JSON inside a JSON string, so its quotes carry backslashes, which the
    // raw literal passes on unchanged. The test ids 12 and 3 come back in the decision report, and
    // the description is shown at the second opening.
    world.Server().Reply(
        "/initialize",
        {.body = TestSupport::HandshakeReply(
             R"("abTestId":12,"abTestGroup":3,"settings":"{\"idfaAuthorizationDesc\":\"Fewer ads, better ads.\"}")")});
    BootGm(NetworkReachability::NotReachable);  // the handshake waits for a connection
    std::vector<IDFAOverlayDecision> reported;
    IDFAAuthorizationOverlay::DecisionReported().Subscribe(
        [&](const IDFAOverlayDecision& d) { reported.push_back(d); });
    std::vector<std::string> analytics;
    // Flattens each report into one line, such as "ATTCustomOverlay Later 1". A missing or wrongly
    // typed parameter prints as a question mark, and an unexpected sum adds its own words, so one
    // comparison covers them all.
    ZephyrAnalytics::ZepAnalyticsController::ReportSent().Subscribe(
        [&](const std::string& name, std::optional<float> sum,
            const std::optional<ZephyrUtils::ValueMap>& p) {
            const ZephyrUtils::Value* result = p ? p->Find("Result") : nullptr;
            const ZephyrUtils::Value* count = p ? p->Find("Count") : nullptr;
            analytics.push_back(name + (sum ? " with a sum" : "") + " " +
                                (result && result->AsString() ? *result->AsString() : "?") + " " +
                                (count && count->AsInt() ? std::to_string(*count->AsInt()) : "?"));
        });
    auto journal = std::make_shared<TestSupport::SdkJournal>();
    TestSupport::InstallFakeSdks(journal);

    // Takes the overlay layer first, so the tracking overlay has to queue.
    overlays->Open(std::make_shared<LoadingOverlayParams>(false));
    // The two flags come back in the report as AtStart and IsInitial.
    ZephyrGM::ZepGmIDFAController::IDFACustomUiAuthorizationInitiated().Raise(true, true);
    world.RunFor(0.3);
    EXPECT_TRUE(Shown(*overlays, "LoadingOverlay")) << "the tracking overlay waits for the shown one";
    overlays->Close();
    // No frame runs between closing and this check: Close brings the waiting overlay up in the
    // same call.
    EXPECT_TRUE(Shown(*overlays, "IDFAAuthorizationOverlay"));
    world.RunFor(OverlayView::OpeningTime + 0.3);

    auto& header = *Object("Overlays/IDFAAuthorizationOverlay/Card/Header").GetComponent<Platform::Text>();
    EXPECT_EQ(header.GetText(),
              "<b><color=#02CE55>Allow now</color></b>, so you will not be distracted by random ads later!");
    // The layout is requested before Parsed is read, so the plain text belongs to the string now
    // set. It is that string with the tags removed.
    header.CurrentLayout();
    EXPECT_EQ(header.Parsed().plain, "Allow now, so you will not be distracted by random ads later!");
    auto& glow = *Object("Overlays/IDFAAuthorizationOverlay/Card/Glow").GetComponent<Platform::Image>();
    EXPECT_LT(glow.GetColor().a, 1.0f) << "the glow pulses";
    EXPECT_EQ(IDFAAuthorizationOverlay::TotalShowCount(), 1);

    Tap("Overlays/IDFAAuthorizationOverlay/Card/LaterButton");
    // The tap on Later has already locked Allow, so one showing cannot yield two decisions while
    // it closes.
    EXPECT_FALSE(Object("Overlays/IDFAAuthorizationOverlay/Card/AllowButton")
                     .GetComponent<Platform::Button>()
                     ->Interactable());
    ASSERT_TRUE(world.RunUntil([&] { return !overlays->ActiveView(); }, 0.5)) << "Later closes at once";
    // The pulse must put the alpha back to 1, or the next showing would start from a half-faded
    // glow.
    EXPECT_FLOAT_EQ(glow.GetColor().a, 1.0f);
    world.RunFor(1.0);
    EXPECT_TRUE(reported.empty()) << "the report waits for the GM client";

    // With the connection back the held handshake can finish, and the stored decision goes out
    // with the test ids from its reply.
    Platform::Application::SetReachabilityOverride(NetworkReachability::ReachableViaLocalAreaNetwork);
    ASSERT_TRUE(world.RunUntil([&] { return !reported.empty(); }, 5.0));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].Result, "Later");
    EXPECT_EQ(reported[0].AbTestId, 12);
    EXPECT_EQ(reported[0].AbTestGroup, 3);
    EXPECT_TRUE(reported[0].AtStart);
    EXPECT_TRUE(reported[0].IsInitial);
    EXPECT_EQ(reported[0].ShowCount, 1);
    EXPECT_EQ(analytics, std::vector<std::string>{"ATTCustomOverlay Later 1"});
    // The same decision reaches the AppsFlyer SDK with every value as a string, so 12 becomes "12"
    // and true becomes "True".
    EXPECT_EQ(journal->Count("AppsFlyer.sendEvent(ATTCustomOverlay, {AbTestId=\"12\", AbTestGroup=\"3\", "
                             "Result=\"Later\", AtStart=\"True\", IsInitial=\"True\", Count=\"1\"})"),
              1u)
        << ::testing::PrintToString(journal->calls);

    // The next showing reads the remote description; "Allow" asks for the authorization. This
    // platform has no system prompt, so no status change will come: it closes at once.
    ZephyrGM::ZepGmIDFAController::IDFACustomUiAuthorizationInitiated().Raise(false, false);
    world.RunFor(OverlayView::OpeningTime + 0.1);
    EXPECT_EQ(Object("Overlays/IDFAAuthorizationOverlay/Card/Description")
                  .GetComponent<Platform::Text>()
                  ->GetText(),
              "Fewer ads, better ads.");
    Tap("Overlays/IDFAAuthorizationOverlay/Card/AllowButton");
    ASSERT_TRUE(world.RunUntil([&] { return !overlays->ActiveView(); }, 0.5));
    EXPECT_TRUE(ZephyrGM::ZepGmIDFAController::IDFAAuthorizationRequested());
    ASSERT_EQ(reported.size(), 2u) << "one report per click";
    EXPECT_EQ(reported[1].Result, "Allow");
    EXPECT_FALSE(reported[1].AtStart);
    // The count rises with each showing, so the second decision carries 2.
    EXPECT_EQ(reported[1].ShowCount, 2);

    // A status change from the system closes it too.
    ZephyrGM::ZepGmIDFAController::IDFACustomUiAuthorizationInitiated().Raise(false, false);
    world.RunFor(OverlayView::OpeningTime + 0.1);
    ZephyrGM::ZepGmIDFAController::AuthorizationStatusChanged().Raise(
        ZephyrGM::IDFAAuthorizationStatus::Denied);
    ASSERT_TRUE(world.RunUntil([&] { return !overlays->ActiveView(); }, 0.5));
    // Only a click makes a report; closing through a status change leaves the number at 2.
    EXPECT_EQ(reported.size(), 2u);
}

TEST_F(CommonScreensTest, ConsentLinksOpenTheirAddressesAndOkCloses) {
    BootGm(NetworkReachability::ReachableViaLocalAreaNetwork);
    overlays->Open("ConsentOverlay");
    world.RunFor(OverlayView::OpeningTime + 0.1);
    auto& terms = *Object("Overlays/ConsentOverlay/Card/Terms").GetComponent<Platform::Text>();
    const Platform::TextLayout& layout = terms.CurrentLayout();
    // Checked before any tap, so the link numbers 0 and 1 used below are known to exist.
    ASSERT_EQ(layout.linkIds.size(), 2u);
    // Taps the middle of the first box that belongs to the link. The point is worked out in the
    // text's own space, so a box from (10, 20) with size (80, 30) gives (50, 35), and is then
    // transformed to world space, where pointer positions are expected. A link without a box fails
    // the test, since otherwise no tap would happen and nothing would say so.
    auto tapLink = [&](int link) {
        for (const Platform::LinkBox& box : layout.linkBoxes)
            if (box.link == link) {
                const Platform::Vec2 local = box.box.Min() + box.box.Size() * 0.5f;
                const Platform::Vec3 p = terms.GetTransform().TransformPoint(Platform::Vec3(local, 0.0f));
                Platform::SimulatedPointer::Tap({p.x, p.y});
                world.Engine().Tick();
                return;
            }
        ADD_FAILURE() << "no box for link " << link;
    };
    // The second link is tapped first, so the recorded order proves that each address follows its
    // link and not the number of taps.
    tapLink(1);
    tapLink(0);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://www.example.com/brawnfield/privacy",
                                                "https://www.example.com/brawnfield/terms"}));
    Tap("Overlays/ConsentOverlay/Card/Title");  // not a link
    EXPECT_EQ(opened.size(), 2u);
    Tap("Overlays/ConsentOverlay/Card/OkButton");
    ASSERT_TRUE(world.RunUntil([&] { return !overlays->ActiveView(); }, 0.5));
}

TEST_F(CommonScreensTest, TheBackKeyReachesNavigationTwiceWithinASecondQuits) {
    Nav::Panel()->Open("InGamePanel");
    Platform::SimulatedKeyboard::Tap(Platform::KeyCode::Escape);
    // Runs the frames that handle the first press and leaves the second only half a second behind
    // it, inside the limit for quitting.
    world.RunFor(0.5);
    EXPECT_TRUE(Nav::Panel()->CompareActiveContentType("InGamePanel")) << "no main menu to go to";
    EXPECT_FALSE(world.Engine().QuitRequested());
    Platform::SimulatedKeyboard::Tap(Platform::KeyCode::Escape);
    world.Engine().Tick();
    EXPECT_TRUE(world.Engine().QuitRequested());
}

}  // namespace
