#pragma once
// The framework's ready-made screens besides the tracking-authorization overlay: the
// update-required popup, the consent overlay with tappable links, the no-internet overlay
// that closes itself when the connection returns, and the loading and ads-not-ready
// overlays. Their layouts are prefabs under resources/Prefabs/UI/.

#include <memory>

#include "navigation/Overlays.h"
#include "navigation/Popups.h"
#include "platform/ui/EventSystem.h"

namespace Platform {
class Button;
class Text;
}  // namespace Platform

namespace ZephyrUI {

struct AdContentTypes {
    static constexpr const char* AdsNotReadyOverlay = "AdsNotReadyOverlay";
};

/// "UpdateRequiredPopup": asks the player to install the newer version; no close button.
class UpdateRequiredPopup : public ZephyrNavigation::PopupView {
public:
    /// Opens the game's store page through the platform's URL opener.
    void OnOkButtonClicked();

    void Awake() override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    Platform::Ref<Platform::Button> _okButton;
    Platform::SubscriptionId _okClick = 0;
};

/// A consent text whose links carry URLs as their link ids; a tap on a link opens it.
class ConsentOverlay : public ZephyrNavigation::OverlayView, public Platform::IPointerClickHandler {
public:
    /// No behaviour: the OK button closes the overlay as its close button.
    void OnOkButtonClicked() {}
    /// A tap that reaches the overlay: opens the link under it, if any.
    void OnPointerClick(Platform::PointerEventData& data) override;

    void Awake() override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    Platform::Ref<Platform::Text> _linkText;
    Platform::Ref<Platform::Button> _okButton;
    Platform::SubscriptionId _okClick = 0;
};

/// "NoInternetOverlay": closes itself as soon as the connectivity watcher reports a
/// connection; a lost connection while it is shown changes nothing.
class NoInternetOverlay : public ZephyrNavigation::OverlayView {
public:
    using OverlayView::Open;
    void Open(std::shared_ptr<ZephyrNavigation::OverlayParams> params) override;
    void Close() override;
    void OnDestroy() override;

private:
    void StopListening();
    Platform::SubscriptionId _statusChanged = 0;
};

/// "LoadingOverlay": shown while asynchronous content loads.
class LoadingOverlay : public ZephyrNavigation::OverlayView {};

/// "AdsNotReadyOverlay": shown when a rewarded video was asked for and none can play.
class AdsNotReadyOverlay : public ZephyrNavigation::OverlayView {};

}  // namespace ZephyrUI
