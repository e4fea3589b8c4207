#pragma once
// The hub for the user's permission to track the advertising id. Asking the system exists
// only on iOS; on Android and the desktop every attempt answers at once that none is needed,
// the status stays NotNecessary and the events are never raised here (subscribers must work
// without them).

#include <functional>

#include "foundation/log/ZepLog.h"
#include "platform/core/Event.h"

namespace ZephyrGM {

enum class IDFAAuthorizationStatus : int32_t {
    NotNecessary = -1,
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3
};

class ZepGmIDFAController {
public:
    /// Creates the controller's remote settings; the first use of any operation does it too.
    static void Initialize();

    static IDFAAuthorizationStatus Status();
    static Platform::Event<IDFAAuthorizationStatus>& AuthorizationStatusChanged();
    /// (atStart, isInitial): the custom explanation overlay should be shown.
    static Platform::Event<bool, bool>& IDFACustomUiAuthorizationInitiated();
    /// (atStart, isInitial, count): the system prompt was started.
    static Platform::Event<bool, bool, int>& IDFANativeUiAuthorizationInitiated();

    /// Stores the callback, asks IsAuthorizationNeeded(), then runs the callback once (before
    /// returning, where no prompt exists).
    static void TryToInitiateAuthorization(bool overrideInterval, bool atStart,
                                           std::function<void()> callback = {});
    static bool IsAuthorizationNeeded();
    /// Runs the stored callback, if any, and forgets it.
    static void ExecuteCallback();
    /// Marks the authorization as requested (once) when enabled remotely.
    static void RequestAuthorization(bool atStart, bool isInitial);

    static bool IDFAAuthorizationRequested();
    static int IDFAAuthorizationTotalTryCount();
    static bool IDFAAuthorizationInGameInitialShown();

    static void Reset();
    static const ZephyrLog::ZepLog Log;

private:
    static void TriggerRequestAuthorization(bool atStart, bool isInitial);
};

}  // namespace ZephyrGM
