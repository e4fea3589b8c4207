#pragma once
// The static access point of navigation: the scene's panel, popup and overlay managers, and
// the device back button (Escape on the desktop, AC_BACK on a phone).

#include "platform/core/GameObject.h"

namespace ZephyrNavigation {

class PanelManager;
class PopupManager;
class OverlayManager;

/// Holds the three managers (set in the scene); nothing reads them.
class HalNavigation : public Platform::Component {
public:
    Platform::Ref<PanelManager> PanelManagerRef;
    Platform::Ref<PopupManager> PopupManagerRef;
    Platform::Ref<OverlayManager> OverlayManagerRef;
    void Fields(Platform::FieldVisitor& f) override;
};

class Nav {
public:
    /// The scene's panel manager: cached, looked up again once destroyed. May be null.
    static PanelManager* Panel();
    /// The scene's popup manager, likewise. May be null.
    static PopupManager* Popup();
    /// The scene's overlay manager, likewise. May be null.
    static OverlayManager* Overlay();

    /// The device back button: closes the shown popup when it has a close button, then goes
    /// to the main menu panel, and quits on a second press there within one second. A game
    /// without a main menu panel treats the panel it shows as the main menu (the back button
    /// then only arms and quits, it never closes the panel it is on).
    static void HandleEscapeButton();
    /// Forgets the cached managers and the armed quit (a fresh process).
    static void Reset();
};

/// Registers the navigation components for templates: "PanelManager", "PopupManager",
/// "OverlayManager", "BlackenManager", "HalNavigation", "BackButton". Idempotent.
void RegisterNavigationComponents();

}  // namespace ZephyrNavigation
