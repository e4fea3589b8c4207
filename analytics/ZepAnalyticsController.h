#pragma once
// The one entry point through which the game reports analytics events. An event is a name,
// an optional value to sum and an optional map of named parameters; the controller raises it
// once and every connector forwards it to its service in that service's own form:
//   - GameAnalytics gets a design event whose id packs the first four parameters
//     ("ATTCustomOverlay:AbTestId_3:AbTestGroup_1:Result_Allow:AtStart_True"), sent once the
//     GM client is initialized (queued until then, in order);
//   - the engine's analytics service gets a custom event with every parameter, at once.
// Neither service receives the value to sum.
//
// The controller also reports two events of its own: "FirstOpen" once the GM handshake is
// done on the installation's first session, and "FirstLevelCompleted" once per installation
// when the first level ends (ReportFirstLevelCompleted, persisted as "gmFirstLevelCompleted").
//
//     ZepAnalyticsController::Report("Test Event 1", std::nullopt, params);
//
// Reports made before a controller has been created go nowhere.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/Value.h"
#include "platform/core/Event.h"
#include "platform/core/GameObject.h"

namespace ZephyrAnalytics {

using ZephyrUtils::ValueMap;

enum class SupportedAnalyticsTools { GameAnalytics = 0, EngineAnalytics = 1 };

/// Forwards every report to one analytics service. The constructor subscribes
/// InitializeConnector() to the controller's initialization.
class ZepAnalyticsConnectorBase {
public:
    ZepAnalyticsConnectorBase();
    virtual ~ZepAnalyticsConnectorBase();
    ZepAnalyticsConnectorBase(const ZepAnalyticsConnectorBase&) = delete;
    ZepAnalyticsConnectorBase& operator=(const ZepAnalyticsConnectorBase&) = delete;

    virtual std::string ConnectorName() const = 0;
    /// Starts listening to the controller's reports.
    virtual void InitializeConnector();
    virtual void Report(const std::string& eventName, std::optional<float> valueToSum,
                        const std::optional<ValueMap>& parameters);

    /// Shared by every connector.
    static const ZephyrLog::ZepLog Log;

private:
    Platform::SubscriptionId _initializedSubscription = 0, _reportSubscription = 0;
};

class ZepGameAnalyticsConnector final : public ZepAnalyticsConnectorBase {
public:
    std::string ConnectorName() const override { return "Game Analytics"; }
    /// Also starts the SDK once the GM client is initialized (custom id = the player id).
    void InitializeConnector() override;
    void Report(const std::string& eventName, std::optional<float> valueToSum,
                const std::optional<ValueMap>& parameters) override;

    /// The design-event id: the name, then ":" + key + "_" + value for the first four
    /// parameters in their order. An empty map logs a hint and gives the name alone.
    static std::string MapDictionaryToHierarchyString(const std::string& eventName,
                                                      const std::optional<ValueMap>& parameters);
};

class ZepEngineAnalyticsConnector final : public ZepAnalyticsConnectorBase {
public:
    /// The engine analytics service's display name.
    std::string ConnectorName() const override;
    void Report(const std::string& eventName, std::optional<float> valueToSum,
                const std::optional<ValueMap>& parameters) override;
};

/// The scene component of the first scene; it survives scene loads.
class ZepAnalyticsController : public Platform::Component {
public:
    /// Raises ReportSent with the three arguments (nowhere before a controller exists).
    static void Report(const std::string& eventName, std::optional<float> valueToSum = std::nullopt,
                       const std::optional<ValueMap>& parameters = std::nullopt);
    /// Reports "FirstLevelCompleted" unless it was reported (or marked) on this installation.
    static void ReportFirstLevelCompleted();

    /// Every report; the connectors listen. For the framework's own connectors.
    static Platform::Event<const std::string&, std::optional<float>, const std::optional<ValueMap>&>&
    ReportSent();
    /// Raised once, at the end of the controller's initialization.
    static Platform::Event<>& AnalyticsControllerInitialized();

    /// The connector for a tool (null when there is none). Transient.
    ZepAnalyticsConnectorBase* Connector(SupportedAnalyticsTools tool) const;

    /// Clears the static events (a fresh process).
    static void ResetStatics();

    static constexpr const char* FirstLevelCompletedKey = "gmFirstLevelCompleted";
    /// Kept by installs of the game from before this controller existed.
    static constexpr const char* LegacyFirstLevelCompletedKey = "facebookFirstLevelCompleted";
    static const ZephyrLog::ZepLog Log;

    void Awake() override;

private:
    void Initialize();
    static void MigrateLegacyFirstLevelKey();

    std::map<SupportedAnalyticsTools, std::unique_ptr<ZepAnalyticsConnectorBase>> _connectors;
};

}  // namespace ZephyrAnalytics
