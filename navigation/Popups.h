#pragma once
// Popups: dialogs above the active panel, one at a time, opened from a wait list.
//
// Sections: PopupParams · AsyncPopupParams · ListContainer · PopupView · AsyncPopupView ·
// PopupManager
//
//     Nav::Popup()->Register("UpdateRequiredPopup", NavigationType::Stack);
//
// Rules of the wait list:
//  - Requests never open a popup directly: Register() adds an entry and (re)starts the one
//    waiting routine, which opens the front entry once nothing blocks it (asked once per
//    frame, at the end of the frame).
//  - Stack entries join at the front (newest first); queue entries at the back (oldest
//    first, after every stacked entry). A request registered while popups cannot open, or
//    while the active panel blacklists it, joins as a stack entry.
//  - A popup blacklisted for the active panel waits until another panel starts opening;
//    a front entry with ForceShow opens regardless of the blacklist (not while
//    ShouldOpenPopup is off).
//  - Every close restarts the waiting routine one fixed step later, so the next entry opens
//    without a caller. The routine ends when a popup opens, when the list runs empty
//    (AllPopupsClosed), or when it waits for a panel to open or for a panel's animations.
//  - An asynchronous popup is active from its opening request on, but stays hidden behind
//    the loading overlay until its content is ready; past its time limit it closes without
//    ever being shown.

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/SerializableDictionary.h"
#include "navigation/ContentManagerBase.h"
#include "navigation/Nav.h"
#include "platform/core/DateTime.h"
#include "platform/core/Routine.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Button;
}

namespace ZephyrNavigation {

class PanelManager;

// ---------------------------------------------------------------------------------------
/// A request to open a popup. Two requests are equal when they are the same object or have
/// the same run-time class and content type.
class PopupParams : public ContentParams {
public:
    PopupParams() = default;
    /// `showBackgroundImage` is accepted for callers that pass it; it is not stored.
    explicit PopupParams(
        std::string contentType,
        ZephyrNavigation::NavigationType navigationType = ZephyrNavigation::NavigationType::Queue,
        bool forceShow = false, bool showBackgroundImage = true);

    ZephyrNavigation::NavigationType NavigationType = ZephyrNavigation::NavigationType::Queue;
    /// At the front of the wait list, opens regardless of the blacklist.
    bool ForceShow = false;
    /// Drawing order given to the popup when it opens (applied to a canvas on the view).
    int SortingOrder = 0;

    /// The text form written in the manager's log lines.
    virtual std::string ToString() const;
    bool Equals(const PopupParams& other) const;
    friend bool operator==(const PopupParams& a, const PopupParams& b) { return a.Equals(b); }
    size_t Hash() const { return std::hash<std::string>{}(ContentType); }
};

/// A request for an asynchronous popup: its content loads behind a loading overlay, within
/// an optional time limit.
class AsyncPopupParams : public PopupParams {
public:
    static constexpr int NoTimeLimit = -1;

    /// An empty `loadingOverlayContentType` means "LoadingOverlay". The custom opening
    /// animation is accepted and not stored.
    explicit AsyncPopupParams(
        std::string contentType, int waitTimeInSeconds = NoTimeLimit, bool showLoadingOverlay = true,
        std::string loadingOverlayContentType = {},
        ZephyrNavigation::NavigationType navigationType = ZephyrNavigation::NavigationType::Queue,
        std::function<void()> customOpeningAnimation = {}, bool forceShow = false);
    /// Copies content type, ForceShow and NavigationType; shows the "LoadingOverlay".
    AsyncPopupParams(const PopupParams& popupParams, int waitTimeInSeconds);

    std::string ToString() const override;

