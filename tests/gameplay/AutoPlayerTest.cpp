// The autoplay bot drives the real input path: simulated finger, event system, input catcher,
// the player's handlers and the drag tutorial.

#include "tests/gameplay/GameplayWorld.h"

#include "gameplay/bot/AutoPlayer.h"
#include "platform/spline/Spline.h"

using namespace Brawnfield;
using namespace GameplayTesting;

namespace {

class AutoPlayerTest : public GameplayWorld {
protected:
    void SetUp() override {
        ASSERT_NE(LoadInput(), nullptr);
        tutorials = LoadTutorials();
        ASSERT_NE(tutorials, nullptr);
        ASSERT_NE(Load("Prefabs/CameraRig"), nullptr);
        Platform::GameObject* botObject = Platform::GameObject::Create("Bot");
        botObject->DontDestroyOnLoad();
        bot = botObject->AddComponent<AutoPlayer>();
    }
    TutorialController* tutorials = nullptr;
    AutoPlayer* bot = nullptr;
    EventProbe<bool> completed{LevelBehaviour::Completed()};
};

TEST_F(AutoPlayerTest, PlaysALevelToTheFinishAndTouchesAgainOnTheNext) {
    bot->ChooseOffset = [](const PlayerBehaviour&) { return 1.0f; };
    BrawnfieldLevelBehaviour* level =
        LoadLevel(R"({ "template": "Prefabs/FinishLine", "position": [0, 0, 30] })");
    ASSERT_NE(level, nullptr);
    PlayerBehaviour* player = level->Player.Get();
    ASSERT_NE(tutorials->ActiveTutorial(), nullptr);

    ASSERT_TRUE(RunUntil([&] { return player->IsMoving; }, 2.0)) << "the bot touches to start";
    EXPECT_EQ(bot->Touches(), 1);
    EXPECT_EQ(player->SplineController()->Speed(), 6.0f);
    ASSERT_TRUE(RunUntil([&] { return tutorials->ActiveTutorial() == nullptr; }, 1.0))
        << "its drag ends the tutorial";

    engine.RunFor(2.0);
    EXPECT_NEAR(player->SplineController()->OffsetRadius(), 1.0f, 0.05f) << "steered where it was told";

    ASSERT_TRUE(RunUntil([&] { return completed.count > 0; }, 5.0)) << "runs to the finish line";
    EXPECT_TRUE(std::get<0>(completed.last));
    engine.RunFrames(2);
    EXPECT_FALSE(bot->FingerDown()) << "lets go when the level ends";

    Platform::Destroy(&level->GetGameObject());
    engine.Tick();
    level = LoadLevel();
    ASSERT_NE(level, nullptr);
    player = level->Player.Get();
    ASSERT_TRUE(RunUntil([&] { return player->IsMoving; }, 2.0)) << "and touches again on the next level";
    EXPECT_EQ(bot->Touches(), 2);
    bot->ChooseOffset = nullptr;
    engine.RunFor(2.0);
    EXPECT_NEAR(player->SplineController()->OffsetRadius(), 0.0f, 0.05f) << "the path's centre by default";
}

TEST_F(AutoPlayerTest, WaitsWhileSomethingCoversTheTouchCatcher) {
    // A full-screen panel above the catcher takes the touches: the bot waits for it to go.
    Platform::GameObject* cover =
        LoadText(R"({ "name": "Cover", "components": [ { "type": "Canvas", "sortingOrder": 10 } ],
        "children": [ { "name": "Panel", "components": [
            { "type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0] },
            { "type": "Image", "color": "#000000" } ] } ] })",
                 "cover");
    ASSERT_NE(cover, nullptr);
    BrawnfieldLevelBehaviour* level = LoadLevel();
    ASSERT_NE(level, nullptr);
    engine.RunFor(1.0);
    EXPECT_EQ(bot->Touches(), 0);
    EXPECT_FALSE(level->Player->IsMoving);
    cover->SetActive(false);
    ASSERT_TRUE(RunUntil([&] { return level->Player->IsMoving; }, 1.0));
}

}  // namespace
