/*
 * Checks the order in which waiting popups open, what holds them back, asynchronous loading,
 * restoring, and the back button. Requests go through Register into one list, from which the
 * manager opens the next popup once none is shown and the current panel allows it. So the tests
 * register, run the engine on its virtual clock and then look at the shown popup. Two kinds of
 * waiting are told apart: a routine that keeps asking while popups are switched off, and a wait
 * without a routine that ends when the panel changes or its animations finish.
 */
#include <gtest/gtest.h>

#include "platform/core/Console.h"
#include "tests/navigation/NavigationWorld.h"

using namespace NavigationTest;
using Platform::LogCapture;
using Platform::LogType;

namespace {

class PopupsTest : public ::testing::Test, protected NavigationWorld {
protected:
    // Runs after the scene's constructor, so the fields are applied to a manager that has already
    // started. Here an ASSERT is allowed, and a failure keeps the test body from running.
    void SetUp() override {
        // "GamePanel" keeps "A" away; "B" may wait in the list only once.
        auto applied = Platform::Resources::ApplyFields(*popups, R"({
          "_panelBlackList": {"m_keys": ["GamePanel"], "m_values": [{"List": ["A"]}]},
          "_noDuplicateList": {"List": ["B"]}})",
                                                        "test popup manager");
        ASSERT_TRUE(applied) << applied.ErrorMessage();
    }
    // Needs a free screen and no entry ahead in the list, or the wait of 1 s runs out. A failed
    // ASSERT ends this helper but not the test that called it.
    void ShowPopup(const std::string& type) {
        popups->Register(type, NavigationType::Queue);
        ASSERT_TRUE(engine.RunUntil([&] { return ShownPopup() == type; }, 1.0));
    }
};

TEST_F(PopupsTest, StackedEntriesOpenFirstNewestFirstThenQueuedOnesInArrivalOrder) {
    // "X" occupies the screen, so the next three requests have to wait together. Queued ones join
    // at the end and the stacked one at the front, which makes the list C, A, B.
    ShowPopup("X");
    popups->Register("A", NavigationType::Queue);
    popups->Register("B", NavigationType::Queue);
    popups->Register("C", NavigationType::Stack);
    engine.RunFor(0.2);
    EXPECT_EQ(ShownPopup(), "X") << "nothing opens over a shown popup";
    int allClosed = 0;
    popups->AllPopupsClosed.Subscribe([&] { ++allClosed; });
    EXPECT_EQ(CloseAndTakeNext(), "C");
    EXPECT_EQ(CloseAndTakeNext(), "A");
    EXPECT_EQ(CloseAndTakeNext(), "B");
    EXPECT_EQ(allClosed, 0);
    // With nothing left to open, the helper runs its full second, which gives the manager time to
    // find the list empty and raise the event.
    EXPECT_EQ(CloseAndTakeNext(), "");
    EXPECT_EQ(allClosed, 1) << "raised once the list ran empty";
    EXPECT_TRUE(popups->IsQueueStackEmpty());
}

TEST_F(PopupsTest, WhilePopupsMayNotOpenRequestsJoinAsStackEntriesAndWait) {
    popups->ShouldOpenPopup = false;
    auto a = std::make_shared<PopupParams>("A");
    popups->Register(a);
    popups->Register("C", NavigationType::Queue);
    // Register changes the caller's own request object, which is shared and not copied.
    EXPECT_EQ(a->NavigationType, NavigationType::Stack);
    engine.RunFor(0.5);
    EXPECT_EQ(ShownPopup(), "") << "the waiting routine keeps asking and nothing opens";
    EXPECT_TRUE(ZephyrCoroutine::CoroutineController::IsCoroutineRunning(PopupManager::WaitingRoutineKey));
    // Setting the flag is enough: the running routine notices it the next time it asks, without
    // another Register.
    popups->ShouldOpenPopup = true;
    ASSERT_TRUE(engine.RunUntil([&] { return ShownPopup() != ""; }, 1.0));
    // "A" was put at the front first and "C" before it, although "C" was registered as queued.
    EXPECT_EQ(ShownPopup(), "C") << "stacked: the newest first";
    EXPECT_EQ(CloseAndTakeNext(), "A");
}

TEST_F(PopupsTest, ABlacklistedPopupWaitsForAPanelThatAllowsIt) {
    panels->Open("GamePanel");
    popups->Register("A", NavigationType::Queue);
    engine.RunFor(0.5);
    EXPECT_EQ(ShownPopup(), "");
    EXPECT_TRUE(popups->ExistsInQueue("A"));
    EXPECT_FALSE(ZephyrCoroutine::CoroutineController::IsCoroutineRunning(PopupManager::WaitingRoutineKey))
        << "the wait resumes with the next panel, not by polling";
    // "ShopPanel" has no black list entry, so its opening is what lets "A" through.
    panels->ChangePanel("ShopPanel");
    ASSERT_TRUE(engine.RunUntil([&] { return ShownPopup() == "A"; }, 1.0));
    EXPECT_TRUE(popups->IsQueueStackEmpty());
}

