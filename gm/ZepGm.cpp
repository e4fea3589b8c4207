/*
 * Holds the client's single shared state and carries out its handshake with the game server.
 * Create builds the components; Initialize stores the config and waits for a connection, after
 * which InitializeRoutine sends the device data, checks the whole reply, applies it and announces
 * the result. A failed handshake goes through OnFailure, which schedules another Initialize. The
 * static methods reach the same State through S(), and Reset replaces it with a fresh one. The end
 * of the file has the timed wait and the reply parser.
 */
#include "gm/ZepGm.h"

#include <cstdio>

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/utils/DateTimeExtensions.h"
#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/InvariantText.h"
#include "gm/ZepGmControllerBase.h"
#include "gm/ZepGmIDFAController.h"
#include "gm/ZepGmLiveTune.h"
#include "gm/ZepGmPlayerProgress.h"
#include "gm/ZepGmReporting.h"
#include "gm/ZepRemoteSettings.h"
#include "gm/detail/TrackerCall.h"
#include "platform/config/Config.h"
#include "platform/core/Format.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Time.h"
#include "platform/device/Application.h"
#include "platform/device/Quality.h"

namespace ZephyrGM {

using Platform::DateTime;
using Platform::Format;
using ZephyrCoroutine::CoroutineController;
using ZephyrUtils::ConvertValue;
using ZephyrUtils::InternetConnectionController;
using ZephyrUtils::Value;
using ZephyrUtils::ValueMap;

namespace {

struct State {
    bool created = false;
    ZepGmGameSettings gameSettings;
    std::shared_ptr<ZepGmReporting> reporting;
    std::shared_ptr<ZepGmLiveTune> liveTune;
    std::shared_ptr<ZepGmPlayerProgress> playerProgress;
    std::shared_ptr<ZepRemoteSettingsProvider> remoteSettings;
    int64_t playerId = 0;
    InitializationStatus status = InitializationStatus::NotStarted;
    // Set at the first failed handshake and cleared only by Reset; from then on requests get the
    // longer timeout.
    bool failedOnce = false;
    // The last reply that came with response code 200, even one that was not accepted.
    ValueMap parameters;
    DateTime serverTime;
    // Device clock minus server clock, so it is positive when the device runs ahead.
    int64_t serverClientTimeDiffTicks = 0;
    std::shared_ptr<ZepGmConfig> config;
    // Empty means that the configured value applies.
    std::optional<int> simulatePlatform;
    Platform::Event<const ValueMap&, const ZepGmGameSettings&> initialized;
    Platform::Event<InitializationStatus> statusChanged;

