/*
 * Reports facts about the player to the GM service, each through a coroutine that builds a form,
 * yields while a TrackerCall is sent and then acts on the answer. The advertising id, attribution
 * and push token routines set a flag in ZepGmConfig only after acceptance, and their retries start
 * again from the top, so the flags are read afresh. The routines are static and own copies of
 * their arguments, so a request does not need the ZepGmReporting object to outlive it. Attach must
 * come first, as it hooks up the events and creates the session reporter.
 */
#include "gm/ZepGmReporting.h"

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/utils/InvariantText.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmIDFAController.h"
#include "gm/detail/TrackerCall.h"
#include "platform/core/Format.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"

namespace ZephyrGM {

using detail::TrackerCall;
using Platform::Format;
using ZephyrCoroutine::CoroutineController;
using ZephyrUtils::ValueMap;

const ZephyrLog::ZepLog ZepGmReporting::Log{"ZepGm", ZephyrLog::DebugLevels::Debug};

namespace {

constexpr const char* kNotInitialized = "Zephyr GM is NOT initialized yet!";

// State shared by the static routines, kept in one struct so that ResetStatics can put all of it
// back by assigning a default-built value.
struct Statics {
    ValueMap appsFlyerAttributionParameters;
};
// A function-local static is built on first use, so it does not depend on the order in which other
// globals are constructed.
Statics& S() {
    static Statics s;
    return s;
}

/// The stored advertising id, read through the configuration when there is one.
std::string StoredAdvertisingId() {
    // ReportAdvertisingIdCoroutine asks for the id before it checks initialization, so the
    // configuration may still be null here and the preference is then read directly.
    if (const ZepGmConfig* config = ZepGm::Config()) return config->AdvertisingId();
    return Platform::Prefs::Get().GetString("gmAdvertisingId");
}

}  // namespace

// --- Construction --------------------------------------------------------------------------

ZepGmReporting::ZepGmReporting() = default;

ZepGmReporting::~ZepGmReporting() {
    ZepGmConfig::AdvertisingIdReceived().Unsubscribe(_advertisingIdSubscription);
    ZepGmIDFAController::AuthorizationStatusChanged().Unsubscribe(_authorizationSubscription);
}

// Needs an object already owned by a shared_ptr: otherwise weak_from_this is empty and the
// handlers do nothing. The events hold only weak pointers, so a subscription does not keep the
// reporter alive.
void ZepGmReporting::Attach() {
    std::weak_ptr<ZepGmReporting> weak = weak_from_this();
    _advertisingIdSubscription = ZepGmConfig::AdvertisingIdReceived().Subscribe([weak] {
        if (auto self = weak.lock()) self->OnAdvertisingIdReceived();
    });
    // Only an undecided status is worth waiting for. The handler serves one change: it
    // unsubscribes itself whatever the new status is, and reports only for Authorized.
    if (ZepGmIDFAController::Status() == IDFAAuthorizationStatus::NotDetermined) {
        _authorizationSubscription = ZepGmIDFAController::AuthorizationStatusChanged().Subscribe(
            [weak](IDFAAuthorizationStatus status) {
                auto self = weak.lock();
                if (!self) return;
                ZepGmIDFAController::AuthorizationStatusChanged().Unsubscribe(
                    self->_authorizationSubscription);
                // Zeroed so that the destructor does not unsubscribe with an id already given up.
                self->_authorizationSubscription = 0;
                // True passes over the IsAdvertisingIdUpdated check, so an id sent before the
                // permission was given does not block this report.
                if (status == IDFAAuthorizationStatus::Authorized) ReportAdvertisingId(true);
            });
    }
    _zepGmSessionReporting = std::make_shared<ZepGmSessionReporting>();
    // Attach is a separate step because the session reporter also takes weak_from_this, which
    // works only once make_shared has returned.
    _zepGmSessionReporting->Attach();
}

// The reference stays valid for the life of the program, but its contents change with a new
// attribution reply or ResetStatics. Copy the map to keep a value.
const ValueMap& ZepGmReporting::AppsFlyerAttributionParameters() {
    return S().appsFlyerAttributionParameters;
}
void ZepGmReporting::ResetStatics() { S() = Statics{}; }

// --- Advertising id ------------------------------------------------------------------------

void ZepGmReporting::OnAdvertisingIdReceived() {
    // The first-session test waits for the controller to be initialized, because the configuration
    // may not exist when the event fires. A configuration that is still null counts as "not first
    // session".
    ZepGmControllerBase::DoAfterInitialized([] {
        const ZepGmConfig* config = ZepGm::Config();
        if (config && config->IsFirstSession())
            ReportAdvertisingId(false);
        else
            Log.Debug("Not First Session, Skip Advertiser Id Update");
    });
}

void ZepGmReporting::ReportAdvertisingId(bool skipAdvertisingIdUpdated) {
    CoroutineController::StartCoroutine(ReportAdvertisingIdCoroutine(skipAdvertisingIdUpdated));
}

// Ends early without an id, defers itself before initialization, and otherwise sends one request.
// Both the deferral and the retry call ReportAdvertisingId again, so each attempt reads the stored
// id anew and carries the same skip value.
Platform::Routine ZepGmReporting::ReportAdvertisingIdCoroutine(bool skip) {
    const std::string advertisingId = StoredAdvertisingId();
    if (advertisingId.empty() || advertisingId == ZepGmConfig::ZeroAdvertisingId) co_return;
    if (!ZepGm::IsInitialized()) {
        Log.Error(kNotInitialized, "ReportAdvertisingIdCoroutine");
        ZepGm::DoAfterInitialized([skip] { ReportAdvertisingId(skip); });
        co_return;
    }
    // Shared ownership matters because config is used again after the yield, when ZepGm may no
    // longer hold this configuration.
    const std::shared_ptr<ZepGmConfig> config = ZepGm::ConfigPtr();
    if (!skip && config->IsAdvertisingIdUpdated()) {
        Log.Info("Advertising Id is ALREADY Sent!");
        co_return;
    }
    Platform::WebForm form = TrackerCall::PlayerForm();
    form.AddField("advertiserId", advertisingId);
    TrackerCall call("/updatePlayerAdvertiserId", std::move(form), RequestTimeoutSeconds);
    Log.Debug("Sending updatePlayerAdvertiserId request");
    Platform::WaitInstruction transfer = call.Send();
    co_yield transfer;
    if (!call.Accepted()) {
        Log.Error("Player Advertising Id could NOT be updated! Retrying...");
        // A retry with skip false stops at the flag check if another report has succeeded in the
        // meantime; with skip true it sends regardless.
        detail::RetryLater([skip] { ReportAdvertisingId(skip); });
        co_return;
    }
    Log.Debug("Player Advertising Id is updated successfully");
    // Set only after acceptance. Setting it before the yield would make the retry stop at the
    // "ALREADY Sent" check.
    config->SetIsAdvertisingIdUpdated(true);
}

// --- Attribution ---------------------------------------------------------------------------

void ZepGmReporting::UpdatePlayerAttribution() {
    CoroutineController::StartCoroutine(UpdatePlayerAdjustAttributionRoutine());
}

// Does not wait for initialization as the advertising id routine does: called too early it logs
// and ends, so the caller must start it once ZepGm is initialized.
Platform::Routine ZepGmReporting::UpdatePlayerAdjustAttributionRoutine() {
    if (!ZepGm::IsInitialized()) {
        Log.Error(kNotInitialized, "UpdatePlayerAdjustAttributionRoutine");
        co_return;
    }
    const std::shared_ptr<ZepGmConfig> config = ZepGm::ConfigPtr();
    const std::string conversionData = config->ConversionData();
    if (conversionData.empty()) {
        Log.Error("Conversion Data is EMPTY!");
        co_return;
    }
    if (config->IsAttributionUpdated()) {
        Log.Error("Player Attribution data is ALREADY updated!");
        co_return;
    }
    Platform::WebForm form = TrackerCall::PlayerForm();
    form.AddField("conversionData", conversionData);
    TrackerCall call("/updatePlayerAppsFlyerAttributes", std::move(form), RequestTimeoutSeconds);
    Log.Debug("Sending UpdatePlayerAppsFlyerAttributes request");
    Platform::WaitInstruction transfer = call.Send();
    co_yield transfer;
    const bool accepted = call.Accepted();
    // Status 200 is enough to replace the whole stored map, whatever Accepted said; the flag and
    // the source fields below need acceptance as well.
    if (call.ResponseCode() == 200) S().appsFlyerAttributionParameters = call.Reply();
    if (!accepted) {
        Log.Error(call.Failure("UpdatePlayerAppsFlyerAttribution FAILED!"));
        detail::RetryLater(
            [] { CoroutineController::StartCoroutine(UpdatePlayerAdjustAttributionRoutine()); });
        co_return;
    }
    const ValueMap& reply = call.Reply();
    {
        // The batch groups the flag with the source fields, and its block ends before the log
        // line. A field absent from the reply keeps its earlier value: a reply with only refSource
        // changes RefSource and leaves the other three alone.
        Platform::PreferenceStore::Batch batch(Platform::Prefs::Get());
        config->SetIsAttributionUpdated(true);
        if (const auto* v = reply.Find("refSource")) config->SetRefSource(v->ToText());
        if (const auto* v = reply.Find("refCampaign")) config->SetRefCampaign(v->ToText());
        if (const auto* v = reply.Find("refAdGroup")) config->SetRefAdGroup(v->ToText());
        if (const auto* v = reply.Find("refCreative")) config->SetRefCreative(v->ToText());
    }
    Log.Debug(
        Format("Player Attribution data is updated "
               "successfully:\nRefSource:{0}\nRefCampaign:{1}\nRefAdGroup:{2}\nRefCreative:{3}",
               config->RefSource(), config->RefCampaign(), config->RefAdGroup(), config->RefCreative()));
}

// --- Push token ----------------------------------------------------------------------------

void ZepGmReporting::UpdatePushToken(const std::string& pushToken, const std::string& oneSignalId) {
    StartPushToken(pushToken, oneSignalId);
}

// Static, so that the retry can come back here without an object. The strings are captured by
// value because the lambda may run long after the caller's strings are gone.
void ZepGmReporting::StartPushToken(const std::string& pushToken, const std::string& oneSignalId) {
    Log.Debug(Format("Token: {0}, OneSignalId: {1}", pushToken, oneSignalId), "UpdatePushToken");
    ZepGm::DoAfterInitialized([pushToken, oneSignalId] {
        CoroutineController::StartCoroutine(UpdatePushTokenRoutine(pushToken, oneSignalId));
    });
}

// The strings are taken by value so that they live in the coroutine frame; references could dangle
// after the first suspension.
Platform::Routine ZepGmReporting::UpdatePushTokenRoutine(std::string pushToken, std::string oneSignalId) {
    if (pushToken.empty()) {
        Log.Error("Push token can NOT be empty");
        co_return;
    }
    const std::shared_ptr<ZepGmConfig> config = ZepGm::ConfigPtr();
    // Checked on each attempt, so a retry that fires after another call has delivered a token ends
    // here.
    if (config && config->IsPushTokenSent()) {
        Log.Error("PushToken is ALREADY updated!", "UpdatePushTokenRoutine");
        co_return;
    }
    if (!ZepGm::IsInitialized() || !config) {
        Log.Error(kNotInitialized, "UpdatePushTokenRoutine");
        co_return;
    }
    Platform::WebForm form = TrackerCall::PlayerForm();
    form.AddField("pushToken", pushToken);
    Log.Debug(Format("Token: {0}", pushToken), "UpdatePushTokenRoutine");
    TrackerCall call("/updatePlayerPushAttributes", std::move(form), RequestTimeoutSeconds);
    Platform::WaitInstruction transfer = call.Send();
    co_yield transfer;
    if (!call.Accepted()) {
        Log.Error(call.Failure("Push Attributes Update FAILED!"));
        detail::RetryLater([pushToken, oneSignalId] { StartPushToken(pushToken, oneSignalId); });
        co_return;
    }
    Log.Debug("Push Token is updated successfully");
    config->SetIsPushTokenSent(true);
}

// --- A/B test ------------------------------------------------------------------------------

void ZepGmReporting::UpdateAbTestAttributes(int abTestId, int abTestGroup,
                                            std::function<void(bool)> callback) {
    CoroutineController::StartCoroutine(
        UpdateAbTestAttributesCoroutine(abTestId, abTestGroup, std::move(callback)));
}

Platform::Routine ZepGmReporting::UpdateAbTestAttributesCoroutine(int abTestId, int abTestGroup,
                                                                  std::function<void(bool)> callback) {
    if (!ZepGm::IsInitialized()) {
        Log.Error(kNotInitialized, "UpdateAbTestAttributesCoroutine");
        co_return;
    }
    Platform::WebForm form = TrackerCall::PlayerForm();
    form.AddField("abTestId", std::to_string(abTestId));
    form.AddField("abTestGroup", std::to_string(abTestGroup));
    TrackerCall call("/updatePlayerAbTestAttributes", std::move(form), RequestTimeoutSeconds);
    Log.Debug("Sending updatePlayerAbTestAttributes request");
    Platform::WaitInstruction transfer = call.Send();
    co_yield transfer;
    const bool accepted = call.Accepted();
    if (!accepted)
        Log.Error("AB Test update FAILED!");
    else
        Log.Debug("AB Test Attributes is updated successfully");
    // The callback defaults to an empty std::function, and calling an empty one throws. No flag or
    // retry is involved: one call makes at most one request, and a caller told false decides
    // whether to try again.
    if (callback) callback(accepted);
}

// --- Payment -------------------------------------------------------------------------------

bool ZepGmReporting::IsPaymentInProgress() const {
    // The key is left in place when a payment ends, so having a key proves nothing by itself; the
    // controller is asked whether that routine still runs.
    return _paymentRoutine && CoroutineController::IsCoroutineRunning(*_paymentRoutine);
}

void ZepGmReporting::Payment(bool isSubscription, const std::string& receipt, bool userInitiated,
                             std::optional<double> price, std::optional<std::string> currency,
                             PaymentCallback callback) {
    std::weak_ptr<ZepGmReporting> weak = weak_from_this();
    ZepGm::DoAfterInitialized(
        [weak, isSubscription, receipt, userInitiated, price, currency, callback = std::move(callback)] {
            auto self = weak.lock();
            if (!self) return;
            if (receipt.empty()) {
                Log.Error("Receipt is EMPTY!");
                if (callback) callback(false, nullptr);
                return;
            }
            Log.Debug("Payment is started");
            // The key is generated from the routine, so the routine has to be built before the
            // check for a running payment can be made.
            Platform::Routine routine =
                PaymentRoutine(isSubscription, receipt, userInitiated, price, currency, callback);
            const std::string key = CoroutineController::GenerateKey(routine);
            if (CoroutineController::IsCoroutineRunning(key)) {
                // The service would refuse the second routine and its caller would never hear back.
                Log.Error("Payment is ALREADY in progress!");
                if (callback) callback(false, nullptr);
                return;
            }
            // Recorded before the start, so that IsPaymentInProgress can already find the payment
            // while the routine takes its first steps.
            self->_paymentRoutine = key;
            CoroutineController::StartCoroutine(std::move(routine), key);
        });
}

Platform::Routine ZepGmReporting::PaymentRoutine(bool isSubscription, std::string receipt, bool userInitiated,
                                                 std::optional<double> price,
                                                 std::optional<std::string> currency,
                                                 PaymentCallback callback) {
    if (!ZepGm::IsInitialized()) {
        Log.Error(kNotInitialized, "PaymentRoutine");
        co_return;
    }
    namespace Text = ZephyrUtils::InvariantText;
    const std::string priceText = price ? Text::FormatDouble(*price) : std::string();
    Log.Debug(
        Format("Payment:\nIsSubscription: {0}\nPrice: {1}\nCurrency: {2}\nIsNewPayment: {3}\nReceipt: {4}",
               isSubscription, priceText, currency.value_or(""), userInitiated, receipt));
    Platform::WebForm form = TrackerCall::PlayerForm();
    form.AddField("isSubscription", isSubscription ? "1" : "0");
    form.AddField("receipt", receipt);
    // An absent value is left out of the form instead of being sent as an empty field. A price of
    // 0 is still present and is sent; with price 4.99 and no currency, the form has price but no
    // currency field.
    if (price) form.AddField("price", priceText);
    if (currency) form.AddField("currency", *currency);
    form.AddField("userInitiated", userInitiated ? "1" : "0");
    TrackerCall call("/payment", std::move(form), 0);
    Log.Debug("Sending PAYMENT request");
    Platform::WaitInstruction transfer = call.Send();
    co_yield transfer;
    // Three outcomes reach the callback: any status other than 200 gives (false, null), an
    // accepted reply gives (true, reply), and a 200 that is not accepted gives (false, reply), or
    // null when the reply is not an object.
    if (call.ResponseCode() != 200) {
        Log.Error(
            Format("Payment REJECTED! responseCode: {0} errorCode: {1}", call.ResponseCode(), call.Text()));
        if (callback) callback(false, nullptr);
        co_return;
    }
    // A local map whose address goes to the callback. The pointer is valid only during that call,
    // so a receiver that needs the data later must copy it.
    ValueMap reply = call.Reply();
    if (call.Accepted()) {
        if (callback) callback(true, &reply);
        Log.Info("Payment APPROVED!");
        co_return;
    }
    if (callback) callback(false, call.ReplyIsObject() ? &reply : nullptr);
}

}  // namespace ZephyrGM