TEST_F(PopupsTest, APanelStillAnimatingHoldsPopupsBackUntilItsAnimationsEnd) {
    panels->Open("AnimatedPanel");
    popups->Register("C", NavigationType::Queue);
    engine.RunFor(0.5);
    EXPECT_EQ(ShownPopup(), "");
    EXPECT_FALSE(ZephyrCoroutine::CoroutineController::IsCoroutineRunning(PopupManager::WaitingRoutineKey));
    // Finish sets the flag before it raises the event, so a listener that asks the panel again
    // already finds the animations finished.
    animated->Finish();
    ASSERT_TRUE(engine.RunUntil([&] { return ShownPopup() == "C"; }, 1.0));
}

TEST_F(PopupsTest, ForceShowOpensOverTheBlacklistButNotWhilePopupsAreSwitchedOff) {
    panels->Open("GamePanel");
    popups->ShouldOpenPopup = false;
    // Force overrides the panel's black list but not ShouldOpenPopup, so the request stays in the
    // list for now.
    popups->Register(std::make_shared<PopupParams>("A", NavigationType::Queue, /*forceShow=*/true));
    engine.RunFor(0.3);
    EXPECT_EQ(ShownPopup(), "");
    popups->ShouldOpenPopup = true;
    popups->Register("C", NavigationType::Queue);  // wakes the waiting routine
    ASSERT_TRUE(engine.RunUntil([&] { return ShownPopup() != ""; }, 1.0));
    EXPECT_EQ(ShownPopup(), "A") << "forced, at the front, over the panel that blacklists it";
    EXPECT_TRUE(panels->CompareActiveContentType("GamePanel"));
}

TEST_F(PopupsTest, ContentTypesOfTheNoDuplicateListWaitOnlyOnce) {
    // Keeps the screen occupied, so the four requests below meet in the list instead of opening.
    ShowPopup("X");
    LogCapture log;
    popups->Register("B", NavigationType::Queue);
    popups->Register("B", NavigationType::Queue);
    popups->Register("C", NavigationType::Queue);
    popups->Register("C", NavigationType::Queue);
    EXPECT_EQ(log.Count(LogType::Error, "Same content with type B exists in queue. Discarding..."), 1u);
    EXPECT_EQ(CloseAndTakeNext(), "B");
    // While B is shown a second B is refused as well.
    popups->Register("B", NavigationType::Queue);
    // Count matches a part of the message, and the capture still holds the first refusal: one from
    // the list plus one while B is shown makes 2.
    EXPECT_EQ(log.Count(LogType::Error, "Same content with type B exists in queue"), 2u);
    EXPECT_EQ(CloseAndTakeNext(), "C");
    EXPECT_EQ(CloseAndTakeNext(), "C") << "without the list duplicates are kept";
    EXPECT_EQ(CloseAndTakeNext(), "");
}

TEST_F(PopupsTest, AnAsynchronousPopupPastItsTimeLimitClosesWithoutEverShowing) {
    // Loading takes 5 s against the limit of 2 s given below, so the limit is sure to come first.
    slow->loadSeconds = 5.0f;
    int shown = 0;
    slow->Opening.Subscribe([&] { ++shown; });
    LogCapture log;
    const double start = engine.UnscaledTime();
    popups->Register(std::make_shared<AsyncPopupParams>("Slow", 2));
    engine.RunFor(0.2);
    // The manager treats the popup as active from the start of loading, so other popups wait even
    // though its object is still hidden.
    EXPECT_EQ(popups->ActiveView(), slow) << "active while its content loads";
    EXPECT_TRUE(overlays->CompareActiveContentType("LoadingOverlay"));
    ASSERT_TRUE(engine.RunUntil([&] { return popups->ActiveView() == nullptr; }, 5.0));
    const double closedAfter = engine.UnscaledTime() - start;
    EXPECT_GT(closedAfter, 2.0);
    // The limit of 2.0 s, up to 0.1 s until the next test and 0.2 s of closing come to about 2.3
    // s, which leaves some room for the frames.
    EXPECT_LT(closedAfter, 2.5) << "tested every 0.1 s, then the 0.2 s closing animation";
    EXPECT_TRUE(log.Contains("Waiting timer has finished. Closing popup!"));
    EXPECT_EQ(shown, 0);
    EXPECT_FALSE(slow->GetGameObject().ActiveSelf());
    EXPECT_EQ(overlays->ActiveView(), nullptr) << "the loading overlay went with it";
}

