/*
 * Owns the stat maps behind PlayerData. Both live in function-local statics built on first use, so
 * static initialisers elsewhere can ask for them in any order.
 */
#include "gameplay/data/PlayerData.h"
#include "platform/core/ProcessState.h"

#include <climits>
#include <memory>

namespace Brawnfield {

using namespace HalStats;

namespace {
StatMap MakeStats() {
    StatMap stats;
    stats.Add(StatKeys::CurrencyAmount, std::make_shared<IntStat>(0, INT_MAX));
    stats.Add(StatKeys::PlayerLevel, std::make_shared<IntStat>(1, INT_MAX));
    stats.Add(StatKeys::FirstLevelCompleted, std::make_shared<BoolStat>(false));
    stats.Add(StatKeys::Vibration, std::make_shared<BoolStat>(true));
    stats.Add(StatKeys::LeaderboardLeagueTypeIndex, std::make_shared<IntStat>(-1, INT_MAX));
    stats.Add(StatKeys::LeaderboardPosition, std::make_shared<IntStat>(1, INT_MAX));
    return stats;
}
StatMap& StatsStorage() {
    static StatMap stats = MakeStats();
    return stats;
}
StatMap& TmpStorage() {
    static StatMap stats;
    return stats;
}
}  // namespace

StatMap& PlayerData::Stats() { return StatsStorage(); }
StatMap& PlayerData::TmpStats() { return TmpStorage(); }

void PlayerData::Reset() {
    // Assigning into the existing map keeps references returned by Stats() valid. The stat objects
    // are newly made, though, so a stat pointer taken before the reset no longer belongs to the
    // map.
    StatsStorage() = MakeStats();
    TmpStorage().Clear();
}

namespace {
const Platform::ProcessReset kPlayerDataReset{"PlayerData", Platform::ResetStage::Game, &PlayerData::Reset};
}  // namespace

}  // namespace Brawnfield
