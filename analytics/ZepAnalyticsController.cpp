/*
 * Delivers each analytics report to several services through two static events instead of direct
 * calls. Awake creates the connectors, whose constructors subscribe to the initialized event;
 * Initialize raises that event at its end, and only then does a connector subscribe to the
 * reports. From there a static Report travels through reportSent to each connector's own Report,
 * which shapes the parameters for its service. The connectors must therefore exist before the
 * initialized event is raised.
 */
#include "analytics/ZepAnalyticsController.h"

#include <algorithm>

#include "gm/ZepGm.h"
#include "gm/ZepGmConfig.h"
#include "platform/core/Format.h"
#include "platform/core/ProcessState.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/sdk/Sdk.h"

namespace ZephyrAnalytics {

using ZephyrLog::DebugLevels;
using ZephyrLog::ZepLog;
using ZephyrUtils::Value;

namespace {

struct Events {
    Platform::Event<const std::string&, std::optional<float>, const std::optional<ValueMap>&> reportSent;
    Platform::Event<> initialized;
};
Events& E() {
    static Events events;
    return events;
}

// Dereferencing the result of each accessor relies on the matching case having established the
// type. Lists and maps are flattened to JSON text, so the list [1,2] arrives at the service as a
// string.
Platform::Sdk::Value ToSdkValue(const Value& value) {
    switch (value.GetType()) {
        case Value::Type::Null:
            return std::monostate{};
        case Value::Type::Bool:
            return *value.AsBool();
        case Value::Type::Int:
            return *value.AsInt();
        case Value::Type::Double:
            return *value.AsDouble();
        case Value::Type::String:
            return *value.AsString();
        case Value::Type::List:
        case Value::Type::Map:
            return ZephyrUtils::Json::Serialize(value);
    }
    return std::monostate{};
}

}  // namespace

// --- Connectors -------------------------------------------------------------------------------

const ZepLog ZepAnalyticsConnectorBase::Log{"ZepAnalyticsConnectorBase", DebugLevels::Debug};

// The handler calls the virtual InitializeConnector when the event is raised, by which time the
// derived object is complete and its override runs. A direct call from this constructor would
// reach the base version instead.
ZepAnalyticsConnectorBase::ZepAnalyticsConnectorBase() {
    _initializedSubscription = E().initialized.Subscribe([this] { InitializeConnector(); });
}

// Both handlers capture this, so they have to be removed before the object goes. The report id is
// still 0 if initialization never ran.
ZepAnalyticsConnectorBase::~ZepAnalyticsConnectorBase() {
    E().initialized.Unsubscribe(_initializedSubscription);
    E().reportSent.Unsubscribe(_reportSubscription);
}

void ZepAnalyticsConnectorBase::InitializeConnector() {
    Log.Debug(Platform::Format("Connector for {0} initializing.", ConnectorName()));
    // Dropping the previous subscription first keeps a repeated initialization from delivering
    // each report twice.
    E().reportSent.Unsubscribe(_reportSubscription);
    _reportSubscription = E().reportSent.Subscribe(
        [this](const std::string& name, std::optional<float> value,
               const std::optional<ValueMap>& parameters) { Report(name, value, parameters); });
    Log.Debug(Platform::Format("{0} Connector listening...", ConnectorName()));
}

void ZepAnalyticsConnectorBase::Report(const std::string& eventName, std::optional<float>,
                                       const std::optional<ValueMap>&) {
    Log.Debug("Trying to send custom event report with " + eventName);
}

void ZepGameAnalyticsConnector::InitializeConnector() {
    ZepAnalyticsConnectorBase::InitializeConnector();
    Log.Debug("Waiting for Game Master to initialize.");
    // The player id is read inside the callback because it depends on the GM client, and it is set
    // before Initialize so that the SDK starts with it. The callback captures nothing and so does
    // not depend on this connector's lifetime.
    ZephyrGM::ZepGm::DoAfterInitialized([] {
        Log.Debug("Game Master initialized. Initializing the SDK.");
        Platform::Sdk::GameAnalyticsSdk& sdk = Platform::Sdk::Sdks::GameAnalytics();
        sdk.SetCustomId(std::to_string(ZephyrGM::ZepGm::PlayerId()));
        Log.Debug("Starting  to initialize the SDK");
        Log.Debug("Initializing the GameAnalytics SDK");
        sdk.Initialize();
    });
}

// The name and parameters are copied into the callback, since the caller's references may be gone
// when it runs. The value to sum goes no further than the base call.
void ZepGameAnalyticsConnector::Report(const std::string& eventName, std::optional<float> valueToSum,
                                       const std::optional<ValueMap>& parameters) {
    ZepAnalyticsConnectorBase::Report(eventName, valueToSum, parameters);
    // The SDK is reached at send time, not captured: the connector may be gone by then.
    ZephyrGM::ZepGm::DoAfterInitialized([eventName, parameters] {
        const std::string id = MapDictionaryToHierarchyString(eventName, parameters);
        Log.Debug("Game Analytics sending New Design Event");
        Platform::Sdk::Sdks::GameAnalytics().NewDesignEvent(id);
    });
}

std::string ZepGameAnalyticsConnector::MapDictionaryToHierarchyString(
    const std::string& eventName, const std::optional<ValueMap>& parameters) {
    std::string id = eventName;
    if (!parameters) return id;
    if (parameters->Empty()) {
        Log.Debug(Platform::Format(
            "You have tried to send an event with empty parameters dictionary in {0} event. You either "
            "forgot "
            "to add keys in that dictionary, or unnecessarily added that parameter variable.",
            eventName));
        return id;
    }
    int taken = 0;
    for (const auto& [key, value] : *parameters) {
        // The test uses the count before the increment: the first four entries see 0 to 3 and are
        // added, the fifth sees 4 and ends the loop.
        if (taken++ == 4) break;
        id += ":" + key + "_" + value.ToText();
    }
    return id;
}

std::string ZepEngineAnalyticsConnector::ConnectorName() const {
    return Platform::Sdk::Sdks::EngineAnalytics().DisplayName();
}

void ZepEngineAnalyticsConnector::Report(const std::string& eventName, std::optional<float> valueToSum,
                                         const std::optional<ValueMap>& parameters) {
    ZepAnalyticsConnectorBase::Report(eventName, valueToSum, parameters);
    Log.Debug(ConnectorName() + " sending new Custom Event");
    // Left unset when the caller gave no map, whereas an empty map produces a present but empty
    // list, so the two cases stay distinct in the service call.
    std::optional<Platform::Sdk::Fields> fields;
    if (parameters) {
        fields.emplace();
        for (const auto& [key, value] : *parameters) fields->emplace_back(key, ToSdkValue(value));
    }
    Platform::Sdk::Sdks::EngineAnalytics().CustomEvent(eventName, fields);
}

// --- Controller -------------------------------------------------------------------------------

const ZepLog ZepAnalyticsController::Log{"ZepAnalyticsController", DebugLevels::Debug};

Platform::Event<const std::string&, std::optional<float>, const std::optional<ValueMap>&>&
ZepAnalyticsController::ReportSent() {
    return E().reportSent;
}
Platform::Event<>& ZepAnalyticsController::AnalyticsControllerInitialized() { return E().initialized; }

void ZepAnalyticsController::ResetStatics() {
    E().reportSent.Clear();
    E().initialized.Clear();
}

void ZepAnalyticsController::Report(const std::string& eventName, std::optional<float> valueToSum,
                                    const std::optional<ValueMap>& parameters) {
    E().reportSent.Raise(eventName, valueToSum, parameters);
}

// The mark is written before the report goes out, so a second call, even one made while the first
// report is being handled, reads 1 and returns. Any stored value other than 1 counts as not yet
// reported.
void ZepAnalyticsController::ReportFirstLevelCompleted() {
    Platform::PreferenceStore& prefs = Platform::Prefs::Get();
    if (prefs.GetInt(FirstLevelCompletedKey) == 1) return;
    prefs.SetInt(FirstLevelCompletedKey, 1);
    Report("FirstLevelCompleted");
}

// The map keeps ownership, so the pointer must not outlive the controller. Before Awake the map is
// empty and every lookup gives null.
ZepAnalyticsConnectorBase* ZepAnalyticsController::Connector(SupportedAnalyticsTools tool) const {
    auto it = _connectors.find(tool);
    return it == _connectors.end() ? nullptr : it->second.get();
}

void ZepAnalyticsController::Awake() {
    GetGameObject().DontDestroyOnLoad();
    // Created in this order, so they initialize (and later receive reports) in this order.
    _connectors[SupportedAnalyticsTools::EngineAnalytics] = std::make_unique<ZepEngineAnalyticsConnector>();
    _connectors[SupportedAnalyticsTools::GameAnalytics] = std::make_unique<ZepGameAnalyticsConnector>();
    Initialize();
}

void ZepAnalyticsController::Initialize() {
    Log.Debug("Initializing the controller.");
    MigrateLegacyFirstLevelKey();
    // Registered before the connectors start: at GM initialization "FirstOpen" goes out first.
    ZephyrGM::ZepGm::DoAfterInitialized([] {
        if (const ZephyrGM::ZepGmConfig* config = ZephyrGM::ZepGm::Config();
            config && config->IsFirstSession())
            Report("FirstOpen");
    });
    E().initialized.Raise();
}

// Installs from before this controller kept their "first level done" mark under the legacy
// key; those players have already been counted and must not be counted again. A fresh install
// has no legacy key and reports "FirstLevelCompleted" when its first level ends.
void ZepAnalyticsController::MigrateLegacyFirstLevelKey() {
    Platform::PreferenceStore& prefs = Platform::Prefs::Get();
    // Only the key's presence counts; its value is not read and the key is left in place. The
    // method can therefore run at each start and, once the new mark is 1, changes nothing.
    if (!prefs.HasKey(LegacyFirstLevelCompletedKey)) return;
    if (prefs.GetInt(FirstLevelCompletedKey) == 1) return;
    Log.Debug("Replacing facebook level completed key.");
    prefs.SetInt(FirstLevelCompletedKey, 1);
}

namespace {
const Platform::ProcessReset kZepAnalyticsControllerReset{
    "ZepAnalyticsController", Platform::ResetStage::Framework, &ZepAnalyticsController::ResetStatics};
}  // namespace

}  // namespace ZephyrAnalytics