    /// Seconds the content may take to load; NoTimeLimit (-1) for none.
    int WaitTimeInSeconds = NoTimeLimit;
    bool ShowLoadingOverlay = true;
    std::string LoadingOverlayContentType = "LoadingOverlay";
};

/// A list of content types (a value of the manager's editor-set maps).
struct ListContainer {
    ListContainer() = default;
    explicit ListContainer(std::vector<std::string> list) : List(std::move(list)) {}
    std::vector<std::string> List;
    bool Contains(const std::string& contentType) const;
    void Fields(Platform::FieldVisitor& f) { f.Field("List", List); }
    friend bool operator==(const ListContainer&, const ListContainer&) = default;
};

/// Panel content type → the popup content types not allowed over that panel.
using PanelBlackListDictionary = ZephyrUtils::SerializableDictionary<std::string, ListContainer>;

// ---------------------------------------------------------------------------------------
/// Base of every popup: scales in from its current scale (0.3 after a close) and out to 0.3;
/// its optional close button is shown only while it is fully open.
class PopupView : public ContentBase {
public:
    static constexpr float OpeningTime = 0.3f;
    static constexpr float ClosingTime = 0.2f;
    static constexpr float ClosedScale = 0.3f;

    /// Optional; the back button closes only popups that have one.
    Platform::Ref<Platform::Button> CloseButton;
    /// Shown and hidden together with the close button.
    std::vector<Platform::Ref<Platform::GameObject>> CloseButtonElements;

    using ContentBase::Open;
    /// Activates the view and plays the opening animation; false refuses the request.
    virtual bool OpenPopup(std::shared_ptr<PopupParams> params);
    /// Shows the view again with the request it was last opened with.
    virtual bool RestorePopup(const std::any& restoreArgs);
    /// What restoring does before the animation: by default it only activates the view.
    virtual void Restore(const std::any& restoreArgs);
    /// Initializes the view with the request and activates it.
    virtual void Open(std::shared_ptr<PopupParams> params);
    /// Plays the closing animation, then deactivates and reports closed.
    void Close() override;
    virtual void ClosePopup();
    /// Deactivates and reports closed at once, without animation.
    virtual void ClosePopupNow();
    /// Closes through the manager when the close button is shown.
    virtual void CloseButtonClicked();
    virtual void OpeningAnimation();
    virtual void ClosingAnimation();
    /// Drops the close callback of the current showing.
    void CleanCloseCallback() { CloseCallback = nullptr; }

    void Fields(Platform::FieldVisitor& f) override;
    void OnDestroy() override;

protected:
    PopupView() = default;
    void SetCloseButtonVisibility(bool show);

private:
    Platform::TweenHandle _scaleTween;
    Platform::SubscriptionId _closeClick = 0;
};

// ---------------------------------------------------------------------------------------
/// A popup whose content loads first (InitializeContent), behind a loading overlay. Concrete
/// popups override CheckRequiredConditions and InitializeContent.
class AsyncPopupView : public PopupView {
public:
    bool OpenPopup(std::shared_ptr<PopupParams> params) override;
    /// Before the content is ready: stops loading and closes the loading overlay too.
    void ClosePopup() override;
    void OnOpened() override;
    /// Only once the popup has opened.
    void CloseButtonClicked() override;

    /// Whether the popup may open for this request (null when it was not asynchronous).
    virtual bool CheckRequiredConditions(const AsyncPopupParams* params);
    /// Loads the content; by default waits one frame.
    virtual Platform::Routine InitializeContent();

    bool IsContentInitialized() const { return _contentInitialized; }
    bool IsPopupOpened() const { return _popupOpened; }

    static const ZephyrLog::ZepLog Log;

protected:
    /// The request in use.
    const std::shared_ptr<AsyncPopupParams>& AsyncParams() const { return _popupParams; }

private:
    static Platform::Routine WaitTimer(Platform::Ref<AsyncPopupView> self);
    static Platform::Routine LoadContent(Platform::Ref<AsyncPopupView> self);
    void OnContentLoaded();
    void OnOverlayClosed(const std::string& contentType);
    void StopRoutines();
    void StopListeningToOverlays();
    std::string RoutineKey(const char* what) const;

