#pragma once
// The game's persisted values, read and written through fixed stat keys.

#include <string>

#include "gameplay/stats/PlayerStats.h"

namespace Brawnfield {

struct StatKeys {
    static constexpr const char* CurrencyAmount = "CurrencyAmount";
    static constexpr const char* PlayerLevel = "PlayerLevel";
    static constexpr const char* Vibration = "Vibration";
    static constexpr const char* FirstLevelCompleted = "FirstLevelCompleted";
    static constexpr const char* LeaderboardLeagueTypeIndex = "LeaderboardLeagueTypeIndex";
    static constexpr const char* LeaderboardPosition = "LeaderboardPosition";
};

class PlayerData {
public:
    /// The registered stats with their defaults, in load order; handed to PlayerStats at boot.
    static HalStats::StatMap& Stats();
    /// Stats that are never persisted (none are registered).
    static HalStats::StatMap& TmpStats();

    static int CurrencyAmount() { return HalStats::PlayerStats::Get<int>(StatKeys::CurrencyAmount); }
    static void SetCurrencyAmount(int v) { HalStats::PlayerStats::Set<int>(StatKeys::CurrencyAmount, v); }
    /// 1-based.
    static int PlayerLevel() { return HalStats::PlayerStats::Get<int>(StatKeys::PlayerLevel); }
    static void SetPlayerLevel(int v) { HalStats::PlayerStats::Set<int>(StatKeys::PlayerLevel, v); }
    static bool FirstLevelCompleted() {
        return HalStats::PlayerStats::Get<bool>(StatKeys::FirstLevelCompleted);
    }
    static void SetFirstLevelCompleted(bool v) {
        HalStats::PlayerStats::Set<bool>(StatKeys::FirstLevelCompleted, v);
    }
    static bool Vibration() { return HalStats::PlayerStats::Get<bool>(StatKeys::Vibration); }
    static void SetVibration(bool v) { HalStats::PlayerStats::Set<bool>(StatKeys::Vibration, v); }
    /// -1 = no league yet.
    static int LeaderboardLeagueIndex() {
        return HalStats::PlayerStats::Get<int>(StatKeys::LeaderboardLeagueTypeIndex);
    }
    static void SetLeaderboardLeagueIndex(int v) {
        HalStats::PlayerStats::Set<int>(StatKeys::LeaderboardLeagueTypeIndex, v);
    }
    static int LeaderboardPosition() {
        return HalStats::PlayerStats::Get<int>(StatKeys::LeaderboardPosition);
    }
    static void SetLeaderboardPosition(int v) {
        HalStats::PlayerStats::Set<int>(StatKeys::LeaderboardPosition, v);
    }

    /// Rebuilds both maps with their defaults (a fresh process, in tests and relaunches).
    static void Reset();
};

}  // namespace Brawnfield
