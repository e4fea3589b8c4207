/*
 * Ties screen classes from the Brawnfield and ZephyrUI namespaces to the text names under which
 * the template registry knows them. A single function makes the registrations one after another
 * and keeps no state here, so whatever it changes lives in the registry. Adding a component to it
 * takes the class's header among the includes and one more Register call.
 */
#include "screens/Screens.h"

#include "platform/core/Template.h"
#include "screens/common/CommonOverlays.h"
#include "screens/common/IDFAAuthorizationOverlay.h"
#include "screens/currency/CurrencyElement.h"
#include "screens/currency/MovingCoinAnimator.h"
#include "screens/gameover/GameOverPanel.h"
#include "screens/leaderboard/LeaderboardCompetitors.h"
#include "screens/leaderboard/LeaderboardDatabase.h"
#include "screens/leaderboard/LeaderboardTableElement.h"
#include "screens/panels/InGamePanel.h"
#include "screens/panels/LoadingPanel.h"
#include "screens/widgets/RewardedButtonBehaviour.h"
#include "screens/widgets/SuccessWordsElement.h"
#include "screens/widgets/UIScaleUtility.h"
#include "screens/widgets/ZepButton.h"

namespace Brawnfield {

void RegisterScreenComponents() {
    using Platform::ComponentRegistry;
    // The template argument picks the class and the string is a separate literal, so renaming a
    // class leaves its registered name as it was, and changing the string changes the name that
    // lookups must use.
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
    // Names are given without the namespace: ZephyrUI::UpdateRequiredPopup becomes plain
    // "UpdateRequiredPopup". A Brawnfield class of the same name would therefore claim the same
    // key.
    ComponentRegistry::Register<ZephyrUI::UpdateRequiredPopup>("UpdateRequiredPopup");
    ComponentRegistry::Register<ZephyrUI::LoadingOverlay>("LoadingOverlay");
    ComponentRegistry::Register<ZephyrUI::NoInternetOverlay>("NoInternetOverlay");
    ComponentRegistry::Register<ZephyrUI::IDFAAuthorizationOverlay>("IDFAAuthorizationOverlay");
    // AdContentTypes::AdsNotReadyOverlay spells the same text as a literal of its own; editing one
    // does not change the other.
    ComponentRegistry::Register<ZephyrUI::AdsNotReadyOverlay>("AdsNotReadyOverlay");
    ComponentRegistry::Register<ZephyrUI::ConsentOverlay>("ConsentOverlay");
    ComponentRegistry::Register<ZephyrUI::ZepButton>("ZepButton");
    ComponentRegistry::Register<SuccessWordsElement>("SuccessWordsElement");
    ComponentRegistry::Register<UIScaleUtility>("UIScaleUtility");
    ComponentRegistry::Register<RewardedButtonBehaviour>("RewardedButtonBehaviour");
}

}  // namespace Brawnfield
