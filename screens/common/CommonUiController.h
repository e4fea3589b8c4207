#pragma once
// Connects backend and device events to the common screens:
//  - the GM controller's UpdateRequired registers "UpdateRequiredPopup" on the popup stack;
//  - the tracking controller's request for its custom screen opens
//    "IDFAAuthorizationOverlay" (after the overlay on screen, if any, has closed);
//  - without a connection "NoInternetOverlay" opens: once the remote settings are ready when
//    the game starts offline, and whenever the connection is lost later. The overlay closes
//    itself when the connection returns; its close button lets the player go on offline.
// Initialize() runs once per process at boot (the game's RegisterGameComponents).

namespace ZephyrUI {

class CommonUiController {
public:
    /// Subscribes to the events above; later calls do nothing until Reset().
    static void Initialize();
    static void OnUpdateRequired();
    static void OnIDFACustomUiAuthorizationInitiated(bool openedAtStart, bool isInitial);
    /// Opens "NoInternetOverlay" unless it is shown; waits for another overlay to close first.
    static void ShowNoInternetOverlay();

    /// The flags of the last tracking-authorization request.
    static bool OpenedAtStart();
    static bool IsInitial();

    /// Forgets subscriptions and flags (a fresh process).
    static void Reset();
};

/// The ads' counterpart; it has no behaviour yet.
class AdUiController {
public:
    static void Initialize() {}
};

}  // namespace ZephyrUI
