/*
 * Keeps a waiting list of popup requests and shows them one at a time. Register() and Restore()
 * add an entry and start the OpenFromQueue() routine; ShouldOpen() decides whether the front entry
 * may show on the current panel, TakeFront() takes it off the list and OpenEntry() hands it to its
 * view. ContentClosed() starts the routine again a fixed step after each close, which drains the
 * list. An AsyncPopupView first loads its content, optionally behind a loading overlay, and
 * becomes visible only after both are done. Open() goes past the list.
 */
#include "navigation/Popups.h"

#include <algorithm>

#include "foundation/coroutine/CoroutineController.h"
#include "navigation/Overlays.h"
#include "navigation/Panels.h"
#include "platform/core/Console.h"
#include "platform/core/Format.h"
#include "platform/core/Template.h"
#include "platform/core/Time.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"

namespace ZephyrNavigation {

using Platform::Ref;
using Platform::Routine;
using Platform::Vec3;
using ZephyrCoroutine::CoroutineController;
namespace Tweens = Platform::Tweens;

const ZephyrLog::ZepLog PopupManager::Log{"PopupManager", ZephyrLog::DebugLevels::Info};
const ZephyrLog::ZepLog AsyncPopupView::Log{"AsyncPopupView", ZephyrLog::DebugLevels::Info};

namespace {
const char* NavigationName(NavigationType type) { return type == NavigationType::Stack ? "Stack" : "Queue"; }
}  // namespace

// --- Requests -------------------------------------------------------------------------------

PopupParams::PopupParams(std::string contentType, ZephyrNavigation::NavigationType navigationType,
                         bool forceShow, bool /*showBackgroundImage*/)
    : ContentParams(std::move(contentType)), NavigationType(navigationType), ForceShow(forceShow) {}

std::string PopupParams::ToString() const {
    return Platform::Format("PopupParams {0} ({1}{2})", ContentType, NavigationName(NavigationType),
                            ForceShow ? ", force show" : "");
}

bool PopupParams::Equals(const PopupParams& other) const {
    if (this == &other) return true;
    // Navigation type, force flag and callbacks do not count. Two plain requests for the same
    // content type are equal even if one is Stack and the other Queue, while a PopupParams and an
    // AsyncPopupParams for that type are not.
    return typeid(*this) == typeid(other) && ContentType == other.ContentType;
}

AsyncPopupParams::AsyncPopupParams(std::string contentType, int waitTimeInSeconds, bool showLoadingOverlay,
                                   std::string loadingOverlayContentType,
                                   ZephyrNavigation::NavigationType navigationType,
                                   std::function<void()> /*customOpeningAnimation*/, bool forceShow)
    : PopupParams(std::move(contentType), navigationType, forceShow),
      WaitTimeInSeconds(waitTimeInSeconds),
      ShowLoadingOverlay(showLoadingOverlay) {
    // An empty name keeps the member's default instead of overwriting it.
    if (!loadingOverlayContentType.empty()) LoadingOverlayContentType = std::move(loadingOverlayContentType);
}

// Takes over the content type, navigation type and force flag only. Callbacks and sorting order
// are left to the caller, as AsyncPopupView::OpenPopup() does when it wraps a plain request.
AsyncPopupParams::AsyncPopupParams(const PopupParams& popupParams, int waitTimeInSeconds)
    : PopupParams(popupParams.ContentType, popupParams.NavigationType, popupParams.ForceShow),
      WaitTimeInSeconds(waitTimeInSeconds) {}

std::string AsyncPopupParams::ToString() const {
    return Platform::Format("AsyncPopupParams {0} ({1}{2}, wait {3} s{4})", ContentType,
                            NavigationName(NavigationType), ForceShow ? ", force show" : "",
                            WaitTimeInSeconds,
                            ShowLoadingOverlay ? ", behind " + LoadingOverlayContentType : std::string());
}

bool ListContainer::Contains(const std::string& contentType) const {
    return std::find(List.begin(), List.end(), contentType) != List.end();
}

// --- PopupView ------------------------------------------------------------------------------

void PopupView::Fields(Platform::FieldVisitor& f) {
    ContentBase::Fields(f);
    f.Field("CloseButton", CloseButton);
    f.Field("_closeButtonElements", CloseButtonElements);
}

void PopupView::OnDestroy() {
    _scaleTween.Kill();
    if (Platform::Button* button = CloseButton.Get()) button->OnClick().Unsubscribe(_closeClick);
}

bool PopupView::OpenPopup(std::shared_ptr<PopupParams> params) {
    Open(std::move(params));
    SetCloseButtonVisibility(false);
    OpeningAnimation();
    return true;
}

bool PopupView::RestorePopup(const std::any& restoreArgs) {
    Restore(restoreArgs);
    SetCloseButtonVisibility(false);
    OpeningAnimation();
    return true;
}

// The base version ignores the arguments and activates the content without a new request.
void PopupView::Restore(const std::any&) { InternalActivateContent(); }

void PopupView::Open(std::shared_ptr<PopupParams> params) {
    // A canvas on the popup takes the drawing order the manager handed out.
    if (params)
        if (auto* canvas = GetComponent<Platform::Canvas>()) {
            canvas->SetOverrideSorting(true);
            canvas->SetSortingOrder(params->SortingOrder);
        }
    ContentBase::Open(std::move(params));
}

void PopupView::OpeningAnimation() {
    _scaleTween.Kill();
    const Ref<PopupView> self(this);
    // No start scale is set, so the tween runs from the size the popup has now. After a finished
    // closing animation that is ClosedScale; a popup reopened halfway through closing grows on
    // from where it stopped.
    _scaleTween = Tweens::Scale(GetTransform(), Vec3(1.0f), OpeningTime)
                      .SetEase(Platform::Ease::OutBack)
                      .SetIgnoreTimeScale()
                      .OnComplete([self] {
                          if (PopupView* view = self.Get()) {
                              view->OnOpened();
                              // OnOpened() may run code that destroys the popup, hence the second
                              // look at the Ref before the button is shown.
                              if (PopupView* still = self.Get()) still->SetCloseButtonVisibility(true);
                          }
                      });
}

void PopupView::Close() {
    SetCloseButtonVisibility(false);
    ClosingAnimation();
}

void PopupView::ClosePopup() { Close(); }

void PopupView::ClosingAnimation() {
    // Killing the opening tween also drops its completion, so a popup closed while still growing
    // never reports opened or gets its close button back.
    _scaleTween.Kill();
    const Ref<PopupView> self(this);
    _scaleTween = Tweens::Scale(GetTransform(), Vec3(ClosedScale), ClosingTime)
                      .SetEase(Platform::Ease::InBack)
                      .SetIgnoreTimeScale()
                      .OnComplete([self] {
                          if (PopupView* view = self.Get()) {
                              // The qualified call is needed: the virtual Close() would start this
                              // closing animation again. OnClosed() follows only after the content
                              // is closed, so listeners do not find the popup still open.
                              view->ContentBase::Close();
                              view->OnClosed();
                          }
                      });
}

void PopupView::ClosePopupNow() {
    // A closing animation may already be running. Without the kill its completion would close the
    // popup and report OnClosed() a second time. Here the report comes before the method returns.
    _scaleTween.Kill();
    SetCloseButtonVisibility(false);
    ContentBase::Close();
    OnClosed();
}

void PopupView::CloseButtonClicked() {
    Platform::Button* button = CloseButton.Get();
    if (!button || !button->GetGameObject().ActiveSelf()) return;
    // Goes through the manager rather than closing directly, so that the manager raises Closing
    // first.
    if (PopupManager* popups = Nav::Popup()) popups->Close();
}

void PopupView::SetCloseButtonVisibility(bool show) {
    Platform::Button* button = CloseButton.Get();
    // Without a close button the elements that go with it are left as they are, neither shown nor
    // hidden.
    if (!button) return;
    for (const Ref<Platform::GameObject>& element : CloseButtonElements)
        if (Platform::GameObject* o = element.Get()) o->SetActive(show);
    button->GetGameObject().SetActive(show);
    button->OnClick().Unsubscribe(_closeClick);
    _closeClick = 0;
    if (show) {
        const Ref<PopupView> self(this);
        _closeClick = button->OnClick().Subscribe([self] {
            if (PopupView* view = self.Get()) view->CloseButtonClicked();
        });
    }
}

// --- AsyncPopupView -------------------------------------------------------------------------

bool AsyncPopupView::CheckRequiredConditions(const AsyncPopupParams*) { return true; }

Routine AsyncPopupView::InitializeContent() { co_yield nullptr; }

std::string AsyncPopupView::RoutineKey(const char* what) const {
    // The content type keeps different async popups apart in the coroutine controller: for a type
    // "ShopPopup" the content routine runs under "AsyncPopupView.Content.ShopPopup". Two views of
    // the same type would share their keys.
    return Platform::Format("AsyncPopupView.{0}.{1}", what, ContentType);
}

// Starts the loading and returns; the popup itself is shown later, in OnOverlayClosed(). True
// means that loading has begun, false that the required conditions were not met.
bool AsyncPopupView::OpenPopup(std::shared_ptr<ZephyrNavigation::PopupParams> params) {
    _contentInitialized = false;
    _popupOpened = false;
    auto async = std::dynamic_pointer_cast<AsyncPopupParams>(params);
    // Remembers whether the caller sent an async request. For a wrapped plain one
    // CheckRequiredConditions() gets null, so an override can tell that there is no async data to
    // check.
    const bool wasAsync = async != nullptr;
    if (!async) {
        // A plain request gets no time limit. The converting constructor leaves out the callbacks
        // and the sorting order, so these are copied below; without them the caller would not be
        // called back and the canvas would miss its drawing order.
        async = params ? std::make_shared<AsyncPopupParams>(*params, AsyncPopupParams::NoTimeLimit)
                       : std::make_shared<AsyncPopupParams>(ContentType);
        if (params) {
            async->OpenCallback = params->OpenCallback;
            async->CloseCallback = params->CloseCallback;
            async->SortingOrder = params->SortingOrder;
        }
    }
    _popupParams = async;
    Initialize(async);
    if (!CheckRequiredConditions(wasAsync ? async.get() : nullptr)) {
        // Close() ends in OnClosed() once its animation is through, so a refused popup still
        // reports closed.
        Close();
        return false;
    }
    if (async->ShowLoadingOverlay)
        if (OverlayManager* overlays = Nav::Overlay())
            overlays->Open(
                std::make_shared<OverlayParams>(async->LoadingOverlayContentType, true, false, false));
    // The deadline is an absolute UTC time: a wait of 10 s gives now plus 10 times TicksPerSecond,
    // and no limit gives MaxValue, which the timer does not reach. The seconds are widened to 64
    // bits before the multiplication.
    _toBeClosedAt = async->WaitTimeInSeconds == AsyncPopupParams::NoTimeLimit
                        ? Platform::DateTime::MaxValue()
                        : Platform::Time::UtcNow().AddTicks(static_cast<int64_t>(async->WaitTimeInSeconds) *
                                                            Platform::DateTime::TicksPerSecond);
    const Ref<AsyncPopupView> self(this);
    _timerKey = RoutineKey("WaitTimer");
    _contentKey = RoutineKey("Content");
    CoroutineController::StartCoroutine(WaitTimer(self), _timerKey);
    // The completion also runs when the routine is stopped, as ClosePopup() does during loading.
    // The flag keeps such a popup from being shown after all.
    CoroutineController::StartCoroutine(LoadContent(self), _contentKey, false, [self](bool stopped) {
        if (AsyncPopupView* view = self.Get(); view && !stopped) view->OnContentLoaded();
    });
    return true;
}

Routine AsyncPopupView::WaitTimer(Ref<AsyncPopupView> self) {
    while (true) {
        // Polls ten times a second in real time, so a popup can stay about 0.1 s past its
        // deadline. The view is fetched from the Ref again after each wait, since it may have been
        // destroyed meanwhile.
        Platform::WaitForSecondsRealtime tick{0.1f};
        co_yield tick;
        AsyncPopupView* view = self.Get();
        if (!view) co_return;
        if (Platform::Time::UtcNow().Ticks() > view->_toBeClosedAt.Ticks()) {
            Log.Info("Waiting timer has finished. Closing popup!");
            // ClosePopup() also calls StopRoutines(), which covers the key of this very timer, so
            // nothing but the return follows.
            view->ClosePopup();
            co_return;
        }
    }
}

Routine AsyncPopupView::LoadContent(Ref<AsyncPopupView> self) {
    AsyncPopupView* view = self.Get();
    if (!view) co_return;
    // The content runs nested: this routine ends when it does.
    Platform::WaitInstruction content = std::make_unique<Routine>(view->InitializeContent());
    co_yield content;
}

void AsyncPopupView::OnContentLoaded() {
    // The time limit covers loading only. The timer is stopped first, so it cannot close the popup
    // while the overlay is still going away.
    if (CoroutineController::IsCoroutineRunning(_timerKey)) CoroutineController::StopCoroutine(_timerKey);
    _contentInitialized = true;
    OverlayManager* overlays = Nav::Overlay();
    if (!_popupParams || !_popupParams->ShowLoadingOverlay || !overlays || !overlays->ActiveView()) {
        // There is no overlay to wait for, so its closing is acted out here. Passing the popup's
        // own overlay name gets past the name test in OnOverlayClosed().
        OnOverlayClosed(_popupParams ? _popupParams->LoadingOverlayContentType : std::string());
        return;
    }
    StopListeningToOverlays();
    const Ref<AsyncPopupView> self(this);
    // Subscribed before the overlay is told to close: the loading overlay is opened without
    // animation, so it can report closed inside the Close() call, and a later subscription would
    // miss that.
    _overlayClosed = overlays->Closed.Subscribe([self](const std::string& contentType) {
        if (AsyncPopupView* view = self.Get()) view->OnOverlayClosed(contentType);
    });
    overlays->Close();
}

void AsyncPopupView::OnOverlayClosed(const std::string& contentType) {
    // Another overlay closed; the subscription stays in place and goes on waiting for the right
    // one.
    if (_popupParams && contentType != _popupParams->LoadingOverlayContentType) return;
    StopListeningToOverlays();
    // ClosePopup() clears this flag, so a popup closed while its overlay was still going away is
    // not shown by the late event.
    if (!_contentInitialized) return;
    // From here the steps match those of PopupView::OpenPopup(), only delayed until the content is
    // ready. The request was already given to the view in OpenPopup().
    PopupView::Open(std::shared_ptr<ZephyrNavigation::PopupParams>(_popupParams));
    SetCloseButtonVisibility(false);
    OpeningAnimation();
}

void AsyncPopupView::StopListeningToOverlays() {
    if (_overlayClosed == 0) return;
    if (OverlayManager* overlays = Nav::Overlay()) overlays->Closed.Unsubscribe(_overlayClosed);
    _overlayClosed = 0;
}

void AsyncPopupView::StopRoutines() {
    // The keys are empty until OpenPopup() has got past its condition check, so a popup closed
    // earlier has nothing to stop.
    for (const std::string& key : {_timerKey, _contentKey})
        if (!key.empty() && CoroutineController::IsCoroutineRunning(key))
            CoroutineController::StopCoroutine(key);
}

void AsyncPopupView::ClosePopup() {
    // The popup is still loading. Stopping the content routine makes its completion arrive as
    // stopped, so OnContentLoaded() does not run for a popup that is being closed.
    if (!_contentInitialized) {
        StopRoutines();
        StopListeningToOverlays();
        // Only the loading overlay this popup opened; another overlay on screen is not ours.
        OverlayManager* overlays = Nav::Overlay();
        if (overlays && _popupParams && _popupParams->ShowLoadingOverlay &&
            overlays->CompareActiveContentType(_popupParams->LoadingOverlayContentType))
            overlays->Close();
    }
    Close();
    _contentInitialized = false;
}

void AsyncPopupView::OnOpened() {
    PopupView::OnOpened();
    _popupOpened = true;
}

void AsyncPopupView::CloseButtonClicked() {
    // Clicks count only once the opening animation has finished; a request passed on by
    // PopupManager::CloseButtonClicked() during loading is dropped here.
    if (_popupOpened) PopupView::CloseButtonClicked();
}

// --- PopupManager ---------------------------------------------------------------------------

void PopupManager::Fields(Platform::FieldVisitor& f) {
    ContentManagerBase::Fields(f);
    f.Field("PopupsWithTransparentBackground", PopupsWithTransparentBackground);
    f.Field("_panelBlackList", _panelBlackList);
    f.Field("_noDuplicateList", _noDuplicateList);
    f.Field("ShouldOpenPopup", ShouldOpenPopup);
}

void PopupManager::Start() {
    ContentManagerBase::Start();
    // Read once at the start, so a later change of the parent canvas's order is not picked up
    // here. Without such a canvas the member keeps its initial value.
    if (auto* canvas = GetGameObject().GetComponentInParent<Platform::Canvas>())
        _parentOrder = canvas->SortingOrder();
}

void PopupManager::OnDestroy() {
    // Releases both things that could still call into this manager: the subscriptions on panels
    // and the waiting routine.
    StopWaitingForPanels();
    if (CoroutineController::IsCoroutineRunning(WaitingRoutineKey))
        CoroutineController::StopCoroutine(WaitingRoutineKey);
}

PopupView* PopupManager::ActivePopupView() const { return dynamic_cast<PopupView*>(ActiveView()); }

PopupManager::Entry PopupManager::CreateOpenInfo(std::shared_ptr<ZephyrNavigation::PopupParams> params) {
    auto entry = std::make_shared<ViewInfo>();
    entry->Params = std::move(params);
    return entry;
}

PopupManager::Entry PopupManager::CreateRestoreInfo(const std::string& contentType, std::any restoreArgs) {
    auto entry = std::make_shared<ViewInfo>();
    entry->Restore = true;
    entry->RestoreArgs = std::move(restoreArgs);
    // A restore reuses the request that the view kept from its last showing. If there is none,
    // Params stays null, which Restore() takes as never opened. GetPopupView() throws for an
    // unknown name, so Restore() looks into the registry before calling this.
    if (PopupView* view = GetPopupView(contentType))
        entry->Params = std::dynamic_pointer_cast<ZephyrNavigation::PopupParams>(view->Params());
    return entry;
}

bool PopupManager::ExistsInQueue(const std::string& contentType) const {
    for (const Entry& entry : _waitList)
        if (entry && entry->Params && entry->Params->ContentType == contentType) return true;
    return false;
}

bool PopupManager::IsBlacklisted(const ZephyrNavigation::PopupParams* params) const {
    if (!params) return false;
    PanelManager* panels = Nav::Panel();
    const ContentBase* panel = panels ? panels->ActiveView() : nullptr;
    if (!panel) return false;
    ListContainer list;
    // The list belongs to the panel now shown, so the answer changes with the panel: a popup
    // listed for panel A is barred there and free again on panel B. With no panel shown, or no
    // list for it, nothing is barred.
    if (!_panelBlackList.TryGetValue(panel->ContentType, list)) return false;
    return list.Contains(params->ContentType);
}

void PopupManager::Register(const std::string& contentType, NavigationType navigationType) {
    Register(std::make_shared<ZephyrNavigation::PopupParams>(contentType, navigationType));
}

void PopupManager::Register(std::shared_ptr<ZephyrNavigation::PopupParams> params) {
    if (!params) {
        ContentManagerBase::Log.Error("Content Params could NOT be found!");
        return;
    }
    Log.Debug("REGISTER POPUP: " + params->ToString());
    Entry entry = CreateOpenInfo(params);
    // Only types on the no-duplicate list are tested, against both the shown popup and the waiting
    // ones. Other types may wait several times. The test comes before IncomingPopupScreen, so a
    // discarded request is not announced.
    if (_noDuplicateList.Contains(params->ContentType) &&
        (CompareActiveContentType(params->ContentType) || ExistsInQueue(params->ContentType))) {
        Log.Error("Same content with type " + params->ContentType + " exists in queue. Discarding...");
        return;
    }
    IncomingPopupScreen.Raise();
    // A request that cannot open now is treated as a stack entry, whatever the caller asked for.
    // The entry shares this params object, so the change shows there and in the caller's request
    // too. ShouldOpen() looks at the list as it was before this entry.
    if (IsBlacklisted(params.get()) || !ShouldOpen(false)) params->NavigationType = NavigationType::Stack;
    if (params->NavigationType == NavigationType::Stack)
        _waitList.Push(std::move(entry));
    else
        _waitList.Enqueue(std::move(entry));
    StartWaiting(false);
}

bool PopupManager::Restore(const std::string& contentType, std::any restoreArgs) {
    Ref<ContentBase> registered;
    if (!Definitions().TryGetValue(contentType, registered)) {
        ContentManagerBase::Log.Error("Content Definition could NOT be found!");
        return false;
    }
    Entry entry = CreateRestoreInfo(contentType, std::move(restoreArgs));
    if (!entry->Params) {
        Log.Error("ATTEMPTED TO RESTORE A POPUP NEVER OPENED BEFORE! THIS IS NOT ALLOWED!");
        return false;
    }
    Log.Debug("REGISTER POPUP FOR RESTORE: " + entry->Params->ToString());
    IncomingPopupScreen.Raise();
    _waitList.Push(std::move(entry));
    StartWaiting(false);
    return true;
}

// With false this is a plain question. With true, a list held up by the panel's blacklist also
// subscribes to the next panel opening and stops the waiting routine, so only OpenFromQueue()
// passes true.
bool PopupManager::ShouldOpen(bool shouldRegisterForPanelOpen) {
    const Entry front = _waitList.PeekStack();
    // Force show gets past the blacklist but not past the ShouldOpenPopup switch.
    if (ShouldOpenPopup && front && front->Params && front->Params->ForceShow) return true;
    const auto* active = dynamic_cast<const ZephyrNavigation::PopupParams*>(ActiveParams().get());
    // True when the popup on screen is itself barred by the panel now shown; then nothing further
    // opens, unless the front entry is forced.
    const bool blocked = ActiveView() && IsBlacklisted(active);
    if (!blocked) {
        // An empty list may pass as well: TakeFront() has to run to raise AllPopupsClosed.
        if (!front) return ShouldOpenPopup;
        const bool frontBlacklisted = IsBlacklisted(front->Params.get());
        // A front entry that is not barred depends on the switch alone. A barred one gives false
        // for a plain question; with registration asked for, the condition is !(true && true), so
        // the code goes on to the subscription below.
        if (!(shouldRegisterForPanelOpen && frontBlacklisted)) return ShouldOpenPopup && !frontBlacklisted;
    } else if (!shouldRegisterForPanelOpen) {
        return false;
    }
    WaitForPanelOpening();
    if (CoroutineController::IsCoroutineRunning(WaitingRoutineKey))
        CoroutineController::StopCoroutine(WaitingRoutineKey);
    return false;
}

void PopupManager::WaitForPanelOpening() {
    StopWaitingForPanels();
    PanelManager* panels = Nav::Panel();
    if (!panels) return;
    _panelsWatched = panels;
    const Ref<PopupManager> self(this);
    _panelOpening = panels->Opening.Subscribe([self](const std::string&) {
        PopupManager* manager = self.Get();
        if (!manager) return;
        // The subscription serves once: it is dropped before the routine starts again, and
        // ShouldOpen() subscribes anew if the next panel bars the front entry too.
        manager->StopWaitingForPanels();
        manager->StartWaiting(false);
    });
}

void PopupManager::StopWaitingForPanels() {
    // Unsubscribes from the manager the id came from, not from Nav::Panel(), which may return
    // another one by now. This ends both kinds of wait, for a panel opening and for panel
    // animations, and does nothing for a wait that is not active.
    if (PanelManager* panels = _panelsWatched.Get()) panels->Opening.Unsubscribe(_panelOpening);
    _panelsWatched.Reset();
    _panelOpening = 0;
    if (auto* handler = dynamic_cast<IPanelAnimationsHandler*>(_animatedPanel.Get()))
        handler->AllAnimationsFinished.Unsubscribe(_animationsFinished);
    _animatedPanel.Reset();
    _animationsFinished = 0;
}

void PopupManager::StartWaiting(bool skipPanelAnimations) {
    // The fixed key is what ShouldOpen() and OnDestroy() use to find and stop this routine.
    CoroutineController::StartCoroutine(OpenFromQueue(Ref<PopupManager>(this), skipPanelAnimations),
                                        std::string(WaitingRoutineKey), true);
}

Routine PopupManager::OpenFromQueue(Ref<PopupManager> self, bool skipPanelAnimations) {
    while (true) {
        PopupManager* manager = self.Get();
        if (!manager) co_return;
        // A blocked list registers for the next panel opening and stops this routine here:
        // it is not resumed after the wait below.
        const bool canOpen = manager->ShouldOpen(true);
        Platform::WaitForEndOfFrame endOfFrame;
        co_yield endOfFrame;
        // A false that comes from the ShouldOpenPopup switch leaves the routine alive, so it asks
        // again after each frame and goes on by itself once the switch is turned on.
        if (canOpen) break;
    }
    // The manager may have been destroyed during the wait, so it is fetched from the Ref again
    // instead of using the pointer from the loop.
    if (PopupManager* manager = self.Get()) manager->TakeFront(skipPanelAnimations);
}

void PopupManager::TakeFront(bool skipPanelAnimations) {
    if (ActiveView()) return;  // the next close restarts the routine
    if (!skipPanelAnimations) {
        PanelManager* panels = Nav::Panel();
        PanelView* panel = panels ? panels->ActivePanelView() : nullptr;
        if (auto* handler = dynamic_cast<IPanelAnimationsHandler*>(panel);
            handler && !handler->IsAnimationsFinished()) {
            StopWaitingForPanels();
            _animatedPanel = panel;
            const Ref<PopupManager> self(this);
            // The entry stays on the list while the panel's animations play. The restart passes
            // true, so it does not depend on IsAnimationsFinished() having changed by the time the
            // event is raised.
            _animationsFinished = handler->AllAnimationsFinished.Subscribe([self](bool) {
                PopupManager* manager = self.Get();
                if (!manager) return;
                manager->StopWaitingForPanels();
                manager->StartWaiting(true);
            });
            return;
        }
    }
    if (_waitList.Count() == 0) {
        AllPopupsClosed.Raise();
        return;
    }
    // Taken off the list before it is opened, because opening runs view code that may register
    // further popups. The local pointer keeps the entry alive meanwhile.
    const Entry entry = _waitList.Pop();
    OpenEntry(*entry);
}

ContentBase* PopupManager::OpenEntry(const ViewInfo& entry) {
    ContentBase* content = Initialize(entry.Params);
    // An unknown content type ends here. Its entry has already left the list and is not tried
    // again.
    if (!content) return nullptr;
    auto* popup = dynamic_cast<PopupView*>(content);
    if (!popup) {
        Log.Error(content->ContentType + " is registered as a popup but is not a PopupView");
        // Initialize() has already made this view the active one. Left in place, it would make
        // TakeFront() return early each time and hold up the whole list.
        ClearActive();
        return nullptr;
    }
    // Set before the view opens, because PopupView::Open() copies it to the canvas. Params cannot
    // be null here: Initialize() returns null for a null request.
    entry.Params->SortingOrder = CurrentOrder();
    const bool opened =
        entry.Restore ? popup->RestorePopup(entry.RestoreArgs) : popup->OpenPopup(entry.Params);
    return opened ? popup : nullptr;
}

ContentBase* PopupManager::Open(const std::string& contentType, NavigationType navigationType) {
    ViewInfo entry;
    entry.Params = std::make_shared<ZephyrNavigation::PopupParams>(contentType, navigationType);
    // Opens at once: the waiting list, the panel's blacklist, the duplicate test and the
    // ShouldOpenPopup switch are not consulted.
    return OpenEntry(entry);
}

void PopupManager::Close() {
    Log.Debug("Closing...");
    ContentManagerBase::Close();
    // Looked up after Closing was raised, since a listener may have changed the active view.
    if (PopupView* popup = ActivePopupView()) {
        Log.Warning("Closing active view...", "Close");
        popup->ClosePopup();
    }
}

void PopupManager::CloseNow() {
    Log.Debug("Closing Now!");
    ContentManagerBase::Close();
    if (PopupView* popup = ActivePopupView()) {
        Log.Warning("Closing active view Now!", "CloseNow");
        // The popup reports closed within this call, but the next one still waits for the fixed
        // step in ContentClosed().
        popup->ClosePopupNow();
    }
}

void PopupManager::Close(const std::string& contentType) {
    // The warning is meant for a different popup being on screen. With nothing active the call
    // goes on to Close(), which then has no view to close.
    if (!ActiveView() || CompareActiveContentType(contentType))
        Close();
    else
        Log.Warning("Popup is NOT active: " + contentType);
}

void PopupManager::CloseNow(const std::string& contentType) {
    if (!ActiveView() || CompareActiveContentType(contentType))
        CloseNow();
    else
        Log.Warning("Popup is NOT active: " + contentType);
}

void PopupManager::CloseButtonClicked() {
    PopupView* popup = ActivePopupView();
    if (!popup) {
        Log.Error("ActivePopupView is NULL!");
        return;
    }
    popup->CloseButtonClicked();
}

PopupView* PopupManager::GetPopupView(const std::string& contentType) {
    return dynamic_cast<PopupView*>(Definitions().At(contentType).Get());
}

void PopupManager::ContentClosed(bool isSuccess) {
    ContentManagerBase::ContentClosed(isSuccess);
    const Ref<PopupManager> self(this);
    // Runs after every close, even with an empty list; TakeFront() then finds nothing waiting and
    // raises AllPopupsClosed. The Ref covers a manager destroyed before the step comes.
    CoroutineController::DoAfterFixedStep([self] {
        if (PopupManager* manager = self.Get()) manager->StartWaiting(false);
    });
}

}  // namespace ZephyrNavigation
