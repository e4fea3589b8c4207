#pragma once
// The GM client's static facade: owns the client's shared objects (configuration, game
// settings, live tuning, remote settings), runs the initialization handshake that gives the
// device its player id, A/B-test assignment, game settings and server time, retries it every
// 10 s of real time until it succeeds, and tells the rest of the game when it is done.
//
// Sections: InitializationStatus · ZepGm · WaitUntilWithTimeout · ZepGmHelper
//
// Every GM request is a form POST to "<tracker URL>/<endpoint>" that starts with
// "clientApiVersion", "secretKey" and "gameId" (CreateRequest); replies are JSON objects with
// "ServerReturnCode" 0 for success (ZepGmHelper::GetServerResult).

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/Value.h"
#include "gm/ZepGmConfig.h"
#include "gm/ZepGmGameSettings.h"
#include "platform/core/DateTime.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/web/WebRequest.h"

namespace ZephyrGM {

class ZepGmLiveTune;
class ZepGmPlayerProgress;
class ZepGmReporting;
class ZepRemoteSettingsProvider;

enum class InitializationStatus : int32_t {
    Failed = -1,
    NotStarted = 0,
    Initializing = 1,
    RetryingToSolveConnectionProblems = 2,
    WaitingToConnectInternet = 3,
    Initialized = 5,
};
const char* ToString(InitializationStatus status);

class ZepGm {
public:
    using InitializedHandler = std::function<void(const ZephyrUtils::ValueMap&, const ZepGmGameSettings&)>;

    /// Builds the facade's shared objects with the given game settings (the controller does
    /// this once). A second call is refused with a warning.
    static void Create(const ZepGmGameSettings& gameSettings);
    static bool IsCreated();

    /// Starts the handshake: waits for a connection, then posts "/initialize".
    static void Initialize(std::shared_ptr<ZepGmConfig> config);
    /// The request frame every endpoint starts from.
    static Platform::WebForm CreateRequest();

    /// Runs now when initialized, else once when the handshake succeeds.
    static void DoAfterInitialized(InitializedHandler action);
    static void DoAfterInitialized(std::function<void()> action);

    /// Opens the game's store page (Android: Play details page; elsewhere the App Store).
    static void OpenStorePage();
    /// The URL OpenStorePage() opens.
    static std::string StorePageUrl();

    static bool IsInitialized() { return PlayerId() != 0; }
    static int64_t PlayerId();
    static InitializationStatus Status();
    /// Null until Initialize().
    static ZepGmConfig* Config();
    static const std::shared_ptr<ZepGmConfig>& ConfigPtr();
    /// The shared game settings (local defaults until the handshake fills them).
    static ZepGmGameSettings& GameSettings();
    /// Created on first access; the same object afterwards.
    static ZepRemoteSettingsProvider& RemoteSettings();
    static std::shared_ptr<ZepRemoteSettingsProvider> RemoteSettingsPtr();
    /// Null before Create().
    static ZepGmLiveTune* LiveTune();
    /// Advertising id, attribution, push token, A/B test, payments, sessions and ads. Null
    /// before Create().
    static ZepGmReporting* Reporting();
    /// Time per game step; the game calls StartProgress() and StopProgress(status). Null
    /// before Create().
    static ZepGmPlayerProgress* PlayerProgress();
    /// The parsed reply of the handshake (empty before it succeeds).
    static const ZephyrUtils::ValueMap& Parameters();
    /// Device UTC now corrected by the server's clock once initialized; device UTC before.
    static Platform::DateTime ServerTimeNow();

    /// Base URL of the tracker service, from the configuration ("gm.trackerUrl"), without a
    /// trailing slash.
    static std::string ZepGmTrackerUrl();
    /// Platform id reported on platforms other than iOS and Android ("gm.simulatePlatform").
    static int SimulatePlatform();
    static void SetSimulatePlatform(int platform);

    /// Raised once, when the handshake succeeds (before the status becomes Initialized).
    static Platform::Event<const ZephyrUtils::ValueMap&, const ZepGmGameSettings&>& Initialized();
    /// Raised on every change of the status.
    static Platform::Event<InitializationStatus>& StatusChanged();

    /// Forgets everything (registered with Platform::ResetProcessState, which resets the
    /// facades the client stands on as well).
    static void Reset();

    static constexpr const char* ClientApiVersion = "1.2";
    static constexpr float RetryIntervalInSeconds = 10.0f;
    static constexpr const char* GameSettingsKey = "gameSettings";
    static constexpr const char* ServerTimeKey = "serverTime";
    static const ZephyrLog::ZepLog Log;

private:
    static void StartStep();
    static Platform::Routine InitializeRoutine();
    static void OnFailure();
    static void SetStatus(InitializationStatus status);
    static void SetServerTime(Platform::DateTime serverTime);
};

/// Waits until a predicate holds or a time runs out, whichever comes first: each test first
/// takes the frame's (unscaled) time off the remaining seconds.
class WaitUntilWithTimeout {
public:
    WaitUntilWithTimeout(std::function<bool()> predicate, float seconds)
        : _predicate(std::move(predicate)), _remaining(seconds) {}
    bool KeepWaiting();
    /// The wait to co_yield.
    static Platform::WaitUntil Wait(std::function<bool()> predicate, float seconds);

private:
    std::function<bool()> _predicate;
    float _remaining;
};

class ZepGmHelper {
public:
    /// Parses a reply: `result` is the reply object (empty when the reply is not an object)
    /// and the answer is whether its "ServerReturnCode" reads as 0. Failures are logged.
    static bool GetServerResult(std::string_view text, ZephyrUtils::ValueMap& result);
    /// The same, telling also whether the reply was a JSON object at all.
    static bool GetServerResult(std::string_view text, ZephyrUtils::ValueMap& result, bool& isObject);
    static const ZephyrLog::ZepLog Log;
};

}  // namespace ZephyrGM
