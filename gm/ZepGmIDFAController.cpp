/*
 * Answers requests for tracking permission on platforms that have no prompt:
 * TryToInitiateAuthorization runs the caller's callback before it returns, and the status stays
 * NotNecessary. The static methods share one State object, built on first use, which holds the
 * events, the pending callback and the remote settings. Whether permission was already requested
 * is kept in the preferences instead, so it outlives both the process and Reset.
 */
#include "gm/ZepGmIDFAController.h"

#include <memory>

#include "gm/ZepRemoteSettings.h"
#include "platform/core/ProcessState.h"
#include "platform/prefs/PreferenceStore.h"

namespace ZephyrGM {

namespace {
constexpr const char* kRequested = "idfaAuthorizationRequested";
constexpr const char* kTotalTryCount = "idfaAuthorizationTotalTryCount";
constexpr const char* kInGameInitialShown = "idfaAuthorizationInGameInitialShown";

struct RemoteValues {
    RemoteInt interval{"idfaAuthorizationInterval", 3};
    RemoteInt initialThreshold{"idfaAuthorizationInitialThreshold", 1};
    RemoteBool enabled{"idfaAuthorizationEnabled", true};
    RemoteBool withCustomUi{"idfaAuthorizationWithCustomUi", false};
};

struct State {
    IDFAAuthorizationStatus status = IDFAAuthorizationStatus::NotNecessary;
    Platform::Event<IDFAAuthorizationStatus> statusChanged;
    Platform::Event<bool, bool> customUi;
    Platform::Event<bool, bool, int> nativeUi;
    std::function<void()> callback;
    std::unique_ptr<RemoteValues> remote;
};
// A function-local static is built at the first call, so code running during static initialization
// can use it whatever the order of the files.
State& S() {
    static State state;
    return state;
}
// Creates the settings on demand, also after Reset has dropped them. Don't keep the returned
// reference across a Reset, which destroys the object.
RemoteValues& Remote() {
    if (!S().remote) S().remote = std::make_unique<RemoteValues>();
    return *S().remote;
}
}  // namespace

const ZephyrLog::ZepLog ZepGmIDFAController::Log{"ZepGmIDFAController", ZephyrLog::DebugLevels::Debug};

void ZepGmIDFAController::Initialize() { Remote(); }

IDFAAuthorizationStatus ZepGmIDFAController::Status() { return S().status; }
Platform::Event<IDFAAuthorizationStatus>& ZepGmIDFAController::AuthorizationStatusChanged() {
    return S().statusChanged;
}
Platform::Event<bool, bool>& ZepGmIDFAController::IDFACustomUiAuthorizationInitiated() {
    return S().customUi;
}
Platform::Event<bool, bool, int>& ZepGmIDFAController::IDFANativeUiAuthorizationInitiated() {
    return S().nativeUi;
}

void ZepGmIDFAController::TryToInitiateAuthorization(bool /*overrideInterval*/, bool /*atStart*/,
                                                     std::function<void()> callback) {
    Remote();
    // Stored before the check because ExecuteCallback takes it from the shared state. The answer
    // of IsAuthorizationNeeded is not used: the callback runs either way.
    S().callback = std::move(callback);
    IsAuthorizationNeeded();
    ExecuteCallback();
}

bool ZepGmIDFAController::IsAuthorizationNeeded() {
    // Only iOS has a tracking prompt; this build asks for none.
    Log.Debug("Request Authorization is ONLY avaliable in iOS");
    return false;
}

void ZepGmIDFAController::ExecuteCallback() {
    // The slot is emptied before the call, so a callback that starts another attempt can store its
    // own without having it erased afterwards. The explicit nullptr is needed because a moved-from
    // std::function has an unspecified value.
    std::function<void()> callback = std::move(S().callback);
    S().callback = nullptr;
    if (callback) callback();
}

void ZepGmIDFAController::RequestAuthorization(bool /*atStart*/, bool /*isInitial*/) {
    // While the remote switch is off nothing is stored, so a later call can still mark the request
    // once it is on.
    if (!Remote().enabled.Value() || IDFAAuthorizationRequested()) return;
    Platform::Prefs::Get().SetInt(kRequested, 1);
    IsAuthorizationNeeded();
}

void ZepGmIDFAController::TriggerRequestAuthorization(bool atStart, bool isInitial) {
    // With the custom overlay on, this only raises the event and leaves the requested mark unset.
    if (!Remote().withCustomUi.Value())
        RequestAuthorization(atStart, isInitial);
    else
        S().customUi.Raise(atStart, isInitial);
}

bool ZepGmIDFAController::IDFAAuthorizationRequested() {
    return Platform::Prefs::Get().GetInt(kRequested) == 1;
}
int ZepGmIDFAController::IDFAAuthorizationTotalTryCount() {
    return Platform::Prefs::Get().GetInt(kTotalTryCount);
}
bool ZepGmIDFAController::IDFAAuthorizationInGameInitialShown() {
    return Platform::Prefs::Get().GetInt(kInGameInitialShown) == 1;
}

void ZepGmIDFAController::Reset() {
    State& s = S();
    // Events are cleared in place, so references handed out earlier stay valid, but their
    // subscribers are gone.
    s.statusChanged.Clear();
    s.customUi.Clear();
    s.nativeUi.Clear();
    s.callback = nullptr;
    s.remote.reset();
    s.status = IDFAAuthorizationStatus::NotNecessary;
}

namespace {
const Platform::ProcessReset kZepGmIDFAControllerReset{"ZepGmIDFAController", Platform::ResetStage::Framework,
                                                       &ZepGmIDFAController::Reset};
}  // namespace

}  // namespace ZephyrGM
