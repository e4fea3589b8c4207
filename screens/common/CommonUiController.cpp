/*
 * Turns events from the GM controllers and the connection watcher into popups and overlays.
 * Initialize subscribes, and the handlers pass overlay requests to AfterOverlayCloses, which opens
 * the screen at once or parks the request on the overlay manager's Closed event. The bookkeeping
 * sits in one static State, so Reset can unsubscribe with the stored ids and then overwrite the
 * whole struct. A parked no-internet request tests the connection again when it runs, since the
 * answer may have changed during the wait.
 */
#include "screens/common/CommonUiController.h"

#include <memory>

#include "foundation/utils/InternetConnectionController.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmIDFAController.h"
#include "navigation/Nav.h"
#include "navigation/Overlays.h"
#include "navigation/Popups.h"
#include "platform/core/ProcessState.h"
#include "screens/common/IDFAAuthorizationOverlay.h"

namespace ZephyrUI {

using ZephyrNavigation::CommonContentTypes;
using ZephyrNavigation::Nav;
using ZephyrNavigation::OverlayManager;
using ZephyrUtils::InternetConnectionController;

namespace {
struct State {
    bool initialized = false;
    bool openedAtStart = false;
    bool isInitial = false;
    Platform::SubscriptionId updateRequired = 0, customUi = 0, connection = 0;
    // One pending "open after the shown overlay closes" per screen.
    Platform::Ref<OverlayManager> idfaWaitsOn, noInternetWaitsOn;
    Platform::SubscriptionId idfaWait = 0, noInternetWait = 0;
};
// Built on first use, so static initializers elsewhere cannot meet it before it exists.
State& S() {
    static State state;
    return state;
}

// Reads the flags when it runs, so a second request made during the wait supplies the values that
// are used.
void OpenIDFAOverlay() {
    if (OverlayManager* overlays = Nav::Overlay())
        overlays->Open(std::make_shared<IDFAAuthorizationOverlayParams>(
            S().openedAtStart, S().isInitial, CommonContentTypes::IDFAAuthorizationOverlay, false, true,
            true));
}

/// Runs `open` once the overlay on screen has closed (at once when none is shown).
void AfterOverlayCloses(Platform::Ref<OverlayManager>& waitsOn, Platform::SubscriptionId& wait,
                        void (*open)()) {
    OverlayManager* overlays = Nav::Overlay();
    if (!overlays) return;
    if (!overlays->ActiveView()) {
        open();
        return;
    }
    // A newer request for the same screen replaces the waiting one; two requests during one
    // overlay open the screen once.
    if (OverlayManager* previous = waitsOn.Get()) previous->Closed.Unsubscribe(wait);
    waitsOn = overlays;
    // The captured references must outlive the subscription. They do because callers pass members
    // of the static State; locals would dangle.
    wait = overlays->Closed.Subscribe([&waitsOn, &wait, open](const std::string&) {
        if (OverlayManager* m = waitsOn.Get()) m->Closed.Unsubscribe(wait);
        waitsOn.Reset();
        wait = 0;
        open();
    });
}

void OpenNoInternetIfStillOffline() {
    if (InternetConnectionController::HasConnection()) return;
    CommonUiController::ShowNoInternetOverlay();
}
}  // namespace

void CommonUiController::Initialize() {
    State& s = S();
    // A second pass would overwrite the ids and leave the first subscriptions impossible to
    // remove.
    if (s.initialized) return;
    s.initialized = true;
    s.updateRequired = ZephyrGM::ZepGmControllerBase::UpdateRequired().Subscribe([] { OnUpdateRequired(); });
    s.customUi = ZephyrGM::ZepGmIDFAController::IDFACustomUiAuthorizationInitiated().Subscribe(
        [](bool atStart, bool isInitial) { OnIDFACustomUiAuthorizationInitiated(atStart, isInitial); });
    s.connection = InternetConnectionController::StatusChanged().Subscribe([](bool hasConnection) {
        if (!hasConnection) ShowNoInternetOverlay();
    });
    // A game started without a connection says so once it is ready to play.
    ZephyrGM::ZepGmControllerBase::DoAfterInitialized([] {
        // Reset holds no handle to this deferred call, so the flag tells whether the controller is
        // still in use.
        if (S().initialized) OpenNoInternetIfStillOffline();
    });
}

void CommonUiController::OnUpdateRequired() {
    if (auto* popups = Nav::Popup())
        popups->Register(CommonContentTypes::UpdateRequiredPopup, ZephyrNavigation::NavigationType::Stack);
}

void CommonUiController::OnIDFACustomUiAuthorizationInitiated(bool openedAtStart, bool isInitial) {
    // The flags must be stored first, because the overlay may open inside the call below.
    S().openedAtStart = openedAtStart;
    S().isInitial = isInitial;
    AfterOverlayCloses(S().idfaWaitsOn, S().idfaWait, &OpenIDFAOverlay);
}

void CommonUiController::ShowNoInternetOverlay() {
    OverlayManager* overlays = Nav::Overlay();
    // Waiting while this same overlay is up would reopen it as soon as the player closed it.
    if (!overlays || overlays->CompareActiveContentType(CommonContentTypes::NoInternetOverlay)) return;
    AfterOverlayCloses(S().noInternetWaitsOn, S().noInternetWait, [] {
        if (InternetConnectionController::HasConnection()) return;
        if (OverlayManager* m = Nav::Overlay()) m->Open(CommonContentTypes::NoInternetOverlay);
    });
}

bool CommonUiController::OpenedAtStart() { return S().openedAtStart; }
bool CommonUiController::IsInitial() { return S().isInitial; }

void CommonUiController::Reset() {
    State& s = S();
    ZephyrGM::ZepGmControllerBase::UpdateRequired().Unsubscribe(s.updateRequired);
    ZephyrGM::ZepGmIDFAController::IDFACustomUiAuthorizationInitiated().Unsubscribe(s.customUi);
    InternetConnectionController::StatusChanged().Unsubscribe(s.connection);
    if (OverlayManager* m = s.idfaWaitsOn.Get()) m->Closed.Unsubscribe(s.idfaWait);
    if (OverlayManager* m = s.noInternetWaitsOn.Get()) m->Closed.Unsubscribe(s.noInternetWait);
    // Comes last, since the lines above read their ids from this struct.
    s = State{};
}

namespace {
const Platform::ProcessReset kCommonUiControllerReset{"CommonUiController", Platform::ResetStage::Game,
                                                      &CommonUiController::Reset};
}  // namespace

}  // namespace ZephyrUI
