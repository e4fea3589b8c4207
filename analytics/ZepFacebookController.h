#pragma once
// Starts the Facebook SDK when the game has loaded, tells it whether advertiser tracking is
// allowed (always on Android and the desktop; on iOS once the user has answered) and reports
// the app activation. While the SDK's own screens cover the game, game time stops (time
// scale 0) and runs again at scale 1 when they leave. A failed initialization is logged and
// nothing else happens: no activation, no retry.

#include "foundation/log/ZepLog.h"

namespace ZephyrAnalytics {

class ZepFacebookController {
public:
    /// The start-up entry: the boot runs it once, when the application has loaded.
    static void Initialize();
    /// Forgets the subscription (a fresh process).
    static void Reset();

    static const ZephyrLog::ZepLog Log;

private:
    static void AfterInitialization();
    static void OnInitComplete();
    static void OnHideGame(bool isGameShown);
    static void Activate();
};

}  // namespace ZephyrAnalytics