TEST_F(PopupsTest, AnAsynchronousPopupShowsOnceItsContentIsReady) {
    // Behind the loading overlay: the overlay closes, then the popup scales in.
    slow->loadSeconds = 0.5f;
    popups->Register(std::make_shared<AsyncPopupParams>("Slow"));
    // After 0.3 s of the 0.5 s load the overlay is still up and the popup's object still off.
    engine.RunFor(0.3);
    EXPECT_TRUE(overlays->CompareActiveContentType("LoadingOverlay"));
    EXPECT_FALSE(slow->GetGameObject().ActiveSelf());
    ASSERT_TRUE(engine.RunUntil([&] { return slow->IsPopupOpened(); }, 2.0));
    EXPECT_TRUE(slow->GetGameObject().ActiveSelf());
    EXPECT_EQ(overlays->ActiveView(), nullptr);
    // Frees the view for the second half, which registers the same popup again.
    popups->CloseNow();

    // Without an overlay on screen it opens as soon as the content is ready.
    slow->loadSeconds = 0.0f;
    const double start = engine.UnscaledTime();
    popups->Register(std::make_shared<AsyncPopupParams>("Slow", AsyncPopupParams::NoTimeLimit, false));
    // Waits for the object to be switched on, not for IsPopupOpened, because scaling in would add
    // its own time to the measurement.
    ASSERT_TRUE(engine.RunUntil([&] { return slow->GetGameObject().ActiveSelf(); }, 1.0));
    EXPECT_LT(engine.UnscaledTime() - start, 0.1);
    EXPECT_EQ(overlays->ActiveView(), nullptr);
}

TEST_F(PopupsTest, RestoreReopensWithTheLastRequestAndTheRestoreData) {
    LogCapture log;
    // "X" is defined but has no earlier request to reopen, while "Unknown" below has no definition
    // at all; the two cases log different errors.
    EXPECT_FALSE(popups->Restore("X", 1));
    EXPECT_EQ(log.Count(LogType::Error, "ATTEMPTED TO RESTORE A POPUP NEVER OPENED BEFORE!"), 1u);
    EXPECT_FALSE(popups->Restore("Unknown", 1));
    EXPECT_EQ(log.Count(LogType::Error, "Content Definition could NOT be found!"), 1u);

    auto request = std::make_shared<PopupParams>("X");
    bool closed = false;
    request->CloseCallback = [&](bool) { closed = true; };
    popups->Register(request);
    ASSERT_TRUE(engine.RunUntil([&] { return ShownPopup() == "X"; }, 1.0));
    popups->CloseNow();
    // The close callback has already run when CloseNow returns.
    EXPECT_TRUE(closed);
    // True means the request was accepted; the popup appears after more engine time. The explicit
    // std::string matters, because a literal would be stored in the std::any as a const char* and
    // the any_cast below would throw.
    ASSERT_TRUE(popups->Restore("X", std::string("page 2")));
    ASSERT_TRUE(engine.RunUntil([&] { return ShownPopup() == "X"; }, 1.0));
    auto* x = Popup<TestPopup>("X");
    EXPECT_EQ(x->restores, 1);
    EXPECT_EQ(std::any_cast<std::string>(x->lastRestoreArgs), "page 2");
    // Compares pointers, so a copy with equal fields would fail.
    EXPECT_EQ(popups->ActiveParams(), request) << "the very request it was opened with";
    EXPECT_EQ(x->Params(), request);
}

TEST_F(PopupsTest, TheBackButtonClosesOnlyPopupsWithACloseButton) {
    panels->Open("GamePanel");
    ShowPopup("X");
    Nav::HandleEscapeButton();
    engine.RunFor(0.5);
    EXPECT_EQ(ShownPopup(), "X") << "no close button: the back button leaves it";
    popups->CloseNow();
    engine.RunFor(1.0);  // the press armed the quit; let it lapse

    ShowPopup("Closable");
    Platform::Button* close = closable->CloseButton.Get();
    EXPECT_FALSE(close->GetGameObject().ActiveSelf()) << "hidden while the popup scales in";
    // Runs just past the opening animation, since the button stays hidden until then and the back
    // button relies on it.
    engine.RunFor(PopupView::OpeningTime + 0.05);
    EXPECT_TRUE(close->GetGameObject().ActiveSelf());
    Nav::HandleEscapeButton();
    ASSERT_TRUE(engine.RunUntil([&] { return ShownPopup().empty(); }, 1.0));
    EXPECT_TRUE(panels->CompareActiveContentType("GamePanel"))
        << "without a main menu panel the shown panel stays";

    // Opens the same view again and closes it through the button itself, so both ways of closing
    // are covered.
    ShowPopup("Closable");
    engine.RunFor(PopupView::OpeningTime + 0.05);
    close->Press();
    ASSERT_TRUE(engine.RunUntil([&] { return ShownPopup().empty(); }, 1.0));
}

TEST_F(PopupsTest, WithoutAMainMenuPanelTheBackButtonOnlyArmsAndQuits) {
    panels->Open("GamePanel");
    Nav::HandleEscapeButton();
    // 0.5 s is inside the one-second window and also long enough for a panel change to show, had
    // the first press started one.
    engine.RunFor(0.5);
    EXPECT_TRUE(panels->CompareActiveContentType("GamePanel"));
    EXPECT_FALSE(engine.QuitRequested());
    Nav::HandleEscapeButton();
    EXPECT_TRUE(engine.QuitRequested());
}

}  // namespace
