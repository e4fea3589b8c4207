/*
 * Starts the social SDK and settles the tracking permission before the app is activated.
 * Initialize goes to AfterInitialization directly when the SDK is already up, otherwise through
 * the OnInitComplete callback. AfterInitialization then activates at once or, while the user's
 * answer is pending, leaves that to a one-time status handler whose subscription id is kept in a
 * function-local static.
 */
#include "analytics/ZepFacebookController.h"

#include <memory>

#include "gm/ZepGmIDFAController.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Time.h"
#include "platform/sdk/Sdk.h"

namespace ZephyrAnalytics {

using ZephyrGM::IDFAAuthorizationStatus;
using ZephyrGM::ZepGmIDFAController;

namespace {
Platform::SubscriptionId& StatusSubscription() {
    static Platform::SubscriptionId id = 0;
    return id;
}
const char* TrueFalse(bool value) { return value ? "True" : "False"; }
}  // namespace

const ZephyrLog::ZepLog ZepFacebookController::Log{"ZepFacebookController", ZephyrLog::DebugLevels::Debug};

void ZepFacebookController::Initialize() {
    Platform::Sdk::SocialSdk& sdk = Platform::Sdk::Sdks::Social();
    if (sdk.IsInitialized()) {
        AfterInitialization();
        Log.Debug("Facebook SDK is already INITIALIZED!", "Initialize");
        return;
    }
    sdk.Init([] { OnInitComplete(); }, [](bool shown) { OnHideGame(shown); });
    Log.Debug("Initializing Facebook SDK", "Initialize");
}

void ZepFacebookController::Reset() {
    ZepGmIDFAController::AuthorizationStatusChanged().Unsubscribe(StatusSubscription());
    StatusSubscription() = 0;
}

// The callback alone does not mean success, so the outcome is read from the SDK.
void ZepFacebookController::OnInitComplete() {
    const bool initialized = Platform::Sdk::Sdks::Social().IsInitialized();
    Log.Debug(std::string("Facebook initialize result: ") + TrueFalse(initialized));
    if (initialized)
        AfterInitialization();
    else
        Log.Error("Failed to Initialize the Facebook SDK");
}

// On each path the tracking flag is set before Activate, so the activation is made with the
// permission already known to the SDK.
void ZepFacebookController::AfterInitialization() {
    Platform::Sdk::SocialSdk& sdk = Platform::Sdk::Sdks::Social();
    if (!ZepGmIDFAController::IsAuthorizationNeeded()) {
        sdk.SetAdvertiserTrackingEnabled(true);
        Activate();
        return;
    }
    const IDFAAuthorizationStatus status = ZepGmIDFAController::Status();
    if (status == IDFAAuthorizationStatus::NotDetermined) {
        Log.Debug("Wait for authorization!");
        // Removes a handler left from an earlier run, so that one answer cannot activate the app
        // twice.
        ZepGmIDFAController::AuthorizationStatusChanged().Unsubscribe(StatusSubscription());
        StatusSubscription() =
            ZepGmIDFAController::AuthorizationStatusChanged().Subscribe([](IDFAAuthorizationStatus changed) {
                // The handler removes itself on the first change. It captures nothing, so the
                // lines after this do not depend on the handler still existing. Any status other
                // than Authorized, such as Denied or Restricted, turns tracking off.
                ZepGmIDFAController::AuthorizationStatusChanged().Unsubscribe(StatusSubscription());
                StatusSubscription() = 0;
                const bool authorized = changed == IDFAAuthorizationStatus::Authorized;
                Log.Debug(std::string("FacebookAdvertiserTrackingEnabled: ") + TrueFalse(authorized));
                Platform::Sdk::Sdks::Social().SetAdvertiserTrackingEnabled(authorized);
                Activate();
            });
        return;
    }
    const bool authorized = status == IDFAAuthorizationStatus::Authorized;
    Log.Debug(std::string("AdvertiserTrackingEnabled: ") + TrueFalse(authorized));
    sdk.SetAdvertiserTrackingEnabled(authorized);
    Activate();
}

// Despite the method's name, true means the game is visible again. Without an engine the call is
// dropped.
void ZepFacebookController::OnHideGame(bool isGameShown) {
    // The game pauses behind the SDK's screens.
    if (!Platform::Engine::TryGet()) return;
    Platform::Time::SetTimeScale(isGameShown ? 1.0f : 0.0f);
}

void ZepFacebookController::Activate() {
    Platform::Sdk::Sdks::Social().ActivateApp();
    Log.Info("Facebook activated");
}

namespace {
const Platform::ProcessReset kZepFacebookControllerReset{
    "ZepFacebookController", Platform::ResetStage::Framework, &ZepFacebookController::Reset};
}  // namespace

}  // namespace ZephyrAnalytics
