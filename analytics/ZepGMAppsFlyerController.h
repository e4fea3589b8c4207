#pragma once
// Connects the game to the AppsFlyer attribution SDK: starts it with the game's developer key
// ("sdk.appsFlyer.devKey" of the configuration; never logged) and the device id, receives the
// install's conversion data, keeps a filtered JSON copy of it on the first launch for the GM
// service ("gmConversionData", sent once per installation by ZepGmReporting), decides
// whether the install came from a campaign link, and sends a few named events to the SDK:
// "FirstSession", "ATTNativeOverlay" (from the tracking-authorization events),
// "ATTCustomOverlay" (the tracking-authorization overlay calls Report) and "level_reached_N".
//
// A scene singleton of the first scene; it survives scene loads. On the desktop the
// conversion data comes from the file "sdk.appsFlyer.desktopAttributionFile" names (see
// platform/sdk/Sdk.h).

#include <optional>
#include <string>
#include <vector>

#include "foundation/SingletonBehaviour.h"
#include "foundation/log/ZepLog.h"
#include "gm/ZepGmIDFAController.h"
#include "platform/core/Event.h"
#include "platform/sdk/Sdk.h"

namespace ZephyrAnalytics {

class ZepGMAppsFlyerController : public ZephyrUtils::SingletonBehaviour<ZepGMAppsFlyerController> {
public:
    using EventValues = Platform::Sdk::TextFields;

    /// Sends an event through the SDK (no controller needed).
    static void Report(const std::string& eventName, const std::optional<EventValues>& eventValues);
    /// "level_reached_<level>", without values.
    static void SendLevelReachedEvent(int level);

    /// The install came from a campaign link: the conversion data's "af_status" is not
    /// "Organic" (an empty status counts as a link).
    bool IsDeeplinkSession() const { return _afStatus != "Organic"; }
    bool IsDeeplinkCheckCompleted() const { return _isDeeplinkCheckCompleted; }
    /// Setting it to true raises DeeplinkCheckCompleted(whether a status was found).
    void SetIsDeeplinkCheckCompleted(bool value);
    /// Raised when the conversion data has been evaluated, with whether it had a status.
    static Platform::Event<bool>& DeeplinkCheckCompleted();

    // The SDK's listener (the SDK calls these on the main thread).
    void OnConversionDataSuccess(const std::string& conversionData);
    void OnConversionDataFail(const std::string& error);
    void OnAppOpenAttribution(const std::string& attributionData);
    void OnAppOpenAttributionFailure(const std::string& error);

    /// The tracking-authorization prompt started / its status changed: reported as
    /// "ATTNativeOverlay" once the GM client is initialized.
    static void OnNativeAuthorizationStarted(bool atStart, bool isInitial, int count);
    static void OnAuthorizationStatusChanged(ZephyrGM::IDFAAuthorizationStatus status);

    /// The developer key of the configuration; never write it to a log line.
    static std::string DevToken();
    /// Forgets the static state (a fresh process).
    static void ResetStatics();

    static const ZephyrLog::ZepLog Log;

    void Fields(Platform::FieldVisitor& f) override;
    void Start() override;
    void OnDestroy() override;

protected:
    void OnSetUp() override {}

private:
    void DeeplinkDecision(const std::string& status);
    static void ReportAuthorization(const std::string& decision);

    // Conversion-data keys dropped before the data is stored.
    std::vector<std::string> _excludedFieldList{
        "click_time",     "is_branded_link",   "ts",
        "agency",         "http_referrer",     "af_cpi",
        "cost_cents_USD", "is_universal_link", "install_time",
        "iscache",        "af_click_lookback", "af_r",
        "clickid",        "is_first_launch",   "redirect_response_data",
        "orig_cost",      "match_type",        "retargeting_conversion_type",
        "af_message"};
    bool _isDeeplinkCheckCompleted = false;
    std::string _afStatus;
    Platform::SubscriptionId _statusSubscription = 0, _nativeSubscription = 0;
};

}  // namespace ZephyrAnalytics