    State() = default;
    // A class that declares its own destructor gets no implicit move assignment, and Reset uses
    // one in s = State{}.
    State& operator=(State&&) = default;
    // A program that ends without a reset tears this down in the C++ runtime: the components
    // unsubscribe from the events above as they go, so they go first.
    ~State() {
        // Members are destroyed in reverse order of declaration, so without these lines the
        // events, declared last, would be gone before the components.
        remoteSettings.reset();
        liveTune.reset();
        playerProgress.reset();
        reporting.reset();
    }
};

// Built on first use, so it does not depend on the order in which static objects of different
// files are set up.
State& S() {
    static State state;
    return state;
}

// What a success reply must carry, checked in full before any of it is applied.
struct HandshakeReply {
    int64_t playerId = 0;
    // Both numbers or neither, first the test id and then the group.
    std::optional<std::pair<int32_t, int32_t>> abTest;
    ZepGmGameSettings gameSettings;
    // Empty when the reply has no server time; the clock difference then stays as it was.
    std::optional<int64_t> serverTimeMilliseconds;
};

// Fills a local result and returns at the first problem, so the caller gets either a complete
// reply or an error text and never a half-read one.
Platform::Result<HandshakeReply> ReadHandshakeReply(const ValueMap& reply) {
    HandshakeReply out;
    const Value* playerId = reply.Find("playerId");
    if (!playerId || !playerId->AsInt()) return Platform::Error{"\"playerId\" is missing or not an integer"};
    // PlayerId() returns 0 until a handshake succeeds, so 0 cannot stand for a real player.
    if (*playerId->AsInt() == 0) return Platform::Error{"\"playerId\" is 0"};
    out.playerId = *playerId->AsInt();
    // The test id is optional but needs its group: an id of 4 alone is an error, while a group
    // without an id is ignored.
    if (const Value* abTestId = reply.Find("abTestId")) {
        const Value* abTestGroup = reply.Find("abTestGroup");
        const auto id = ConvertValue<int32_t>(*abTestId);
        const auto group = abTestGroup ? ConvertValue<int32_t>(*abTestGroup) : std::nullopt;
        if (!id || !group)
            return Platform::Error{"\"abTestId\" comes without a 32-bit \"abTestGroup\" or is not one"};
        out.abTest = {*id, *group};
    }
    const Value* settings = reply.Find(ZepGm::GameSettingsKey);
    if (!settings || !settings->AsString())
        return Platform::Error{"\"gameSettings\" is missing or not a text"};
    // The settings arrive as JSON text inside the reply, so they are parsed a second time here.
    auto gameSettings = ZepGmGameSettings::FromJson(*settings->AsString());
    if (!gameSettings) return Platform::Error{gameSettings.ErrorMessage()};
    out.gameSettings = std::move(*gameSettings);
    // A missing time is accepted, but one that cannot be converted fails the whole reply.
    if (const Value* serverTime = reply.Find(ZepGm::ServerTimeKey)) {
        const auto ms = ConvertValue<int64_t>(*serverTime);
        if (!ms) return Platform::Error{"\"serverTime\" is not a whole number of milliseconds"};
        out.serverTimeMilliseconds = *ms;
    }
    return out;
}

}  // namespace

const ZephyrLog::ZepLog ZepGm::Log{"ZepGm", ZephyrLog::DebugLevels::Debug};
const ZephyrLog::ZepLog ZepGmHelper::Log{"ZepGmHelper", ZephyrLog::DebugLevels::Info};

const char* ToString(InitializationStatus status) {
    switch (status) {
        case InitializationStatus::Failed:
            return "Failed";
        case InitializationStatus::NotStarted:
            return "NotStarted";
        case InitializationStatus::Initializing:
            return "Initializing";
        case InitializationStatus::RetryingToSolveConnectionProblems:
            return "RetryingToSolveConnectionProblems";
        case InitializationStatus::WaitingToConnectInternet:
            return "WaitingToConnectInternet";
        case InitializationStatus::Initialized:
            return "Initialized";
    }
    // Reached only by a value outside the enum, since each named status returns above.
    return "Unknown";
}

// --- Facade --------------------------------------------------------------------------------

void ZepGm::Create(const ZepGmGameSettings& gameSettings) {
    State& s = S();
    // The first call wins until Reset sets created back to false.
    if (s.created) {
        Log.Warning("ZepGm is already created; the first game settings stay.", "Create");
        return;
    }
    s.created = true;
    s.gameSettings = gameSettings;
    s.reporting = std::make_shared<ZepGmReporting>();
    s.reporting->Attach();
    s.liveTune = std::make_shared<ZepGmLiveTune>();
    s.liveTune->Attach();
    s.playerProgress = std::make_shared<ZepGmPlayerProgress>(gameSettings.PersistentProgressEnabled);
    s.playerProgress->Attach();
}

bool ZepGm::IsCreated() { return S().created; }

// Serves both the first start and each retry, which passes the stored config back in.
void ZepGm::Initialize(std::shared_ptr<ZepGmConfig> config) {
    if (IsInitialized()) {
        Log.Error("Already initialized!", "Initialize");
        return;
    }
    // Stored before it is checked, so Config() returns even a config that is refused below.
    S().config = std::move(config);
    // A refusal here only logs: the status does not change and no retry is scheduled.
    if (!S().config || S().config->GameId() == 0) {
        Log.Error("Please change default gameId to a valid value!");
        return;
    }
    // Reported only when there is no connection; otherwise the status goes straight to
    // Initializing in StartStep.
    if (!InternetConnectionController::HasConnection())
        SetStatus(InitializationStatus::WaitingToConnectInternet);
    InternetConnectionController::DoAfterConnectionAvailable([] { StartStep(); });
}

void ZepGm::StartStep() {
    Log.Debug("Initialization is started");
    SetStatus(InitializationStatus::Initializing);
    CoroutineController::StartCoroutine(InitializeRoutine());
}

Platform::WebForm ZepGm::CreateRequest() {
    Platform::WebForm form;
    form.AddField("clientApiVersion", ClientApiVersion);
    // There may be no config yet; the form then carries an empty key and game id 0 instead of
    // failing.
    const ZepGmConfig* config = Config();
    form.AddField("secretKey", config ? config->SecretKey() : std::string());
    form.AddField("gameId", std::to_string(config ? config->GameId() : 0));
    return form;
}

// A coroutine that suspends for the advertising id, on iPhone only, and for the server's answer.
// Both kinds of failure, a refused call and a malformed reply, leave through OnFailure, and a
// retry starts a new routine.
Platform::Routine ZepGm::InitializeRoutine() {
    if (IsInitialized()) {
        Log.Error("Already initialized!", "InitializeRoutine");
        co_return;
    }
    // This shared copy keeps the config alive across the suspensions, even if Reset or another
    // Initialize replaces the stored one meanwhile.
    const std::shared_ptr<ZepGmConfig> config = S().config;
    // Waits at most about 5 seconds for the id. After a timeout the handshake goes on with
    // whatever AdvertisingId returns.
    if (Platform::Application::CurrentPlatform() == Platform::RuntimePlatform::IPhonePlayer) {
        // Waits are built as named locals: g++ 12 destroys the captures of a temporary in a
        // co_yield expression twice.
        Platform::WaitInstruction answered =
            WaitUntilWithTimeout::Wait([config] { return config->IsAdvertisingIdReceived(); }, 5.0f);
        co_yield answered;
    }

    // Read after the wait, and only once, so the logged and the sent value are the same.
    const std::string advertiserId = config->AdvertisingId();
    Log.Debug(Format(
        "GameId: {0}\nPlatformId: {1}\nDeviceId: {2}\nAdvertisingId: {3}\nUserAge: {4}\nLanguage: {5}\n"
        "DeviceModel: {6}\nDeviceOs: {7}",
        config->GameId(), config->PlatformId(), config->DeviceId(), advertiserId, config->UserAge(),
        config->Language(), config->DeviceModel(), config->DeviceOs()));
    Platform::WebForm form = CreateRequest();
    form.AddField("platform", std::to_string(config->PlatformId()));
    form.AddField("environment", std::to_string(ZepGmConfig::Environment()));
    form.AddField("deviceId", config->DeviceId());
    form.AddField("userAge", std::to_string(config->UserAge()));
    form.AddField("lang", config->Language());
    form.AddField("deviceModel", config->DeviceModel());
    form.AddField("deviceOs", config->DeviceOs());
    form.AddField("clientVersion", ZephyrUtils::InvariantText::FormatFloat(config->ClientVersion()));
    // Remembered until the reply has been accepted; only then is the id marked as updated, so a
    // failed handshake leaves that mark alone.
    const bool advertiserIdSent = !advertiserId.empty();
    if (advertiserIdSent) form.AddField("advertiserId", advertiserId);

    Log.Debug("Sending INITIALIZATION request to server: " + ZepGmTrackerUrl());
    int timeout = 5;
    // After any earlier failure the status moves on from Initializing, which StartStep has just
    // set, and the timeout doubles from 5 to 10.
    if (S().failedOnce) {
        SetStatus(InitializationStatus::RetryingToSolveConnectionProblems);
        timeout = 10;
    }
    detail::TrackerCall call("/initialize", std::move(form), timeout);
    Platform::WaitInstruction transfer = call.Send();
    co_yield transfer;
    Log.Debug("Received initialization response.");

    const bool success = call.Accepted();
    // Stored before the success test, so after a refusal Parameters() can still show what the
    // server answered.
    if (call.ResponseCode() == 200) S().parameters = call.Reply();
    if (!success) {
        Log.Error(call.Failure("Initialization FAILED!"));
        OnFailure();
        co_return;
    }
    auto reply = ReadHandshakeReply(S().parameters);
    if (!reply) {
        // Nothing of a broken reply is applied; it is retried like any failed handshake.
        Log.Error("Initialization response is MALFORMED: " + reply.ErrorMessage(), "InitializeRoutine");
        OnFailure();
        co_return;
    }
    State& s = S();
    s.playerId = reply->playerId;
    if (reply->abTest) {
        config->SetAbTestId(reply->abTest->first);
        config->SetAbTestGroup(reply->abTest->second);
    }
    if (advertiserIdSent) config->SetIsAdvertisingIdUpdated(true);
    // Updates the object in place, so references obtained from GameSettings() see the new values.
    s.gameSettings.CopyFrom(reply->gameSettings);
    if (reply->serverTimeMilliseconds)
        SetServerTime(ZephyrUtils::DateTimeExtensions::FromUnixTimestamp(*reply->serverTimeMilliseconds));
    // Handlers find the player id, settings and parameters in place, but run before the status
    // becomes Initialized.
    s.initialized.Raise(s.parameters, s.gameSettings);
    SetStatus(InitializationStatus::Initialized);
    Log.Debug("Initialization to GM server completed! PlayerId: " + std::to_string(s.playerId),
              "InitializeRoutine");
}

// The retry reads the stored config when it runs, not now, so a config set in the meantime is
// used. No count of attempts is kept here.
void ZepGm::OnFailure() {
    S().failedOnce = true;
    detail::RetryLater([] { Initialize(S().config); });
    SetStatus(InitializationStatus::Failed);
}

// Setting the current status again raises nothing. The new value is stored before the event, so a
// listener that reads Status() sees it.
void ZepGm::SetStatus(InitializationStatus status) {
    if (S().status == status) return;
    S().status = status;
    S().statusChanged.Raise(status);
}

void ZepGm::SetServerTime(DateTime serverTime) {
    State& s = S();
    s.serverTime = serverTime;
    // With the device at 12:00:05 and the server at 12:00:00 the difference is plus 5 seconds.
    s.serverClientTimeDiffTicks = Platform::Time::UtcNow().Ticks() - serverTime.Ticks();
    const double seconds = static_cast<double>(s.serverClientTimeDiffTicks) / DateTime::TicksPerSecond;
    Log.Info("Server Time is set to " + ServerTimeNow().ToInvariantGeneral() + " Time Difference is " +
             ZephyrUtils::InvariantText::FormatDouble(seconds));
}

DateTime ZepGm::ServerTimeNow() {
    const DateTime now = Platform::Time::UtcNow();
    // Subtracting the stored difference gives a time that keeps running: with a difference of 5
    // seconds, a device time of 12:10:05 gives 12:10:00. Before initialization it is the plain
    // device time in UTC.
    return IsInitialized() ? now.AddTicks(-S().serverClientTimeDiffTicks) : now;
}

void ZepGm::DoAfterInitialized(InitializedHandler action) {
    if (!action) return;
    // When initialization is already done, the action runs inside this call, before it returns.
    if (IsInitialized()) {
        action(S().parameters, S().gameSettings);
        return;
    }
    // The handler needs its own id to unsubscribe, but the id is known only once Subscribe
    // returns; the shared cell lets it be filled in afterwards. Unsubscribing makes the action run
    // for one event only.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = S().initialized.Subscribe(
        [id, action = std::move(action)](const ValueMap&, const ZepGmGameSettings&) {
            S().initialized.Unsubscribe(*id);
            action(S().parameters, S().gameSettings);
        });
}

