// The league list of the debug options over the shipped game-over panel and its league table.

#include <gtest/gtest.h>

#include "gameplay/debug/DebugOptions.h"
#include "navigation/Panels.h"
#include "platform/ui/Ui.h"
#include "screens/gameover/GameOverPanel.h"
#include "tests/screens/ScreensWorld.h"

using namespace Brawnfield;

namespace {

// Checks that the league text follows the panel manager's registrations and not the objects in the
// scene. One options object is asked three times: with no panel manager, with the panel
// instantiated but not registered, and once it is registered. The text therefore has to be worked
// out at each call.
TEST(DebugOptionsLeagueData, EmptyUntilTheGameOverPanelIsRegisteredThenEveryLeagueInOrder) {
    ScreensTest::ScreensWorld world;
    const DebugOptions& options = DebugOptions::Current();
    EXPECT_EQ(options.LeagueData(), "") << "no panel manager";

    Platform::GameObject* ui = Platform::GameObject::Create("UI");
    ui->AddComponent<Platform::Canvas>();
    auto* manager = ui->AddComponent<ZephyrNavigation::PanelManager>();
    auto panel = Platform::Resources::Instantiate("Prefabs/UI/GameOverPanel", ui);
    ASSERT_TRUE(panel) << panel.ErrorMessage();
    // A frame passes first, so the empty answer below is not just that of a panel made a moment
    // ago.
    world.engine.Tick();
    EXPECT_EQ(options.LeagueData(), "") << "the panel exists but is not registered";

    // No tick follows: registering alone has to change the next answer.
    manager->AddDefinition("GameOverPanel", (*panel)->GetComponent<GameOverPanel>());
    EXPECT_EQ(options.LeagueData(),
              "\nLeague Name: BRONZE\nTotal Competitors: 50\nMin Progress: 3\nMax Progress: 7\n"
              "\nLeague Name: SILVER\nTotal Competitors: 100\nMin Progress: 5\nMax Progress: 12\n"
              "\nLeague Name: GOLD\nTotal Competitors: 250\nMin Progress: 10\nMax Progress: 25\n"
              "\nLeague Name: DIAMOND\nTotal Competitors: 500\nMin Progress: 15\nMax Progress: 40\n"
              "\nLeague Name: CHAMPION\nTotal Competitors: 1000\nMin Progress: 25\nMax Progress: 60\n");
}

}  // namespace
