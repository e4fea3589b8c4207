#pragma once
// The one-off facts about a player the GM service is told: the advertising id, the
// attribution data from the attribution SDK (and the source the service derives from it),
// the A/B-test assignment, the push-notification token and in-app payments. Each report is
// a routine that posts one form; the advertising id, attribution and push token are retried
// every 10 s of real time until accepted and then sent never again on this installation
// (flags of ZepGmConfig). Payments and A/B-test updates are not retried: they tell the caller.
// Also owns the session reporter and forwards its two SaveAdWatched entry points.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/AdFormat.h"
#include "foundation/utils/Value.h"
#include "gm/ZepGmSessionReporting.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"

namespace ZephyrGM {

class ZepGmReporting : public std::enable_shared_from_this<ZepGmReporting> {
public:
    /// (approved, the parsed reply or null).
    using PaymentCallback = std::function<void(bool approved, const ZephyrUtils::ValueMap* reply)>;

    ZepGmReporting();
    ~ZepGmReporting();
    ZepGmReporting(const ZepGmReporting&) = delete;
    ZepGmReporting& operator=(const ZepGmReporting&) = delete;

    /// Subscribes to the advertising-id and authorization events and creates the session
    /// reporter. The facade calls it once, right after making the object.
    void Attach();

    void SaveAdWatched(const ImpressionData& impression) {
        _zepGmSessionReporting->SaveAdWatched(impression);
    }
    void SaveAdWatched(ZephyrUtils::AdFormat format) { _zepGmSessionReporting->SaveAdWatched(format); }

    /// Validates a purchase receipt with "payment" once the client is initialized. The callback
    /// gets exactly one answer; a payment started while another is in flight is refused with
    /// (false, null).
    void Payment(bool isSubscription, const std::string& receipt, bool userInitiated,
                 std::optional<double> price, std::optional<std::string> currency, PaymentCallback callback);
    /// Sends the stored conversion data once per installation (the attribution controller calls it).
    void UpdatePlayerAttribution();
    /// Sends the push token once per installation, when the client is initialized.
    void UpdatePushToken(const std::string& pushToken, const std::string& oneSignalId);
    /// Tells the service of an A/B-test assignment; the callback (if any) gets whether it was taken.
    void UpdateAbTestAttributes(int abTestId, int abTestGroup,
                                std::function<void(bool success)> callback = {});

    /// True while a payment routine runs.
    bool IsPaymentInProgress() const;
    ZepGmSessionReporting& SessionReporting() { return *_zepGmSessionReporting; }

    /// The parsed reply of the last accepted attribution report.
    static const ZephyrUtils::ValueMap& AppsFlyerAttributionParameters();
    static void ResetStatics();

    static constexpr int RequestTimeoutSeconds = 10;
    static const ZephyrLog::ZepLog Log;

private:
    void OnAdvertisingIdReceived();
    static void ReportAdvertisingId(bool skipAdvertisingIdUpdated);
    static Platform::Routine ReportAdvertisingIdCoroutine(bool skipAdvertisingIdUpdated);
    static Platform::Routine UpdatePlayerAdjustAttributionRoutine();
    static void StartPushToken(const std::string& pushToken, const std::string& oneSignalId);
    static Platform::Routine UpdatePushTokenRoutine(std::string pushToken, std::string oneSignalId);
    static Platform::Routine UpdateAbTestAttributesCoroutine(int abTestId, int abTestGroup,
                                                             std::function<void(bool)> callback);
    static Platform::Routine PaymentRoutine(bool isSubscription, std::string receipt, bool userInitiated,
                                            std::optional<double> price, std::optional<std::string> currency,
                                            PaymentCallback callback);

    std::optional<std::string> _paymentRoutine;  // key of the payment routine last started
    std::shared_ptr<ZepGmSessionReporting> _zepGmSessionReporting;
    Platform::SubscriptionId _advertisingIdSubscription = 0, _authorizationSubscription = 0;
};

}  // namespace ZephyrGM
