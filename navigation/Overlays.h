#pragma once
// Overlays: the top layer, one at a time (the loading, no-internet, tracking-authorization
// and ads-not-ready screens). An overlay opens and closes with an optional scale animation
// and shows its close button only while it is fully open.
//
//     Nav::Overlay()->Open("NoInternetOverlay");           // refused while one is shown
//     Nav::Overlay()->Open(std::make_shared<OverlayParams>("LoadingOverlay", true, false, false));
//
// Open(contentType) refuses while an overlay is shown; Open(OverlayParams) does not test,
// and the new overlay becomes the active view while the first one stays on screen.

#include <memory>
#include <string>
#include <vector>

#include "foundation/log/ZepLog.h"
#include "navigation/ContentManagerBase.h"
#include "navigation/Nav.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Button;
}

namespace ZephyrNavigation {

class OverlayParams : public ContentParams {
public:
    OverlayParams() = default;
    OverlayParams(std::string contentType, bool ignoreCloseButton, bool showBackgroundImage,
                  bool animationEnabled)
        : ContentParams(std::move(contentType)),
          IgnoreCloseButton(ignoreCloseButton),
          ShowBackgroundImage(showBackgroundImage),
          AnimationEnabled(animationEnabled) {}

    /// For overlays that want to ignore their close button; the base classes do not read it.
    bool IgnoreCloseButton = false;
    /// For a background image; the base classes do not read it.
    bool ShowBackgroundImage = true;
    /// Opens and closes with the scale animation.
    bool AnimationEnabled = true;
};

/// The request for "LoadingOverlay".
class LoadingOverlayParams : public OverlayParams {
public:
    explicit LoadingOverlayParams(bool animationEnabled)
        : OverlayParams("LoadingOverlay", false, true, animationEnabled) {}
};

class OverlayView : public ContentBase {
public:
    static constexpr float OpeningTime = 0.3f;
    static constexpr float ClosingTime = 0.2f;
    static constexpr float StartScale = 0.3f;

    /// Optional; shown only while the overlay is fully open.
    Platform::Ref<Platform::Button> CloseButton;
    /// Shown and hidden together with the close button.
    std::vector<Platform::Ref<Platform::GameObject>> CloseButtonElements;

    using ContentBase::Open;
    /// Stores the request, opens, and scales in (or reports opened at once without animation).
    void OpenOverlay(std::shared_ptr<OverlayParams> params);
    /// Initializes the view with the request and activates it; overlays extend it.
    virtual void Open(std::shared_ptr<OverlayParams> params);
    /// Same as Close().
    void CloseOverlay() { Close(); }
    /// Hides the close button, scales out (0.2 s) or not, then deactivates and reports closed.
    void Close() override;
    /// Closes through the manager when the close button is shown.
    virtual void CloseButtonClicked();
    virtual void SetCloseButtonVisibility(bool willBeOpened);

    void Fields(Platform::FieldVisitor& f) override;
    void OnDestroy() override;

protected:
    /// The request of the current showing.
    const std::shared_ptr<ZephyrNavigation::OverlayParams>& Request() const { return _overlayParams; }

private:
    void FinishClose();

    std::shared_ptr<ZephyrNavigation::OverlayParams> _overlayParams;
    Platform::TweenHandle _scaleTween;
    Platform::SubscriptionId _closeClick = 0;
};

class OverlayManager : public ContentManagerBase {
public:
    /// The overlay that closed last; nothing in the game reads it.
    Platform::Ref<OverlayView> PreviousOverlayView;

    /// The shown overlay, or null. Transient.
    OverlayView* ActiveOverlayView() const { return dynamic_cast<OverlayView*>(ActiveView()); }
    /// Refused with an error line (null) while an overlay is shown; opens with animation.
    ContentBase* Open(const std::string& contentType);
    /// Opens without testing for a shown overlay; null when the content type is unknown.
    virtual ContentBase* Open(std::shared_ptr<OverlayParams> params);
    /// The registered overlay; std::out_of_range for an unknown name.
    OverlayView* GetOverlayView(const std::string& contentType);
    void CloseButtonClicked();
    void Close() override;
    void ContentClosed(bool isSuccess) override;

    static const ZephyrLog::ZepLog Log;
};

}  // namespace ZephyrNavigation