    std::shared_ptr<AsyncPopupParams> _popupParams;
    bool _contentInitialized = false;
    bool _popupOpened = false;
    Platform::DateTime _toBeClosedAt = Platform::DateTime::MaxValue();
    std::string _contentKey, _timerKey;
    Platform::SubscriptionId _overlayClosed = 0;
};

// ---------------------------------------------------------------------------------------
class PopupManager : public ContentManagerBase {
public:
    /// A popup was registered or restored.
    Platform::Event<> IncomingPopupScreen;
    /// The wait list ran empty while no popup is shown.
    Platform::Event<> AllPopupsClosed;
    /// Popups shown without dimming (read by the background dimmer).
    std::vector<std::string> PopupsWithTransparentBackground;
    /// Switch for opening popups from the wait list; nothing in the game turns it off.
    bool ShouldOpenPopup = true;

    /// The active view as a popup, or null. Transient.
    PopupView* ActivePopupView() const;
    /// The sorting order given to opening popups: the manager's canvas order + 5.
    int CurrentOrder() const { return _parentOrder + 5; }
    bool IsQueueStackEmpty() const { return _waitList.Count() == 0; }

    /// Adds a request (ForceShow off) to the wait list.
    void Register(const std::string& contentType, NavigationType navigationType);
    void Register(std::shared_ptr<PopupParams> params);
    /// Reopens a popup with its last request and `restoreArgs` (pushed at the front). False,
    /// with an error line, when that popup was never opened or is not registered.
    bool Restore(const std::string& contentType, std::any restoreArgs);
    /// Whether the front entry may open now. With `shouldRegisterForPanelOpen`, a blocked
    /// list also stops the waiting routine and resumes it when the next panel starts opening.
    bool ShouldOpen(bool shouldRegisterForPanelOpen);
    /// Opens at once, bypassing the wait list.
    ContentBase* Open(const std::string& contentType, NavigationType navigationType);
    /// Acts when no popup is shown or `contentType` is the shown one; else a warning.
    void Close(const std::string& contentType);
    /// Closes the shown popup with its animation.
    void Close() override;
    void CloseNow(const std::string& contentType);
    /// Closes the shown popup without animation.
    void CloseNow();
    void CloseButtonClicked();
    /// The registered popup; std::out_of_range for an unknown name.
    PopupView* GetPopupView(const std::string& contentType);
    void EmptyQueue() { _waitList.Clear(); }
    bool ExistsInQueue(const std::string& contentType) const;

    void Start() override;
    void ContentClosed(bool isSuccess) override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

    static const ZephyrLog::ZepLog Log;
    /// The key of the waiting routine in the routine service.
    static constexpr const char* WaitingRoutineKey = "PopupManager.OpenFromQueue";

private:
    struct ViewInfo {
        std::shared_ptr<ZephyrNavigation::PopupParams> Params;
        bool Restore = false;
        std::any RestoreArgs;
    };
    using Entry = std::shared_ptr<ViewInfo>;

    static Entry CreateOpenInfo(std::shared_ptr<ZephyrNavigation::PopupParams> params);
    Entry CreateRestoreInfo(const std::string& contentType, std::any restoreArgs);
    bool IsBlacklisted(const ZephyrNavigation::PopupParams* params) const;
    void StartWaiting(bool skipPanelAnimations);
    static Platform::Routine OpenFromQueue(Platform::Ref<PopupManager> self, bool skipPanelAnimations);
    /// The routine's last step: opens the front entry, or waits for the panel's animations,
    /// or reports the list empty.
    void TakeFront(bool skipPanelAnimations);
    void WaitForPanelOpening();
    void StopWaitingForPanels();
    ContentBase* OpenEntry(const ViewInfo& entry);

    PanelBlackListDictionary _panelBlackList;
    ListContainer _noDuplicateList;
    StackQueue<Entry> _waitList;
    int _parentOrder = 0;

    Platform::Ref<PanelManager> _panelsWatched;
    Platform::SubscriptionId _panelOpening = 0;
    Platform::Ref<Platform::Component> _animatedPanel;
    Platform::SubscriptionId _animationsFinished = 0;
};

}  // namespace ZephyrNavigation
