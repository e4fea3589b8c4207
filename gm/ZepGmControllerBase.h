#pragma once
// The scene component that boots the GM client and ties it to the application's life: it
// builds the game settings and the ZepGm facade when created, starts the handshake when it
// starts, forwards pause, focus and quit as events (none during the first fixed step, while
// the platform is still starting), checks after initialization whether the installed version
// is too old, and scales the render resolution with the quality setting live tuning applies.
// It lives for the whole run (it survives scene loads).

#include <optional>
#include <string>

#include "foundation/SingletonBehaviour.h"
#include "foundation/log/ZepLog.h"
#include "gm/ZepGmGameSettings.h"
#include "gm/ZepRemoteSettings.h"
#include "platform/core/Event.h"

namespace ZephyrGM {

/// The GM settings of the configuration ("gm" object): where the tracker is, who we are.
struct ZepGmSettings {
    int GameId = 0;
    std::string SecretKey;  // never logged
    /// Empty: only the system's certificate authorities.
    std::string TrustedCaFile;
    GameSettings LocalGameSettings;

    /// Reads "gm.*" of the configuration; a game id outside 1..2147483647 reads as 0 (refused
    /// by the client with an error line).
    static ZepGmSettings FromConfig();
    /// What is wrong with the configured GM settings (a game id the client refuses), or empty:
    /// the rule a user's configuration file must keep.
    static std::string ConfigProblem();
};

class ZepGmControllerBase : public ZephyrUtils::SingletonBehaviour<ZepGmControllerBase> {
public:
    ZepGmControllerBase();
    ~ZepGmControllerBase() override;

    /// Runs now when IsInitialized(), else once when Initialized is raised.
    static void DoAfterInitialized(std::function<void()> action);
    /// Whether the server's MinClientVersion is above this client's version; nothing (and an
    /// error line) while the GM client is not initialized.
    std::optional<bool> IsUpdateRequired();
    /// Scales the render resolution: (q + 8) / 18 of the size live tuning started with.
    virtual void OnQualitySettingsApplied(int qualitySetting);

    /// True once the remote settings are ready (not the handshake: see ZepGm).
    static bool IsInitialized();
    static void SetIsInitialized(bool value);
    static Platform::Event<>& Initialized();
    static Platform::Event<bool>& PauseStateChanged();
    static Platform::Event<bool>& FocusStateChanged();
    static Platform::Event<>& ApplicationQuit();
    static Platform::Event<>& UpdateRequired();
    static Platform::Event<int, int>& ResolutionChanged();

    /// Stored under "IsCustomBuildNumberUsageForced" (1 = true).
    static bool IsCustomBuildNumberUsageForced();
    static void SetIsCustomBuildNumberUsageForced(bool value);
    /// Stored under "CustomBuildNumber".
    static float CustomBuildNumber();
    static void SetCustomBuildNumber(float value);

    bool IsFirstFrame() const { return _firstFrame; }

    /// Forgets the static state (tests, simulated relaunches).
    static void ResetStatics();

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnApplicationQuit() override;

protected:
    void OnSetUp() override {}
    /// The component name of this controller's log lines (the concrete class).
    virtual std::string LogName() const { return "ZepGmControllerBase"; }
    const ZephyrLog::ZepLog& Log() const { return _log; }

    /// The settings the controller boots with; read from the configuration on creation.
    ZepGmSettings _settings;
    RemoteBool IdfaAuthenticationOnInitialize{"idfaAuthenticationOnInitialize", true};

private:
    void PostInitialization();

    bool _created = false;
    bool _firstFrame = true;
    ZephyrLog::ZepLog _log{"ZepGmControllerBase", ZephyrLog::DebugLevels::Debug};
    Platform::SubscriptionId _qualitySubscription = 0;
};

/// The controller the game places in its first scene.
class ZepGmController final : public ZepGmControllerBase {
public:
    void Awake() override { ZepGmControllerBase::Awake(); }
    void OnApplicationPause(bool paused) override { ZepGmControllerBase::OnApplicationPause(paused); }
    void OnApplicationFocus(bool focused) override { ZepGmControllerBase::OnApplicationFocus(focused); }
    void OnQualitySettingsApplied(int qualitySetting) override {
        ZepGmControllerBase::OnQualitySettingsApplied(qualitySetting);
    }

protected:
    std::string LogName() const override { return "ZepGmController"; }
};

}  // namespace ZephyrGM
