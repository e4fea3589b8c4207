#pragma once
// The per-game switches and values the GM server controls. One shared instance lives in
// ZepGm; at initialization the reply's "gameSettings" object is read into a second one and
// the shared one copies from it (CopyFrom), so values the server leaves out keep their
// local defaults where the rules say so.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Result.h"

namespace ZephyrGM {

/// The game's local defaults, from the configuration ("gm.gameSettings").
struct GameSettings {
    std::string AppStoreId;
    bool PersistentProgressEnabled = false;
    bool SubscriptionEnabled = false;
    bool LegacyMarketingEnabled = false;

    static GameSettings FromConfig();
};

class ZepGmGameSettings {
public:
    /// Every field at its zero value (strings absent).
    ZepGmGameSettings() = default;
    ZepGmGameSettings(std::string appStoreId, bool legacyMarketingEnabled, bool subscriptionEnabled,
                      bool persistentProgressEnabled);

    /// Reads a "gameSettings" JSON object; only the fields present are set. A text that is not
    /// an object, or a field of the wrong type, is refused whole with the reason.
    static Platform::Result<ZepGmGameSettings> FromJson(std::string_view json);

    /// Strings and "appStoreId" only when `other` has them; "minClientVersion" only when not
    /// 0; every flag always; PersistentProgressEnabled never.
    void CopyFrom(const ZepGmGameSettings& other);

    const std::string& AdjustFirstOpenEventToken() const { return Text(_adjustFirstOpenEvent); }
    const std::string& AdjustFirstLevelCompletedEvent() const {
        return Text(_adjustFirstLevelCompletedEvent);
    }
    const std::string& AdjustInterstitialAttemptEvent() const {
        return Text(_adjustInterstitialAttemptEvent);
    }
    const std::string& AdjustInterstitialShowEvent() const { return Text(_adjustInterstitialShowEvent); }
    const std::string& AdjustRewardedShowEvent() const { return Text(_adjustRewardedShowEvent); }
    const std::string& AdjustPaymentInitEventToken() const { return Text(_adjustPaymentInitEvent); }
    const std::string& AdjustGiftEventToken() const { return Text(_adjustGiftEvent); }
    float MinClientVersion() const { return _minClientVersion; }
    /// Empty when absent.
    const std::string& AppStoreId() const { return Text(_appStoreId); }
    bool TrackProgress() const { return _trackProgress; }
    bool PushEnabled() const { return _pushEnabled; }
    bool LiveTuneEnabled() const { return _liveTuneEnabled; }
    bool SubscriptionEnabled() const { return _subscriptionEnabled; }
    bool LeaderboardEnabled() const { return _leaderboardEnabled; }
    bool LegacyMarketingEnabled() const { return _legacyMarketingEnabled; }

    /// Local only: never copied from the server.
    bool PersistentProgressEnabled = false;

private:
    static const std::string& Text(const std::optional<std::string>& s);

    std::optional<std::string> _adjustFirstOpenEvent;
    std::optional<std::string> _adjustFirstLevelCompletedEvent;
    std::optional<std::string> _adjustInterstitialAttemptEvent;
    std::optional<std::string> _adjustInterstitialShowEvent;
    std::optional<std::string> _adjustRewardedShowEvent;
    std::optional<std::string> _adjustPaymentInitEvent;
    std::optional<std::string> _adjustGiftEvent;
    float _minClientVersion = 0.0f;
    std::optional<std::string> _appStoreId;
    bool _trackProgress = false;
    bool _pushEnabled = false;
    bool _liveTuneEnabled = false;
    bool _subscriptionEnabled = false;
    bool _leaderboardEnabled = false;
    bool _legacyMarketingEnabled = false;
};

}  // namespace ZephyrGM
