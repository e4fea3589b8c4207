#pragma once
// The persistent stat store: every registered stat is loaded from the preference store at
// start (or seeded with its default), and dirty stats are written back every 15 s of real
// time and whenever the game asks (pause, quit). Values go through the tamper-evident
// preference layer: an edited value reads as missing and its default is written again.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "foundation/log/ZepLog.h"
#include "foundation/utils/SerializableDictionary.h"
#include "gameplay/stats/Stats.h"
#include "platform/core/Routine.h"

namespace Platform {
class ProtectedPreferences;
}

namespace HalStats {

/// Key → stat, in registration order (the load order).
using StatMap = ZephyrUtils::SerializableDictionary<std::string, std::shared_ptr<BaseStat>>;

namespace detail {
/// The stat under `key`; throws std::out_of_range for a key that is not registered.
BaseStat& Lookup(StatMap* map, const std::string& key, std::string_view store);
template <class T>
T RangeValue(BaseStat& stat, bool max) {
    if constexpr (std::is_same_v<T, int> || std::is_same_v<T, float> || std::is_same_v<T, int64_t>) {
        if (auto* s = dynamic_cast<IntStat*>(&stat)) return static_cast<T>(max ? s->Max : s->Min);
        if (auto* s = dynamic_cast<FloatStat*>(&stat)) return static_cast<T>(max ? s->Max : s->Min);
        if (auto* s = dynamic_cast<LongStat*>(&stat)) return static_cast<T>(max ? s->Max : s->Min);
        throw InvalidCastException("Specified cast is not valid: the stat has no range");
    } else {
        throw CustomStatException(TypeNameOf<T>());
    }
}
}  // namespace detail

class PlayerStats {
public:
    /// Adopts `stats` (kept by reference: loaded stats replace its entries), loads or seeds
    /// every key and starts the periodic save. Call once per run, after Prefs are installed.
    static void Initialize(StatMap& stats);
    static bool HasStat(const std::string& key);
    template <class T>
    static T Get(const std::string& key) {
        return detail::Lookup(_stats, key, "PlayerStats").Get<T>();
    }
    template <class T>
    static void Set(const std::string& key, T value) {
        (void)detail::Lookup(_stats, key, "PlayerStats").Set<T>(std::move(value));
    }
    /// Minimum of a numeric stat; CustomStatException for a non-numeric T.
    template <class T>
    static T GetMin(const std::string& key) {
        return detail::RangeValue<T>(detail::Lookup(_stats, key, "PlayerStats"), false);
    }
    template <class T>
    static T GetMax(const std::string& key) {
        return detail::RangeValue<T>(detail::Lookup(_stats, key, "PlayerStats"), true);
    }

    /// Writes every dirty stat in one transaction, then marks it clean.
    static void SaveDirtyStats();
    static void OnAppQuit() { SaveDirtyStats(); }
    static void OnPauseStateChanged(bool isPaused) {
        if (isPaused) SaveDirtyStats();
    }

    static void PopulateFromPreferences(const std::string& key);
    template <class T>
    static T LoadValueFromPreferences(const std::string& key);
    static void SaveToPreferences(const std::string& key, StatType type);
    /// Saves, waits `waitTime` real seconds, repeats; never ends.
    static Platform::Routine SavePlayerStatsCoroutine(float waitTime);

    /// Forgets the adopted map and the store (a fresh process, in tests and relaunches).
    static void Reset();
    /// Where the secret of the stats' tamper-evident layer lives for a preference store file.
    static std::filesystem::path SecretFile(const std::filesystem::path& storeFile);

    static const ZephyrLog::ZepLog Log;

private:
    static Platform::ProtectedPreferences& Store();
    inline static StatMap* _stats = nullptr;
};

/// In-memory stats that are never persisted.
class TempStats {
public:
    static void Initialize(StatMap& stats) { _stats = &stats; }
    template <class T>
    static T Get(const std::string& key) {
        return detail::Lookup(_stats, key, "TempStats").Get<T>();
    }
    template <class T>
    static void Set(const std::string& key, T value) {
        (void)detail::Lookup(_stats, key, "TempStats").Set<T>(std::move(value));
    }
    template <class T>
    static T GetMin(const std::string& key) {
        return detail::RangeValue<T>(detail::Lookup(_stats, key, "TempStats"), false);
    }
    template <class T>
    static T GetMax(const std::string& key) {
        return detail::RangeValue<T>(detail::Lookup(_stats, key, "TempStats"), true);
    }
    static void Reset() { _stats = nullptr; }
    static const ZephyrLog::ZepLog Log;

private:
    inline static StatMap* _stats = nullptr;
};

/// Keys of the stat plug-in's own models (no operation of the game reads or writes them).
struct PluginStatKeys {
    static constexpr const char* IsVip = "IsVip";
    static constexpr const char* IsFirstSession = "FirstSession";
    static constexpr const char* IsAdsActive = "Ads";
    static constexpr const char* InitialLaunchTime = "InitialLaunchTime";
    static constexpr const char* SubscriptionEndDate = "SubsEndDate";
    static constexpr const char* LastActiveAt = "LastActiveAt";
    static constexpr const char* TotalPlayCount = "TotalPlayCount";
    static constexpr const char* TotalInterstitialCount = "TotalInterstitialCount";
    static constexpr const char* AdjustIdUpdated = "AdjustIdUpdated";
    static constexpr const char* GameStart = "GameStart";
    static constexpr const char* PushRegistered = "PushRegistered";
    static constexpr const char* PushSubscribed = "PushSubscribed";
    static constexpr const char* PushAsked = "PushAsked";
    static constexpr const char* PushToken = "PushToken";
    static constexpr const char* OneSignalId = "OneSignalId";
    static constexpr const char* PushTokenSent = "PushTokenSent";
    static constexpr const char* UnclaimedRewards = "UnclaimedRewards";
    static constexpr const char* ReceiptPrefKey = "Receipt";
    static constexpr const char* AdjustIdKey = "AdjustId";
    static constexpr const char* RateUsGiftExpireKey = "RateUsGift";
    static constexpr const char* AbTestId = "AbTestId";
    static constexpr const char* AbTestGroup = "AbTestGroup";
    static constexpr const char* RateUsShown = "RateUsShown";
    static constexpr const char* Vibration = "Vibration";
};

}  // namespace HalStats
