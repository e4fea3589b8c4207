/*
 * Links the attribution SDK to the GM client along two paths. Start configures the SDK and hands
 * it a listener; conversion data then runs through OnConversionDataSuccess and DeeplinkDecision,
 * ending in the DeeplinkCheckCompleted event. Tracking-authorization events go through static
 * handlers into ReportAuthorization, which combines the latest decision with values remembered
 * from the last native start. Work that needs the GM configuration or reporting object is passed
 * to DoAfterInitialized, so it can be requested before the client is ready.
 */
#include "analytics/ZepGMAppsFlyerController.h"

#include <algorithm>
#include <cctype>

#include "foundation/utils/DeviceUtility.h"
#include "foundation/utils/Value.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmReporting.h"
#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/Format.h"
#include "platform/core/ProcessState.h"
#include "platform/device/Application.h"
#include "platform/prefs/PreferenceStore.h"

namespace ZephyrAnalytics {

using ZephyrGM::IDFAAuthorizationStatus;
using ZephyrGM::ZepGm;
using ZephyrGM::ZepGmIDFAController;
using ZephyrLog::DebugLevels;
using ZephyrUtils::ValueMap;

namespace {

// Kept outside the controller because the authorization handlers and the queued reports are static
// and use no instance.
struct Statics {
    Platform::Event<bool> deeplinkCheckCompleted;
    // The last native authorization start.
    bool isAuthorizationInitiatedAtStart = false;
    int authorizationCount = 0;
    bool isInitialAuthorization = false;
};
Statics& S() {
    static Statics statics;
    return statics;
}

// These texts are sent as the event's "Result", so changing one changes the reported data. The
// return after the switch covers a value outside the enumerators.
const char* StatusName(IDFAAuthorizationStatus status) {
    switch (status) {
        case IDFAAuthorizationStatus::NotNecessary:
            return "NotNecessary";
        case IDFAAuthorizationStatus::NotDetermined:
            return "NotDetermined";
        case IDFAAuthorizationStatus::Restricted:
            return "Restricted";
        case IDFAAuthorizationStatus::Denied:
            return "Denied";
        case IDFAAuthorizationStatus::Authorized:
            return "Authorized";
    }
    return "NotDetermined";
}

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

// Taking unsigned char matters: std::isalnum is undefined for negative values, which a plain char
// can hold. A 22-character key with one hyphen fails, as does one of 21 letters.
bool IsDevKeyShaped(const std::string& key) {
    return key.size() == 22 &&
           std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

const ZephyrLog::ZepLog ZepGMAppsFlyerController::Log{"ZepGMAppsFlyerController", DebugLevels::Debug};

Platform::Event<bool>& ZepGMAppsFlyerController::DeeplinkCheckCompleted() {
    return S().deeplinkCheckCompleted;
}

void ZepGMAppsFlyerController::ResetStatics() { S() = Statics{}; }

std::string ZepGMAppsFlyerController::DevToken() {
    return Platform::Config::GetString("sdk.appsFlyer.devKey");
}

void ZepGMAppsFlyerController::Fields(Platform::FieldVisitor& f) {
    f.Field("_excludedFieldList", _excludedFieldList);
}

// The event's argument comes from _afStatus, so the status has to be stored before this is called
// with true. "Organic" raises true and an empty status raises false: the argument tells whether a
// status exists, not whether a link was found. Passing false only changes the flag.
void ZepGMAppsFlyerController::SetIsDeeplinkCheckCompleted(bool value) {
    _isDeeplinkCheckCompleted = value;
    if (value) S().deeplinkCheckCompleted.Raise(!_afStatus.empty());
}

// --- Start ----------------------------------------------------------------------------------

void ZepGMAppsFlyerController::Start() {
    GetGameObject().DontDestroyOnLoad();
    // The status subscription is made only while the user's answer is still pending; otherwise its
    // id stays 0.
    if (ZepGmIDFAController::IsAuthorizationNeeded() &&
        ZepGmIDFAController::Status() == IDFAAuthorizationStatus::NotDetermined)
        _statusSubscription = ZepGmIDFAController::AuthorizationStatusChanged().Subscribe(
            [](IDFAAuthorizationStatus status) { OnAuthorizationStatusChanged(status); });
    _nativeSubscription = ZepGmIDFAController::IDFANativeUiAuthorizationInitiated().Subscribe(
        [](bool atStart, bool isInitial, int count) {
            OnNativeAuthorizationStarted(atStart, isInitial, count);
        });

    Platform::Sdk::AttributionSdk& sdk = Platform::Sdk::Sdks::Attribution();
    sdk.SetIsDebug(false);

    std::string deviceId = ZepGm::Config()
                               ? ZepGm::Config()->SavedDeviceId()
                               : Platform::Prefs::Get().GetString(ZephyrGM::ZepGmConfig::DeviceIdKey);
    if (deviceId.empty()) deviceId = ZephyrUtils::DeviceUtility::GetDeviceUniqueId();
    Log.Debug("Device ID: " + deviceId, "Appsflyer Start");
    sdk.SetCustomerUserId(ZephyrUtils::DeviceUtility::GetDeviceUniqueId());

    const std::string bundleId = Platform::Application::Identifier();
    if (bundleId.empty()) {
        Log.Warning("Appsflyer cannot be initialized since AndroidId cannot be found in the project.");
    } else {
        const std::string devKey = DevToken();
        // A badly shaped key only causes a warning, which leaves the key itself out; InitSdk is
        // still called with it.
        if (!IsDevKeyShaped(devKey))
            Platform::Console::Warning(
                "AppsFlyer: the developer key sdk.appsFlyer.devKey of the configuration is missing or not 22 "
                "letters and digits; the SDK will refuse it.");
        Platform::Sdk::AttributionListener listener;
        // The callbacks can outlive this controller, so a captured raw pointer could dangle. Each
        // one looks the controller up through the Ref and does nothing when Get gives null.
        Platform::Ref<ZepGMAppsFlyerController> self(this);
        listener.onConversionDataSuccess = [self](const std::string& data) {
            if (auto* c = self.Get()) c->OnConversionDataSuccess(data);
        };
        listener.onConversionDataFail = [self](const std::string& error) {
            if (auto* c = self.Get()) c->OnConversionDataFail(error);
        };
        listener.onAppOpenAttribution = [self](const std::string& data) {
            if (auto* c = self.Get()) c->OnAppOpenAttribution(data);
        };
        listener.onAppOpenAttributionFailure = [self](const std::string& error) {
            if (auto* c = self.Get()) c->OnAppOpenAttributionFailure(error);
        };
        sdk.SetCollectAndroidId(true);
        sdk.InitSdk(devKey, bundleId, std::move(listener));
    }
    sdk.StartSdk();

    // The configuration is fetched inside the callback, because it may not exist yet when Start
    // runs. Report is static, so the callback needs no controller.
    ZephyrGM::ZepGmControllerBase::DoAfterInitialized([] {
        const ZephyrGM::ZepGmConfig* config = ZepGm::Config();
        if (!config || !config->IsFirstSession()) return;
        Log.Debug("Sending first session report...");
        Report("FirstSession", EventValues{{"Source", config->GetNonEmptyRefSource()}});
        Log.Debug("First session report sent!");
    });
}

void ZepGMAppsFlyerController::OnDestroy() {
    ZepGmIDFAController::AuthorizationStatusChanged().Unsubscribe(_statusSubscription);
    ZepGmIDFAController::IDFANativeUiAuthorizationInitiated().Unsubscribe(_nativeSubscription);
}

// --- Events ---------------------------------------------------------------------------------

void ZepGMAppsFlyerController::Report(const std::string& eventName,
                                      const std::optional<EventValues>& eventValues) {
    Platform::Sdk::Sdks::Attribution().SendEvent(eventName, eventValues);
}

// Level 12 is sent under the name level_reached_12, so each level is an event of its own.
void ZepGMAppsFlyerController::SendLevelReachedEvent(int level) {
    Log.Debug("Sending level reached event: " + std::to_string(level));
    Report(Platform::Format("level_reached_{0}", level), std::nullopt);
}

// --- Conversion data ------------------------------------------------------------------------

void ZepGMAppsFlyerController::OnConversionDataSuccess(const std::string& conversionData) {
    Platform::Sdk::AttributionSdk& sdk = Platform::Sdk::Sdks::Attribution();
    Log.Debug("didReceiveConversionData", conversionData);
    Log.Debug("AppsFlyerId: " + sdk.GetAppsFlyerId());

    ValueMap data;
    std::string error;
    // JSON that parses but is not an object, such as [1], also takes the error branch, which is
    // why the message has a fallback for an empty error. In either case data stays empty and the
    // steps below go on with it.
    if (auto parsed = ZephyrUtils::Json::Parse(conversionData, &error); parsed && parsed->AsMap()) {
        data = *parsed->AsMap();
    } else {
        // Nothing is stored from it; the check still completes, so nobody waits forever.
        Platform::Console::Error("AppsFlyer: the conversion data is not a JSON object (" +
                                 (error.empty() ? std::string("another JSON value") : error) +
                                 "); it is ignored for this launch.");
    }
    const ZephyrUtils::Value* firstLaunch = data.Find("is_first_launch");
    // Copied out before the loop below, because "is_first_launch" is itself among the keys
    // excluded by default and would no longer be found. A missing value counts as not the first
    // launch.
    const bool first = firstLaunch && firstLaunch->AsBool() && *firstLaunch->AsBool();
    for (const std::string& key : _excludedFieldList) data.Remove(key);
    // Added after the exclusions and only if absent, so an id delivered with the data wins over
    // the one asked from the SDK.
    if (!data.Has("appsFlyerId")) data.Set("appsFlyerId", sdk.GetAppsFlyerId());
    // Later launches skip this, so they do not overwrite the copy from the first one.
    if (first) {
        Log.Debug("First Launch, writing conversion data");
        if (ZephyrGM::ZepGmConfig* config = ZepGm::Config())
            config->SetConversionData(ZephyrUtils::Json::Serialize(ZephyrUtils::Value(data)));
        else
            Platform::Console::Error(
                "AppsFlyer: conversion data arrived before the GM client was set up; it cannot be kept. "
                "Place the GM controller before the AppsFlyer controller in the first scene.");
    }
    // The status is looked up in the filtered data, so excluding "af_status" would make each
    // launch look as if it had none. After unreadable data the status is empty: IsDeeplinkSession
    // is then true, while DeeplinkCheckCompleted is raised with false.
    const ZephyrUtils::Value* status = data.Find("af_status");
    DeeplinkDecision(status && status->AsString() ? *status->AsString() : std::string());
}

void ZepGMAppsFlyerController::DeeplinkDecision(const std::string& status) {
    _afStatus = status;
    if (IsDeeplinkSession())
        Log.Info("Valid Deeplink is FOUND!");
    else
        Log.Info("Valid deeplink could NOT be found!");
    // A missing configuration also leads to the queued update. On a first launch the caller has
    // already handed the conversion data to the configuration, ahead of this update.
    if (const ZephyrGM::ZepGmConfig* config = ZepGm::Config(); config && config->IsAttributionUpdated()) {
        Log.Debug("Attribution is ALREADY updated!");
    } else {
        ZepGm::DoAfterInitialized([] {
            if (ZephyrGM::ZepGmReporting* reporting = ZepGm::Reporting())
                reporting->UpdatePlayerAttribution();
        });
    }
    // Comes last, so listeners find both the status and the completed flag already set.
    SetIsDeeplinkCheckCompleted(true);
}

void ZepGMAppsFlyerController::OnConversionDataFail(const std::string& error) {
    Log.Debug("didReceiveConversionDataWithError", error);
}

void ZepGMAppsFlyerController::OnAppOpenAttribution(const std::string& attributionData) {
    Log.Debug("onAppOpenAttribution", attributionData);
    (void)ZephyrUtils::Json::Parse(attributionData);  // read, as the SDK does; nothing uses it yet
}

void ZepGMAppsFlyerController::OnAppOpenAttributionFailure(const std::string& error) {
    Log.Debug("onAppOpenAttributionFailure", error);
}

// --- Tracking authorization -----------------------------------------------------------------

void ZepGMAppsFlyerController::OnNativeAuthorizationStarted(bool atStart, bool isInitial, int count) {
    // The values are stored before the report, which reads them from here. They stay in place for
    // later status changes, which carry no such values themselves.
    S().isAuthorizationInitiatedAtStart = atStart;
    S().isInitialAuthorization = isInitial;
    S().authorizationCount = count;
    ReportAuthorization("Initiated");
}

void ZepGMAppsFlyerController::OnAuthorizationStatusChanged(IDFAAuthorizationStatus status) {
    Log.Debug("Report Authorization status: ", StatusName(status));
    ReportAuthorization(StatusName(status));
}

// The decision is copied into the callback, but the start values are read when it runs. If starts
// with count 1 and then 2 arrive before the GM client is ready, both "Initiated" events carry
// Count 2.
void ZepGMAppsFlyerController::ReportAuthorization(const std::string& decision) {
    ZepGm::DoAfterInitialized([decision] {
        const ZephyrGM::ZepGmConfig* config = ZepGm::Config();
        // Both test ids are sent as 0 when there is no configuration.
        const std::string abTestId = std::to_string(config ? config->AbTestId() : 0);
        const std::string abTestGroup = std::to_string(config ? config->AbTestGroup() : 0);
        const Statics& s = S();
        Log.Debug(Platform::Format(
            "ATTNativeOverlay event Reported!\nAbTestId: {0}\nAbTestGroup: {1}\nResult: {2}\nAtStart: {3}\n"
            "IsInitial: {4}\nCount: {5}",
            abTestId, abTestGroup, decision, TrueFalse(s.isAuthorizationInitiatedAtStart),
            TrueFalse(s.isInitialAuthorization), s.authorizationCount));
        Report("ATTNativeOverlay", EventValues{{"AbTestId", abTestId},
                                               {"AbTestGroup", abTestGroup},
                                               {"Result", decision},
                                               {"AtStart", TrueFalse(s.isAuthorizationInitiatedAtStart)},
                                               {"IsInitial", TrueFalse(s.isInitialAuthorization)},
                                               {"Count", std::to_string(s.authorizationCount)}});
    });
}

namespace {
// Registers the reset so that subscribers and authorization values do not carry over into a fresh
// process; ResetStatics replaces the whole struct, which covers fields added later.
const Platform::ProcessReset kZepGMAppsFlyerControllerReset{
    "ZepGMAppsFlyerController", Platform::ResetStage::Framework, &ZepGMAppsFlyerController::ResetStatics};
}  // namespace

}  // namespace ZephyrAnalytics
