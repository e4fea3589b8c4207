#pragma once
// The background dimmer: one semi-transparent image that darkens everything beneath the
// shown popup or overlay. It follows the managers' events:
//  - it sits first under the overlay root while an overlay is shown, else first under the
//    popup root while a popup is shown, and is hidden when neither is;
//  - popups listed in the popup manager's PopupsWithTransparentBackground get it fully
//    transparent (the alpha returns when they close);
//  - a chosen scene element (say, the currency display) is lifted above the dimming while a
//    popup or overlay of its list is shown: at most one per change, an overlay's before a
//    popup's, and put back first under its original parent otherwise.
// Every re-parenting keeps the element's world position.

#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/GameObject.h"

namespace Platform {
class RawImage;
}

namespace ZephyrNavigation {

class PopupManager;
class OverlayManager;

/// An element that may be lifted above the dimming.
struct NonBlockedObjectInfo {
    Platform::Ref<Platform::GameObject> Object;
    /// Filled when the dimmer wakes.
    Platform::Ref<Platform::GameObject> OriginalParent;
    /// The popup or overlay content types during which the element is lifted.
    std::vector<std::string> ContentTypes;
    void Fields(Platform::FieldVisitor& f);
};

/// The content types that are opening; either may be empty.
struct ViewState {
    std::string Popup;
    std::string Overlay;
};

class BlackenManager : public Platform::Component {
public:
    /// The background image's alpha as the scene set it.
    float InitialAlpha() const { return _initialAlpha; }

    void Awake() override;
    void OnDestroy() override;
    void Fields(Platform::FieldVisitor& f) override;

private:
    void OnOverlayOpening(const std::string& contentType);
    void OnPopupOpening(const std::string& contentType);
    void OnOverlayClosed(const std::string& contentType);
    void OnPopupClosed(const std::string& contentType);
    void OnAllPopupsClosed();
    void HandleElementElevation(const ViewState& state);
    void ShowUnder(Platform::GameObject* root);
    void SetAlpha(float alpha);

    Platform::Ref<Platform::GameObject> _popupRoot, _overlayRoot, _backgroundObject;
    Platform::Ref<Platform::RawImage> _backgroundImage;
    std::vector<NonBlockedObjectInfo> _nonBlockedObjects;
    float _initialAlpha = 1.0f;

    Platform::Ref<PopupManager> _popups;
    Platform::Ref<OverlayManager> _overlays;
    Platform::SubscriptionId _overlayOpening = 0, _overlayClosed = 0;
    Platform::SubscriptionId _popupOpening = 0, _popupClosed = 0, _allPopupsClosed = 0;
};

}  // namespace ZephyrNavigation
