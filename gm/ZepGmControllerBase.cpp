/*
 * Drives the GM client from the engine's life-cycle calls. Awake() settles which controller is the
 * single instance, reads the settings and creates the ZepGm facade; Start() then builds the config
 * and begins the handshake. The controller counts as initialized once the remote settings are, and
 * that runs the waiting actions and the update check. Pause, focus and quit notices are passed on
 * as events. The events and the initialized flag are static, so they outlast any one controller
 * until ResetStatics() clears them.
 */
#include "gm/ZepGmControllerBase.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/utils/InternetConnectionController.h"
#include "foundation/utils/InvariantText.h"
#include "gm/ZepGm.h"
#include "gm/ZepGmIDFAController.h"
#include "gm/ZepGmLiveTune.h"
#include "platform/config/Config.h"
#include "platform/core/Console.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Time.h"
#include "platform/device/Application.h"
#include "platform/device/Quality.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/web/WebRequest.h"

namespace ZephyrGM {

using Platform::Prefs;
namespace Text = ZephyrUtils::InvariantText;

namespace {
struct Statics {
    bool isInitialized = false;
    Platform::Event<> initialized;
    Platform::Event<bool> pauseStateChanged;
    Platform::Event<bool> focusStateChanged;
    Platform::Event<> applicationQuit;
    Platform::Event<> updateRequired;
    Platform::Event<int, int> resolutionChanged;
};
Statics& S() {
    static Statics s;
    return s;
}
// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(float v) { return static_cast<int>(std::nearbyint(v)); }

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is required: tolower() is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

/// 127.0.0.0/8 written as four decimal parts.
bool IsIpv4Loopback(std::string_view host) {
    int parts = 0;
    // The test is <= so that an empty part after a final dot is still visited and refused:
    // "127.0.0." fails on its fourth part. An empty host fails the same way on its first.
    for (size_t start = 0; start <= host.size(); ++parts) {
        const size_t end = std::min(host.find('.', start), host.size());
        const std::string_view part = host.substr(start, end - start);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        // At most three digits get this far, so stoi() can neither throw nor overflow.
        const int value = std::stoi(std::string(part));
        if (value > 255 || (parts == 0 && value != 127)) return false;
        start = end + 1;
    }
    // Short forms are not accepted: "127.1" has two parts and gives false.
    return parts == 4;
}

/// Whether requests to `url` would leave this machine unencrypted: plain http:// to a host
/// other than localhost, 127.0.0.0/8 or ::1.
bool IsCleartextToAnotherMachine(std::string_view url) {
    static constexpr std::string_view kScheme = "http://";
    if (url.size() < kScheme.size() || Lower(url.substr(0, kScheme.size())) != kScheme) return false;
    std::string_view authority = url.substr(kScheme.size());
    // Cuts the text down step by step: first the path, query or fragment goes, then user
    // information up to the last '@', then the port.
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority.substr(0, authority.find(':'));
    // An IPv6 host contains colons itself, so the cut at the first ':' above would leave only "[".
    // For "[::1]:8080" the closing bracket is at index 4, and the three characters from index 1
    // give "::1". Without a closing bracket the rest of the text is taken.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        host = authority.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    const std::string name = Lower(host);
    return !(name == "localhost" || name == "::1" || IsIpv4Loopback(name));
}
}  // namespace

namespace {
// Reads 64 bits so that a value too large for int can be recognized before the cast: 2147483648
// gives 0, as do negative numbers and a missing key. 0 therefore stands for "no valid id".
int ConfiguredGameId() {
    const int64_t id = Platform::Config::GetInt("gm.gameId", 0);
    return id > 0 && id <= std::numeric_limits<int>::max() ? static_cast<int>(id) : 0;
}
}  // namespace

// Empty text means that no problem was found; only the game id is checked.
std::string ZepGmSettings::ConfigProblem() {
    if (ConfiguredGameId() == 0) return "'gm.gameId' must be a whole number from 1 to 2147483647";
    return {};
}

// An invalid game id does not stop the reading: it arrives as 0, and ConfigProblem() is what
// reports it.
ZepGmSettings ZepGmSettings::FromConfig() {
    using Platform::Config;
    ZepGmSettings s;
    s.GameId = ConfiguredGameId();
    s.SecretKey = Config::GetString("gm.secretKey");
    s.TrustedCaFile = Config::GetString("gm.trustedCaFile");
    s.LocalGameSettings = GameSettings::FromConfig();
    return s;
}

ZepGmControllerBase::ZepGmControllerBase() = default;
ZepGmControllerBase::~ZepGmControllerBase() = default;

// --- Creation and start --------------------------------------------------------------------

void ZepGmControllerBase::Awake() {
    // The base class has to run first, because the test below relies on the instance it stored. A
    // duplicate leaves with _created unset, which makes its Start() and its pause, focus and quit
    // notices do nothing.
    SingletonBehaviour::Awake();
    if (StoredInstance() != this || IsDestroying()) return;  // a duplicate: it is going away
    _created = true;
    _log.SetComponentName(LogName());
    GetGameObject().DontDestroyOnLoad();
    // Holds back pause and focus events until the first fixed step is over. The callback goes
    // through a Ref, so it does nothing if the controller is gone by then.
    _firstFrame = true;
    Platform::Ref<ZepGmControllerBase> self(this);
    ZephyrCoroutine::CoroutineController::DoAfterFixedStep([self] {
        if (ZepGmControllerBase* c = self.Get()) {
            c->_firstFrame = false;
            c->_log.Debug("First frame finished!");
        }
    });
    ZephyrUtils::InternetConnectionController::Initialize();

    // Must come before the rest of Awake() and before Start(), both of which take their values
    // from _settings.
    _settings = ZepGmSettings::FromConfig();
    // Only warns; the address is still used. Loopback addresses are exempt since their traffic
    // does not leave the machine.
    if (const std::string tracker = ZepGm::ZepGmTrackerUrl(); IsCleartextToAnotherMachine(tracker))
        Platform::Console::Warning(
            "ZepGm: the tracker address '" + tracker +
            "' (gm.trackerUrl) is plain http:// to another machine, so the secret key and "
            "every report travel unencrypted; use an https:// address.");
    // The server-certificate check: the platform's standard validation, trusting in addition
    // the configured CA of a development server (read when the first HTTPS request needs it).
    if (!_settings.TrustedCaFile.empty())
        Platform::Web::SetExtraTrustedCaFile(
            Platform::Config::ResolvePath(_settings.TrustedCaFile, Platform::Application::DataDirectory()),
            "Start the development server (tools/gm-devserver/run), which makes it, or set gm.trustedCaFile "
            "to the CA of the server in gm.trackerUrl.");

    // Android and the Windows editor use the application's own identifier, iOS the configured
    // store id. On other platforms the id stays empty.
    std::string appStoreId;
    switch (Platform::Application::CurrentPlatform()) {
        case Platform::RuntimePlatform::Android:
        case Platform::RuntimePlatform::WindowsEditor:
            appStoreId = Platform::Application::Identifier();
            break;
        case Platform::RuntimePlatform::IPhonePlayer:
            appStoreId = _settings.LocalGameSettings.AppStoreId;
            break;
        default:
            break;
    }
    const GameSettings& local = _settings.LocalGameSettings;
    // The facade's shared objects exist only from here on; LiveTune() below would be null before
    // this call.
    ZepGm::Create(ZepGmGameSettings(appStoreId, local.LegacyMarketingEnabled, local.SubscriptionEnabled,
                                    local.PersistentProgressEnabled));
    if (ZepGmLiveTune* liveTune = ZepGm::LiveTune())
        _qualitySubscription = liveTune->QualitySettingsApplied.Subscribe([self](int q) {
            if (ZepGmControllerBase* c = self.Get()) c->OnQualitySettingsApplied(q);
        });
}

// Does the part that needs the facade made in Awake(). The order inside matters too: the
// remote-settings action is registered before the handshake starts, so its completion cannot be
// missed. Success of the handshake alone does not set the controller's flag; that waits for the
// remote settings.
void ZepGmControllerBase::Start() {
    if (!_created) return;
    _log.Debug("Initializing");
    auto config = std::make_shared<ZepGmConfig>(_settings.GameId, _settings.SecretKey);
    ZepGm::RemoteSettings().DoAfterInitialized([] { SetIsInitialized(true); });
    ZepGm::Initialize(std::move(config));
    Platform::Ref<ZepGmControllerBase> self(this);
    DoAfterInitialized([self] {
        if (ZepGmControllerBase* c = self.Get()) c->PostInitialization();
    });
}

void ZepGmControllerBase::PostInitialization() {
    if (IdfaAuthenticationOnInitialize.Value()) ZepGmIDFAController::TryToInitiateAuthorization(true, true);
    // The answer is optional: "unknown" does not compare equal to true, so only a definite yes
    // raises the event.
    if (IsUpdateRequired() == true) {
        _log.Error("Min Client Version requirement does NOT satisfied!");
        S().updateRequired.Raise();
    }
}

// Gives no answer before the handshake has succeeded, as the minimum version would still be a
// local default. The comparison is strict: minimum 1.5 against client 1.4 gives true, 1.5 against
// 1.5 gives false. A client version that cannot be read counts as 0, so any minimum above 0 then
// demands an update.
std::optional<bool> ZepGmControllerBase::IsUpdateRequired() {
    if (!ZepGm::IsInitialized()) {
        _log.Error("Zephyr GM is not initialized yet!");
        return std::nullopt;
    }
    const float client = ZepGm::Config()->ClientVersion();
    const float minimum = ZepGm::GameSettings().MinClientVersion();
    _log.Debug("ClientVersion: " + Text::FormatFloat(client));
    _log.Debug("MinClientVersion: " + Text::FormatFloat(minimum));
    return minimum > client;
}

void ZepGmControllerBase::OnQualitySettingsApplied(int qualitySetting) {
    const ZepGmLiveTune* liveTune = ZepGm::LiveTune();
    if (!liveTune) return;
    // Maps the setting to a share of the initial size: 10 gives 18/18 = 1, and 1 gives 9/18 = 0.5,
    // which turns 1920 x 1080 into 960 x 540. Both sides are scaled from the initial size, not the
    // current one, so repeated changes do not add up.
    const float m = static_cast<float>(qualitySetting + 8) / 18.0f;
    _log.Debug("QualitySetting: " + std::to_string(qualitySetting) + "Multiplier: " + Text::FormatFloat(m),
               "ApplyQualitySettings");
    const int width = RoundHalfEven(m * static_cast<float>(liveTune->InitialWidth()));
    const int height = RoundHalfEven(m * static_cast<float>(liveTune->InitialHeight()));
    Platform::Quality::SetRenderResolution(width, height, true);
    _log.Debug("Resolution is set. W: " + std::to_string(width) + ", H: " + std::to_string(height));
    // The comparison is with the initial size, not with the last one applied, so a multiplier of 1
    // sets the resolution without raising the event.
    if (width != liveTune->InitialWidth() || height != liveTune->InitialHeight()) {
        _log.Debug("Resolution is changed!");
        S().resolutionChanged.Raise(width, height);
    }
}

// --- Application notices -------------------------------------------------------------------

void ZepGmControllerBase::OnApplicationPause(bool paused) {
    if (!_created) return;
    _log.Debug(std::string("OnApplicationPause: ") + (paused ? "True" : "False"));
    if (_firstFrame) {
        _log.Debug("On first frame. Will not fire Pause event.");
        return;
    }
    // Stamped on pausing but not on resuming, and before the event, so handlers already see the
    // new value. The config is null until Start() has run.
    if (paused)
        if (ZepGmConfig* config = ZepGm::Config()) config->SetLastActiveAt(Platform::Time::UtcNow());
    S().pauseStateChanged.Raise(paused);
}

void ZepGmControllerBase::OnApplicationFocus(bool focused) {
    if (!_created) return;
    _log.Debug(std::string("OnApplicationFocus: ") + (focused ? "True" : "False"));
    if (_firstFrame) {
        _log.Debug("On first frame. Will not fire Focus event.");
        return;
    }
    S().focusStateChanged.Raise(focused);
}

// Unlike pause and focus, quitting is reported even during the first frame.
void ZepGmControllerBase::OnApplicationQuit() {
    if (!_created) return;
    if (ZepGmConfig* config = ZepGm::Config()) config->SetLastActiveAt(Platform::Time::UtcNow());
    S().applicationQuit.Raise();
}

void ZepGmControllerBase::OnDestroy() {
    // The facade is asked again instead of keeping a pointer, since LiveTune() can be null by now.
    if (ZepGmLiveTune* liveTune = ZepGm::LiveTune())
        liveTune->QualitySettingsApplied.Unsubscribe(_qualitySubscription);
    _qualitySubscription = 0;
}

// --- Static state --------------------------------------------------------------------------

void ZepGmControllerBase::DoAfterInitialized(std::function<void()> action) {
    // An empty action is dropped. Otherwise it runs at once, inside this call, when already
    // initialized, or later from the event.
    if (!action) return;
    if (IsInitialized()) {
        action();
        return;
    }
    // The subscription id is known only after Subscribe() returns, yet the handler needs it to
    // remove itself. Both share this cell, which is filled by the assignment.
    auto id = std::make_shared<Platform::SubscriptionId>(0);
    *id = S().initialized.Subscribe([id, action = std::move(action)] {
        // Initialized() hands the event out to other code, so a raise alone does not prove that
        // the flag is set; the subscription then stays in place.
        if (!IsInitialized()) return;
        // Removed before the action runs, so a raise caused by the action does not run it again.
        S().initialized.Unsubscribe(*id);
        action();
    });
}

bool ZepGmControllerBase::IsInitialized() { return S().isInitialized; }

void ZepGmControllerBase::SetIsInitialized(bool value) {
    if (S().isInitialized == value) return;
    // Set before the event is raised, because the handlers made by DoAfterInitialized() check it.
    // Repeating the current value does nothing, and a change to false raises no event.
    S().isInitialized = value;
    if (value) S().initialized.Raise();
}

Platform::Event<>& ZepGmControllerBase::Initialized() { return S().initialized; }
Platform::Event<bool>& ZepGmControllerBase::PauseStateChanged() { return S().pauseStateChanged; }
Platform::Event<bool>& ZepGmControllerBase::FocusStateChanged() { return S().focusStateChanged; }
Platform::Event<>& ZepGmControllerBase::ApplicationQuit() { return S().applicationQuit; }
Platform::Event<>& ZepGmControllerBase::UpdateRequired() { return S().updateRequired; }
Platform::Event<int, int>& ZepGmControllerBase::ResolutionChanged() { return S().resolutionChanged; }

// This setting and the build number below live in the preference store, so they survive a restart
// and ResetStatics().
bool ZepGmControllerBase::IsCustomBuildNumberUsageForced() {
    return Prefs::Get().GetInt("IsCustomBuildNumberUsageForced") == 1;
}
void ZepGmControllerBase::SetIsCustomBuildNumberUsageForced(bool value) {
    Prefs::Get().SetInt("IsCustomBuildNumberUsageForced", value ? 1 : 0);
}
float ZepGmControllerBase::CustomBuildNumber() { return Prefs::Get().GetFloat("CustomBuildNumber"); }
void ZepGmControllerBase::SetCustomBuildNumber(float value) {
    Prefs::Get().SetFloat("CustomBuildNumber", value);
}

// Subscribers are dropped and the flag is written directly, so nobody is notified of the reset.
// Actions still waiting in DoAfterInitialized() are dropped with the event and never run.
void ZepGmControllerBase::ResetStatics() {
    Statics& s = S();
    s.initialized.Clear();
    s.pauseStateChanged.Clear();
    s.focusStateChanged.Clear();
    s.applicationQuit.Clear();
    s.updateRequired.Clear();
    s.resolutionChanged.Clear();
    s.isInitialized = false;
    SetInstance(nullptr);
}

namespace {
// A namespace-scope object, so the reset function is registered during static initialization,
// without any call from the controller.
const Platform::ProcessReset kZepGmControllerBaseReset{"ZepGmControllerBase", Platform::ResetStage::Framework,
                                                       &ZepGmControllerBase::ResetStatics};
}  // namespace

}  // namespace ZephyrGM
