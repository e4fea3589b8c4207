#include "screens/Screens.h"

#include "platform/core/Template.h"
#include "screens/currency/CurrencyElement.h"
#include "screens/currency/MovingCoinAnimator.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/leaderboard/LeaderboardCompetitors.h"
#include "screens/leaderboard/LeaderboardDatabase.h"
#include "screens/leaderboard/LeaderboardTableElement.h"
#include "screens/panels/InGamePanel.h"
#include "screens/panels/LoadingPanel.h"

namespace Brawnfield {

void RegisterScreenComponents() {
    using Platform::ComponentRegistry;
    ComponentRegistry::Register<LoadingPanel>("LoadingPanel");
    ComponentRegistry::Register<InGamePanel>("InGamePanel");
    ComponentRegistry::Register<GameOverPanel>("GameOverPanel");
    ComponentRegistry::Register<CurrencyElement>("CurrencyElement");
    ComponentRegistry::Register<MovingCoinAnimator>("MovingCoinAnimator");
    ComponentRegistry::Register<LeaderboardTableElement>("LeaderboardTableElement");
    ComponentRegistry::Register<LeaderboardLeagueIndicatorElement>("LeaderboardLeagueIndicatorElement");
    ComponentRegistry::Register<LeaderboardCompetitorsFrame>("LeaderboardCompetitorsFrame");
    ComponentRegistry::Register<LeaderboardCompetitorElement>("LeaderboardCompetitorElement");
    ComponentRegistry::Register<LeaderboardDatabase>("LeaderboardDatabase");
}

}  // namespace Brawnfield