void ZepGm::DoAfterInitialized(std::function<void()> action) {
    // Checked here because wrapping an empty function would give a handler that is not empty and
    // throws when called.
    if (!action) return;
    DoAfterInitialized([action = std::move(action)](const ValueMap&, const ZepGmGameSettings&) { action(); });
}

std::string ZepGm::StorePageUrl() {
    using Platform::Config;
    // Encoded because the id becomes part of a URL.
    const std::string id = Platform::PercentEncode(S().gameSettings.AppStoreId());
    // Trims trailing slashes, since the paths added below begin with one and a base ending in '/'
    // would give a double slash.
    auto base = [](const char* key, const char* fallback) {
        std::string url = Config::GetString(key, fallback);
        while (!url.empty() && url.back() == '/') url.pop_back();
        return url;
    };
    // Every platform other than Android gets the App Store form.
    if (Platform::Application::CurrentPlatform() == Platform::RuntimePlatform::Android)
        return base("gm.androidStoreBaseUrl", "https://play.google.com") + "/store/apps/details?id=" + id;
    return base("gm.iosStoreBaseUrl", "https://apps.apple.com") + "/app/id" + id;
}

void ZepGm::OpenStorePage() { Platform::Application::OpenURL(StorePageUrl()); }

int64_t ZepGm::PlayerId() { return S().playerId; }
InitializationStatus ZepGm::Status() { return S().status; }
// Null until Initialize has stored a config.
ZepGmConfig* ZepGm::Config() { return S().config.get(); }
const std::shared_ptr<ZepGmConfig>& ZepGm::ConfigPtr() { return S().config; }
ZepGmGameSettings& ZepGm::GameSettings() { return S().gameSettings; }
// This pointer and the two below are null before Create and after Reset.
ZepGmLiveTune* ZepGm::LiveTune() { return S().liveTune.get(); }
ZepGmReporting* ZepGm::Reporting() { return S().reporting.get(); }
ZepGmPlayerProgress* ZepGm::PlayerProgress() { return S().playerProgress.get(); }
const ValueMap& ZepGm::Parameters() { return S().parameters; }

