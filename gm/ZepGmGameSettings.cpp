/*
 * Fills the game settings from two sources, the local configuration and the server's JSON, and
 * merges the second over the first. FromJson reads into a fresh object whose strings stay absent
 * unless the reply has them, and CopyFrom relies on that to tell "not sent" from "sent". Flags are
 * plain bools with no absent state, so in a merge the incoming object decides them all. The
 * getters for strings go through Text, which turns an absent value into an empty one.
 */
#include "gm/ZepGmGameSettings.h"

#include <cmath>
#include <limits>

#include "foundation/utils/Value.h"
#include "platform/config/Config.h"

namespace ZephyrGM {

using ZephyrUtils::Json;
using ZephyrUtils::Value;

GameSettings GameSettings::FromConfig() {
    using Platform::Config;
    GameSettings s;
    s.AppStoreId = Config::GetString("gm.gameSettings.appStoreId");
    s.PersistentProgressEnabled = Config::GetBool("gm.gameSettings.persistentProgressEnabled");
    s.SubscriptionEnabled = Config::GetBool("gm.gameSettings.subscriptionEnabled");
    s.LegacyMarketingEnabled = Config::GetBool("gm.gameSettings.legacyMarketingEnabled");
    return s;
}

// The id is stored as present even when it is empty, while the Adjust strings stay absent. An
// object built here and passed to CopyFrom would therefore replace the target's id, even with an
// empty one.
ZepGmGameSettings::ZepGmGameSettings(std::string appStoreId, bool legacyMarketingEnabled,
                                     bool subscriptionEnabled, bool persistentProgressEnabled)
    : PersistentProgressEnabled(persistentProgressEnabled),
      _appStoreId(std::move(appStoreId)),
      _subscriptionEnabled(subscriptionEnabled),
      _legacyMarketingEnabled(legacyMarketingEnabled) {}

// Returns a reference, so the fallback has to be a static string; a temporary would dangle as soon
// as the getter returned.
const std::string& ZepGmGameSettings::Text(const std::optional<std::string>& s) {
    static const std::string empty;
    return s ? *s : empty;
}

Platform::Result<ZepGmGameSettings> ZepGmGameSettings::FromJson(std::string_view json) {
    std::string error;
    const auto parsed = Json::Parse(json, &error);
    if (!parsed) return Platform::Error{"gameSettings is " + error};
    const auto* map = parsed->AsMap();
    if (!map) return Platform::Error{"gameSettings is not a JSON object"};

    // Starts from defaults, not from the local settings. A flag missing from the reply is false
    // here, and CopyFrom then writes that false over a local true.
    ZepGmGameSettings s;
    // Reading goes on after a bad field, so when several are wrong the error names the last one
    // checked.
    std::string wrong;
    auto text = [&](const char* key, std::optional<std::string>& field) {
        const Value* v = map->Find(key);
        if (!v || v->IsNull()) return;  // a null string stays absent
        if (const auto* str = v->AsString())
            field = *str;
        else
            wrong = key;
    };
    // Has no exemption for null, unlike the string reader above: a flag that is present must hold
    // a bool.
    auto flag = [&](const char* key, bool& field) {
        const Value* v = map->Find(key);
        if (!v) return;
        if (const auto* b = v->AsBool())
            field = *b;
        else
            wrong = key;
    };
    text("adjustFirstOpenEvent", s._adjustFirstOpenEvent);
    text("adjustFirstLevelCompletedEvent", s._adjustFirstLevelCompletedEvent);
    text("adjustInterstitialAttemptEvent", s._adjustInterstitialAttemptEvent);
    text("adjustInterstitialShowEvent", s._adjustInterstitialShowEvent);
    text("adjustRewardedShowEvent", s._adjustRewardedShowEvent);
    text("adjustPaymentInitEvent", s._adjustPaymentInitEvent);
    text("adjustGiftEvent", s._adjustGiftEvent);
    // Accepts an integer or a floating-point number. The double is checked for finiteness and
    // range first, because casting a value that float cannot represent is undefined.
    if (const Value* v = map->Find("minClientVersion")) {
        const auto* i = v->AsInt();
        const auto* d = v->AsDouble();
        if (i)
            s._minClientVersion = static_cast<float>(*i);
        else if (d && std::isfinite(*d) && std::fabs(*d) <= std::numeric_limits<float>::max())
            s._minClientVersion = static_cast<float>(*d);
        else
            wrong = "minClientVersion";
    }
    text("appStoreId", s._appStoreId);
    flag("trackProgress", s._trackProgress);
    flag("pushEnabled", s._pushEnabled);
    flag("liveTuneEnabled", s._liveTuneEnabled);
    flag("subscriptionEnabled", s._subscriptionEnabled);
    flag("leaderboardEnabled", s._leaderboardEnabled);
    flag("legacyMarketingEnabled", s._legacyMarketingEnabled);
    if (!wrong.empty()) return Platform::Error{"gameSettings field \"" + wrong + "\" has the wrong type"};
    return s;
}

void ZepGmGameSettings::CopyFrom(const ZepGmGameSettings& other) {
    // Tests presence, not content: an empty string sent by the server still replaces the local
    // one.
    auto copyText = [](std::optional<std::string>& mine, const std::optional<std::string>& theirs) {
        if (theirs) mine = theirs;
    };
    copyText(_adjustFirstOpenEvent, other._adjustFirstOpenEvent);
    copyText(_adjustFirstLevelCompletedEvent, other._adjustFirstLevelCompletedEvent);
    copyText(_adjustInterstitialAttemptEvent, other._adjustInterstitialAttemptEvent);
    copyText(_adjustInterstitialShowEvent, other._adjustInterstitialShowEvent);
    copyText(_adjustRewardedShowEvent, other._adjustRewardedShowEvent);
    copyText(_adjustPaymentInitEvent, other._adjustPaymentInitEvent);
    copyText(_adjustGiftEvent, other._adjustGiftEvent);
    // Zero means "not sent": a 0 leaves a local 1.5 in place, while 2.0 replaces it.
    if (std::fabs(other._minClientVersion) > std::numeric_limits<float>::denorm_min())
        _minClientVersion = other._minClientVersion;
    copyText(_appStoreId, other._appStoreId);
    _trackProgress = other._trackProgress;
    _pushEnabled = other._pushEnabled;
    _liveTuneEnabled = other._liveTuneEnabled;
    _subscriptionEnabled = other._subscriptionEnabled;
    _leaderboardEnabled = other._leaderboardEnabled;
    _legacyMarketingEnabled = other._legacyMarketingEnabled;
}

}  // namespace ZephyrGM
