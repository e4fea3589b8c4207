#pragma once
// The outside SDKs the framework talks to, one interface each: the GameAnalytics SDK, the
// engine's own analytics service, the AppsFlyer attribution SDK and the Facebook SDK. Only
// the calls the framework makes are here.
//
// Sections: values · GameAnalyticsSdk · EngineAnalyticsService · AttributionSdk · SocialSdk ·
// Sdks (where the framework finds them)
//
// The desktop build has no SDK to hand the calls to: its implementations record every call
// instead, one JSON line per call (time, SDK, call, arguments) appended to "sdk-calls.jsonl"
// in the data folder, plus a debug line on the console, so a tester sees exactly what a phone
// build would send. Secrets (developer keys) are never recorded: the record says only that
// one was given and how long it is. Tests install fakes in their place.
//
// Callbacks of an SDK (initialization done, conversion data) arrive on a later frame of the
// running engine, at the start of that frame, as a phone SDK's main-thread callbacks would.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace Platform::Sdk {

// --- Values ------------------------------------------------------------------------------

/// One argument or event parameter as an SDK takes it (monostate: none).
using Value = std::variant<std::monostate, bool, int64_t, double, std::string>;
/// Named values in the caller's order.
using Fields = std::vector<std::pair<std::string, Value>>;
/// Named texts in the caller's order (the attribution SDK's events take only texts).
using TextFields = std::vector<std::pair<std::string, std::string>>;

// --- GameAnalytics -------------------------------------------------------------------------

class GameAnalyticsSdk {
public:
    virtual ~GameAnalyticsSdk() = default;
    /// The id the SDK files this player's events under.
    virtual void SetCustomId(const std::string& id) = 0;
    /// Starts the SDK with the game and secret keys of its own settings. Design events sent
    /// before this are held and go out now, in the order they came, never dropped.
    virtual void Initialize() = 0;
    /// A design event: the id is the whole event ("Name:Key_Value:...").
    virtual void NewDesignEvent(const std::string& eventId) = 0;
};

// --- Engine analytics ----------------------------------------------------------------------

class EngineAnalyticsService {
public:
    virtual ~EngineAnalyticsService() = default;
    /// The service's name as people know it.
    virtual std::string DisplayName() const = 0;
    /// A custom event with its parameters as given (none is not the same as empty).
    virtual void CustomEvent(const std::string& name, const std::optional<Fields>& parameters) = 0;
};

// --- Attribution ---------------------------------------------------------------------------

/// What the attribution SDK tells its listener; each takes the SDK's text (JSON or an error).
struct AttributionListener {
    std::function<void(const std::string& conversionData)> onConversionDataSuccess;
    std::function<void(const std::string& error)> onConversionDataFail;
    std::function<void(const std::string& attributionData)> onAppOpenAttribution;
    std::function<void(const std::string& error)> onAppOpenAttributionFailure;
};

class AttributionSdk {
public:
    virtual ~AttributionSdk() = default;
    virtual void SetIsDebug(bool on) = 0;
    virtual void SetCustomerUserId(const std::string& id) = 0;
    /// Android only: lets the SDK read the Android id.
    virtual void SetCollectAndroidId(bool collect) = 0;
    /// `devKey` is a secret: it is never written anywhere in the clear.
    virtual void InitSdk(const std::string& devKey, const std::string& appId,
                         AttributionListener listener) = 0;
    /// The install's conversion data (and a deep link, if any) reach the listener on a later
    /// frame. Without InitSdk first nothing arrives (a warning says so).
    virtual void StartSdk() = 0;
    /// The SDK's own id of this install; the same for the life of the installation.
    virtual std::string GetAppsFlyerId() = 0;
    /// An in-app event; values none is not the same as empty.
    virtual void SendEvent(const std::string& name, const std::optional<TextFields>& values) = 0;
};

// --- Social (Facebook) ---------------------------------------------------------------------

class SocialSdk {
public:
    virtual ~SocialSdk() = default;
    virtual bool IsInitialized() const = 0;
    /// `onInitComplete` runs on a later frame, when initialization is over (check
    /// IsInitialized() for the outcome). `onHideGame(false)` runs when the SDK's own screens
    /// cover the game and `onHideGame(true)` when the game shows again.
    virtual void Init(std::function<void()> onInitComplete,
                      std::function<void(bool isGameShown)> onHideGame) = 0;
    virtual void ActivateApp() = 0;
    virtual void SetAdvertiserTrackingEnabled(bool enabled) = 0;
};

// --- Where the framework finds them --------------------------------------------------------

class Sdks {
public:
    /// The installed SDK, or the desktop one (made on first use). Transient reference: do not
    /// keep it across a Reset().
    static GameAnalyticsSdk& GameAnalytics();
    static EngineAnalyticsService& EngineAnalytics();
    static AttributionSdk& Attribution();
    static SocialSdk& Social();

    /// Replaces one SDK (tests install fakes); null goes back to the desktop one.
    static void Install(std::unique_ptr<GameAnalyticsSdk> sdk);
    static void Install(std::unique_ptr<EngineAnalyticsService> sdk);
    static void Install(std::unique_ptr<AttributionSdk> sdk);
    static void Install(std::unique_ptr<SocialSdk> sdk);

    /// Forgets every SDK, installed or desktop (a fresh process). Callbacks still queued in the
    /// running engine are dropped with it.
    static void Reset();
};

}  // namespace Platform::Sdk
