#pragma once
// "IDFAAuthorizationOverlay": the explanation shown before the operating system's tracking
// prompt. "Allow" asks for the authorization and keeps the overlay up (buttons off) until the
// status changes; "Later" closes at once. Each decision is reported as "ATTCustomOverlay" to
// the analytics fan-out and the attribution SDK once the GM client is initialized.

#include <memory>
#include <string>

#include "foundation/log/ZepLog.h"
#include "gm/ZepGmIDFAController.h"
#include "gm/ZepRemoteSettings.h"
#include "navigation/Overlays.h"
#include "platform/core/Math.h"
#include "platform/tween/Tween.h"

namespace Platform {
class Button;
class Image;
class Text;
}  // namespace Platform

namespace ZephyrUI {

class IDFAAuthorizationOverlayParams : public ZephyrNavigation::OverlayParams {
public:
    IDFAAuthorizationOverlayParams(bool openedAtStart, bool isInitial, std::string contentType,
                                   bool ignoreCloseButton, bool showBackgroundImage, bool animationEnabled)
        : OverlayParams(std::move(contentType), ignoreCloseButton, showBackgroundImage, animationEnabled),
          OpenedAtStart(openedAtStart),
          IsInitial(isInitial) {}

    /// The request comes from application start.
    bool OpenedAtStart = false;
    /// The first request of its kind.
    bool IsInitial = false;
};

/// One decision on the overlay, as it is reported.
struct IDFAOverlayDecision {
    int AbTestId = 0;
    int AbTestGroup = 0;
    std::string Result;  // "Allow" or "Later"
    bool AtStart = false;
    bool IsInitial = false;
    int ShowCount = 0;
};

class IDFAAuthorizationOverlay : public ZephyrNavigation::OverlayView {
public:
    static constexpr const char* TotalShowCountKey = "attOverlayTotalShowCountKey";
    static constexpr const char* EventName = "ATTCustomOverlay";
    static constexpr float GlowPulseTime = 0.6f;

    /// Raised for every decision right after it was reported.
    static Platform::Event<const IDFAOverlayDecision&>& DecisionReported();
    /// Openings so far, on this device (never reset).
    static int TotalShowCount();

    using OverlayView::Open;
    void Open(std::shared_ptr<ZephyrNavigation::OverlayParams> params) override;
    void Close() override;
    void AllowClicked();
    void LaterClicked();

    /// Forgets the subscribers of DecisionReported (a fresh process).
    static void ResetEvents();

    void Awake() override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

    static const ZephyrLog::ZepLog Log;

private:
    void OnAuthorizationStatusChanged(ZephyrGM::IDFAAuthorizationStatus status);
    void Report(const std::string& decision);
    void SetButtonsInteractable(bool on);
    void StopGlow();
    void StopListening();

    Platform::Ref<Platform::Text> _headerText, _descriptionText;
    Platform::Ref<Platform::Button> _laterButton, _allowButton;
    Platform::Ref<Platform::Image> _glowImage;
    std::unique_ptr<ZephyrGM::RemoteString> _headerString, _descriptionString;
    std::shared_ptr<IDFAAuthorizationOverlayParams> _params;
    Platform::TweenHandle _glowTween;
    Platform::Color _initialGlowColor{1.0f};
    Platform::SubscriptionId _statusChanged = 0, _laterClick = 0, _allowClick = 0;
};

}  // namespace ZephyrUI