ZepRemoteSettingsProvider& ZepGm::RemoteSettings() { return *RemoteSettingsPtr(); }

// Built at the first request rather than in Create, so it is available without Create, and
// RemoteSettings() can dereference the result.
std::shared_ptr<ZepRemoteSettingsProvider> ZepGm::RemoteSettingsPtr() {
    State& s = S();
    if (!s.remoteSettings) {
        auto settings = std::make_shared<ZepGmRemoteSettings>();
        settings->Attach();
        s.remoteSettings = std::move(settings);
    }
    return s.remoteSettings;
}

// Slashes at the end are removed because call paths such as "/initialize" bring their own. An
// empty setting stays empty.
std::string ZepGm::ZepGmTrackerUrl() {
    std::string url = Platform::Config::GetString("gm.trackerUrl");
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

int ZepGm::SimulatePlatform() {
    // A value set at run time, 0 included, wins over the configuration; Reset removes it.
    if (S().simulatePlatform) return *S().simulatePlatform;
    return static_cast<int>(Platform::Config::GetInt("gm.simulatePlatform", 0));
}

void ZepGm::SetSimulatePlatform(int platform) { S().simulatePlatform = platform; }

Platform::Event<const ValueMap&, const ZepGmGameSettings&>& ZepGm::Initialized() { return S().initialized; }
Platform::Event<InitializationStatus>& ZepGm::StatusChanged() { return S().statusChanged; }

void ZepGm::Reset() {
    State& s = S();
    // Cleared first, so no listener is left to hear anything raised during the teardown.
    s.initialized.Clear();
    s.statusChanged.Clear();
    // Moving the components into locals keeps them alive until this function returns. If these are
    // the last owners, their destructors run after the new State is in place and the static resets
    // are done.
    std::shared_ptr<ZepGmLiveTune> liveTune = std::move(s.liveTune);
    std::shared_ptr<ZepRemoteSettingsProvider> remote = std::move(s.remoteSettings);
    std::shared_ptr<ZepGmReporting> reporting = std::move(s.reporting);
    std::shared_ptr<ZepGmPlayerProgress> playerProgress = std::move(s.playerProgress);
    // Puts the status back to NotStarted directly, without raising statusChanged.
    s = State{};
    ZepGmRemoteSettings::ResetSettings();
    ZepGmReporting::ResetStatics();
    ZepGmConfig::ResetStatics();
}

// --- Waits and replies ---------------------------------------------------------------------

bool WaitUntilWithTimeout::KeepWaiting() {
    // Uses unscaled time, so slowing or pausing the game does not stretch the limit. Time is taken
    // off before the predicate is asked, so in the frame where it runs out the wait ends without
    // asking.
    _remaining -= Platform::Time::UnscaledDeltaTime();
    if (_remaining <= 0.0f) return false;
    return !_predicate();
}

Platform::WaitUntil WaitUntilWithTimeout::Wait(std::function<bool()> predicate, float seconds) {
    // Shared, so that copies of the returned wait count down the same remaining time. The result
    // is negated because WaitUntil ends on true, while KeepWaiting returns true to go on.
    auto wait = std::make_shared<WaitUntilWithTimeout>(std::move(predicate), seconds);
    return Platform::WaitUntil{[wait] { return !wait->KeepWaiting(); }};
}

bool ZepGmHelper::GetServerResult(std::string_view text, ValueMap& result) {
    bool isObject = false;
    return GetServerResult(text, result, isObject);
}

// Returns true only for a JSON object whose ServerReturnCode is 0. When the code is another one,
// result still holds the parsed object, so the caller can read the details.
bool ZepGmHelper::GetServerResult(std::string_view text, ValueMap& result, bool& isObject) {
    // Cleared first, so a text that does not parse leaves no entries from an earlier call.
    result.Clear();
    isObject = false;
    std::string error;
    auto parsed = ZephyrUtils::Json::Parse(text, &error);
    if (!parsed) {
        Log.Error("Response CAN NOT be parsed: " + std::string(text));
        return false;
    }
    if (ValueMap* map = parsed->AsMap()) {
        result = std::move(*map);
        isObject = true;
    }
    // Valid JSON that is not an object, such as a list, has no code and so counts as a failure.
    const Value* code = isObject ? result.Find("ServerReturnCode") : nullptr;
    const std::optional<int32_t> parsedCode =
        code ? ZephyrUtils::InvariantText::ParseInt32(code->ToText()) : std::nullopt;
    // An empty optional does not equal 0, so a missing or unreadable code fails here too.
    if (parsedCode == 0) return true;
    // In the log, -1 means there was no code and 0 means it could not be read as a number, because
    // a real 0 has already returned. The raw text added below tells what came: "abc" is logged as
    // 0 followed by abc.
    std::string line =
        "Server Error! ServerReturnCode: " + std::to_string(code ? parsedCode.value_or(0) : -1);
    if (code) line += " result[\"ServerReturnCode\"] = " + code->ToText();
    Log.Error(line);
    return false;
}

namespace {
// Hands Reset to the process-wide reset in its Framework stage; no code in this file calls Reset
// directly.
const Platform::ProcessReset kZepGmReset{"ZepGm", Platform::ResetStage::Framework, &ZepGm::Reset};
}  // namespace

}  // namespace ZephyrGM
