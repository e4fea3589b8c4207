/*
 * Checks what the in-game and loading panels show, reset and report as they are opened, swapped
 * and closed. The fixture builds the full UI, and its tests go through the panel manager, storing
 * the player level before an opening that should display it. The last test instead puts an
 * InGamePanel on a bare object and calls Open and Close itself, so no manager takes part.
 */
#include <gtest/gtest.h>

#include "platform/core/Console.h"
#include "platform/ui/Text.h"
#include "screens/panels/InGamePanel.h"
#include "screens/panels/LoadingPanel.h"
#include "tests/screens/ScreensWorld.h"

using namespace Brawnfield;
using Platform::LogCapture;
using Platform::LogType;

namespace {

class PanelsTest : public ::testing::Test, protected ScreensTest::ScreensWorld {
protected:
    void SetUp() override { BuildUi(); }
};

TEST_F(PanelsTest, InGamePanelWritesTheStoredLevelOnEveryOpening) {
    int opened = 0;
    panels->Opened.Subscribe([&](const std::string&) { ++opened; });
    PlayerData::SetPlayerLevel(4);
    panels->Open("LoadingPanel");
    panels->ChangePanel("InGamePanel");
    Advance(0.05);
    ASSERT_TRUE(panels->CompareActiveContentType("InGamePanel"));
    auto& level = Get<Platform::Text>("InGamePanel/TopBar/LevelPill/LevelText");
    EXPECT_EQ(level.GetText(), "LEVEL 4");

    // The next level's panel shows the raised number.
    panels->Close();
    EXPECT_FALSE(Object("InGamePanel").ActiveSelf());
    // The panel is closed at this point, so the new level can reach the text only through the next
    // opening.
    PlayerData::SetPlayerLevel(5);
    panels->ChangePanel("InGamePanel");
    EXPECT_EQ(level.GetText(), "LEVEL 5");
    EXPECT_TRUE(Object("InGamePanel").ActiveSelf());
    EXPECT_EQ(opened, 0) << "neither panel reports itself opened";
}

TEST_F(PanelsTest, LoadingPanelClearsItsSuccessFlagAndGivesWayToTheInGamePanel) {
    auto& loading = Get<LoadingPanel>("LoadingPanel");
    // Raised beforehand so that the false read after Open shows the opening lowered it.
    loading.IsSuccess = true;
    std::vector<bool> closedWith;
    loading.Closed.Subscribe([&](bool success) { closedWith.push_back(success); });
    ASSERT_EQ(panels->Open("LoadingPanel"), &loading);
    EXPECT_TRUE(loading.GetGameObject().ActiveSelf());
    EXPECT_FALSE(loading.IsSuccess);

    panels->ChangePanel("InGamePanel");
    EXPECT_FALSE(loading.GetGameObject().ActiveSelf());
    // The panel reports itself closed, and the manager reports it once more; the first report
    // ends the bookkeeping.
    EXPECT_EQ(closedWith, (std::vector<bool>{false, false}));
    Advance(0.05);
    EXPECT_TRUE(panels->CompareActiveContentType("InGamePanel"));
}

TEST(InGamePanelData, MissingLevelTextIsReportedOnceAndTheGameGoesOn) {
    ScreensTest::ScreensWorld world;
    Platform::GameObject* go = Platform::GameObject::Create("Bare panel");
    auto* panel = go->AddComponent<InGamePanel>();
    LogCapture log;
    panel->Open(std::make_shared<ZephyrNavigation::PanelParams>("InGamePanel"));
    panel->Close();
    // The second opening meets the same missing text, so a count of one shows the warning is not
    // repeated.
    panel->Open(std::make_shared<ZephyrNavigation::PanelParams>("InGamePanel"));
    EXPECT_EQ(log.Count(LogType::Warning, "'_levelText' is not set"), 1u);
    EXPECT_TRUE(go->ActiveSelf());
}

}  // namespace
