// The autoplay bot drives the real input path: simulated finger, event system, input catcher,
// the player's handlers and the drag tutorial.

#include "tests/gameplay/GameplayWorld.h"

#include "gameplay/bot/AutoPlayer.h"
#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/spline/Spline.h"

using namespace Brawnfield;
using namespace GameplayTesting;

namespace {

// Loads the input, the tutorials and the camera before the bot, so that a level loaded by a test
// finds the touch path complete.
class AutoPlayerTest : public GameplayWorld {
protected:
    void SetUp() override {
        ASSERT_NE(LoadInput(), nullptr);
        tutorials = LoadTutorials();
        ASSERT_NE(tutorials, nullptr);
        ASSERT_NE(Load("Prefabs/CameraRig"), nullptr);
        Platform::GameObject* botObject = Platform::GameObject::Create("Bot");
        // The bot has to outlive a change of level, since the first test checks that it touches
        // again on the next one.
        botObject->DontDestroyOnLoad();
        bot = botObject->AddComponent<AutoPlayer>();
    }
    TutorialController* tutorials = nullptr;
    AutoPlayer* bot = nullptr;
    // Listens from the moment the fixture is built, so a level that ends early is still counted.
    EventProbe<bool> completed{LevelBehaviour::Completed()};
};

TEST_F(AutoPlayerTest, PlaysALevelToTheFinishAndTouchesAgainOnTheNext) {
    // Replaces the bot's own steering with a fixed sideways offset, so the test knows where the
    // player should end up.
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

    // At a speed of 6 this covers about 12 units, which leaves time to settle on the offset well
    // before the finish line at 30.
    engine.RunFor(2.0);
    EXPECT_NEAR(player->SplineController()->OffsetRadius(), 1.0f, 0.05f) << "steered where it was told";

    // About 18 units are left, some 3 seconds at that speed, so 5 seconds leave a margin.
    ASSERT_TRUE(RunUntil([&] { return completed.count > 0; }, 5.0)) << "runs to the finish line";
    EXPECT_TRUE(std::get<0>(completed.last));
    // The bot reacts to the end of the level in its own update, so it gets frames to lift the
    // finger.
    engine.RunFrames(2);
    EXPECT_FALSE(bot->FingerDown()) << "lets go when the level ends";

    Platform::Destroy(&level->GetGameObject());
    // Destruction takes effect during the frame, so the old level is gone before the next one
    // loads.
    engine.Tick();
    level = LoadLevel();
    ASSERT_NE(level, nullptr);
    // The earlier pointer belonged to the destroyed level and must be fetched anew.
    player = level->Player.Get();
    ASSERT_TRUE(RunUntil([&] { return player->IsMoving; }, 2.0)) << "and touches again on the next level";
    // The count runs on across levels, one touch for each.
    EXPECT_EQ(bot->Touches(), 2);
    // Clearing the function hands steering back to the bot, which heads for the centre of the path
    // here because there is nothing to collect or choose.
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
    // Zero touches means the bot held back, and not that its touches were swallowed by the panel.
    EXPECT_EQ(bot->Touches(), 0);
    EXPECT_FALSE(level->Player->IsMoving);
    // Hiding the panel is enough: the bot looks again by itself and starts within a second.
    cover->SetActive(false);
    ASSERT_TRUE(RunUntil([&] { return level->Player->IsMoving; }, 1.0));
}

/// A door set of two doors (left, right) with these forced parts, at `z` on the test path.
std::string TwoDoors(const std::string& forced, float z) {
    // The forced parts go into the JSON array as they stand, so the caller supplies the quotes and
    // commas, as in "Head", "Arm". An empty string makes an empty array, which forces nothing.
    return R"({ "name": "Set", "position": [0, 0, )" + std::to_string(z) +
           R"(], "components": [ { "type": "DoorController", "_includedTypes": [)" + forced +
           R"(], "_doorTypes": [ { "DoorObject": "Set/Layout", "Doors": ["Set/Layout/Left", "Set/Layout/Right"] } ] } ],
        "children": [ { "name": "Layout", "active": false, "children": [
          { "template": "Prefabs/Doors/Door", "name": "Left", "position": [-1.5, 0, 0] },
          { "template": "Prefabs/Doors/Door", "name": "Right", "position": [1.5, 0, 0] } ] } ] })";
}

TEST_F(AutoPlayerTest, ChoosesTheForcedPartElseTheLowestLevelElseTheLeftDoor) {
    ASSERT_NE(Load("Prefabs/DoorAssets"), nullptr);
    // A level of -1 marks the case without forced parts. There the doors' parts are known only
    // after loading, so the levels are set from what the right door turned out to offer.
    struct Case {
        const char* name;
        const char* forced;
        int armLevel, headLevel;  // the other parts stay at 0
        const char* expected;     // "Arm", "Head", "left" or "right"
    };
    // In the first case Arm wins at 9 against 0 because it is forced. In the second both are
    // forced, and Arm at 2 beats Head at 6. At 3 against 3 the side decides.
    const Case cases[] = {
        {"the forced part, even when it is higher", R"("Arm")", 9, 0, "Arm"},
        {"the lowest of the forced parts", R"("Head", "Arm")", 2, 6, "Arm"},
        {"a tie goes left", R"("Head", "Arm")", 3, 3, "left"},
        {"nothing forced: the lowest level", "", -1, -1, "right"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrawnfieldLevelBehaviour* level = LoadLevel(TwoDoors(c.forced, 40.0f));
        ASSERT_NE(level, nullptr);
        // A frame runs before the set is asked for its current doors.
        engine.Tick();
        const auto* set = engine.Find("Set")->GetComponent<DoorController>();
        DoorBehaviour* left = set->CurrentDoorType()->Doors[0].Get();
        DoorBehaviour* right = set->CurrentDoorType()->Doors[1].Get();
        PlayerUpgradeBehaviour* body = level->Player->Upgrade.Get();
        if (c.armLevel >= 0) {
            body->UpgradeArms(c.armLevel);
            body->UpgradeHead(c.headLevel);
        } else {  // every part at 5 but the right door's at 3
            // Each call raises a part by one, so the right door's part ends at 3 and the others at
            // 5, which makes the right door the lowest.
            for (BodyType part : {BodyType::Head, BodyType::Arm, BodyType::Leg, BodyType::Butt})
                for (int i = 0; i < (part == right->GetBodyType() ? 3 : 5); ++i) body->Upgrade(part);
        }
        const DoorBehaviour* chosen = AutoPlayer::ChooseDoor(*set, *body);
        ASSERT_NE(chosen, nullptr);
        // Expectations by part leave the side open, since the part may stand at either door; a tie
        // can be judged by side alone.
        const std::string expected = c.expected;
        if (expected == "left")
            EXPECT_EQ(chosen, left);
        else if (expected == "right")
            EXPECT_EQ(chosen, right);
        else
            EXPECT_EQ(chosen->GetBodyType(), expected == "Arm" ? BodyType::Arm : BodyType::Head);
        // The next case looks up "Set" by name, so the old set has to be gone before another level
        // loads.
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }
}

TEST_F(AutoPlayerTest, BeforeAFinaleAloneTheLowestOfferedPartTakesTheStack) {
    ASSERT_NE(Load("Prefabs/DoorAssets"), nullptr);
    // The finale piece is placed by its position along the path, 70, while the other pieces use
    // world coordinates.
    const std::string sector =
        R"({ "template": "Prefabs/Sectors/Sector", "overrides": { "SplineFollower": { "_spline": "Path", "_position": 70 } } })";
    // In each case the question is asked from 40, where the doors stand, so what counts is the
    // stretch beyond them.
    struct Case {
        const char* name;
        std::string after;  // the level's pieces besides the door set at 40
        bool onlyFinale;
    };
    const Case cases[] = {
        {"a finale next", sector, true},
        {"a weight before the finale",
         R"({ "template": "Prefabs/Pickups/Mass_5", "position": [0, 0, 55] },)" + sector, false},
        {"a finish line, no finale", R"({ "template": "Prefabs/FinishLine", "position": [0, 0, 70] })",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The helper's text and the further pieces are joined by a comma because they become
        // entries of one JSON list.
        BrawnfieldLevelBehaviour* level = LoadLevel(TwoDoors(R"("Arm")", 40.0f) + "," + c.after);
        ASSERT_NE(level, nullptr);
        engine.Tick();
        const Platform::Spline* path = level->Player->SplineController()->GetSpline();
        EXPECT_EQ(AutoPlayer::OnlyFinaleAhead(*level, *path, 40.0f), c.onlyFinale);
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }

    // The forced part is at 9: the finale is better served by the other one.
    BrawnfieldLevelBehaviour* level = LoadLevel(TwoDoors(R"("Arm")", 40.0f) + "," + sector);
    ASSERT_NE(level, nullptr);
    engine.Tick();
    PlayerUpgradeBehaviour* body = level->Player->Upgrade.Get();
    // Puts the forced part far ahead, while the part at the other door is still at 0.
    body->UpgradeArms(9);
    const auto* set = engine.Find("Set")->GetComponent<DoorController>();
    // The finale choice goes by level alone and passes over the forced part, which the plain
    // choice below still takes for the same set and body.
    const DoorBehaviour* chosen = AutoPlayer::ChooseFinaleDoor(*set, *body);
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen->GetBodyType(), BodyType::Arm);
    EXPECT_EQ(AutoPlayer::ChooseDoor(*set, *body)->GetBodyType(), BodyType::Arm)
        << "without a finale: the forced part";
}

TEST_F(AutoPlayerTest, ChoosesTheDoorTheObstaclesAheadNeedOrTheWorstWhenItErrs) {
    ASSERT_NE(Load("Prefabs/DoorAssets"), nullptr);
    // The wall asks for a head of 2 and stands nearer than the jump pad, which asks for a butt of
    // 2.5. Distance and urgency therefore point to different doors.
    const std::string wall =
        R"({ "template": "Prefabs/Obstacles/Wall", "position": [-2.5, 0.24, 70],
             "overrides": { "WallBehaviour": { "_wallDurability": 2 } } })";
    const std::string jump =
        R"({ "template": "Prefabs/Obstacles/JumpPad", "position": [0, 0, 90],
             "overrides": { "JumpBehaviour": { "_buttRequirement": 2.5 } } })";
    const std::string behind =  // passed already: needs nothing any more
        R"({ "template": "Prefabs/Obstacles/Slider", "position": [0, 0, 20], "overrides": { "SliderBehaviour": { "_level": 9 } } })";
    // The butt level is given before the choice, and err asks the bot to choose badly on purpose.
    struct Case {
        const char* name;
        std::string obstacles;
        int butt;
        bool err;
        BodyType expected;
    };
    // With wall and pad ahead, a butt of 0 is short of 2.5, and the pad goes first because failing
    // it ends the level. A butt of 3 clears the pad, which leaves the head, 0 against 2. Erring
    // turns the first of these results round.
    const Case cases[] = {
        {"a jump pad needs the butt", jump, 0, false, BodyType::Butt},
        {"a wall needs the head", wall, 0, false, BodyType::Head},
        {"what would end the level comes first", wall + "," + jump, 0, false, BodyType::Butt},
        {"a butt that clears the pad already: the head", wall + "," + jump, 3, false, BodyType::Head},
        {"erring: the door that helps least", wall + "," + jump, 0, true, BodyType::Head},
        {"obstacles behind the doors count for nothing", behind + "," + wall, 0, false, BodyType::Head},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrawnfieldLevelBehaviour* level = LoadLevel(TwoDoors(R"("Head", "Butt")", 40.0f) + "," + c.obstacles);
        ASSERT_NE(level, nullptr);
        engine.Tick();
        const auto* set = engine.Find("Set")->GetComponent<DoorController>();
        PlayerUpgradeBehaviour* body = level->Player->Upgrade.Get();
        body->UpgradeButt(c.butt);
        // Needs are gathered from 40 onwards, so the slider at 20 adds nothing even though its
        // level of 9 would outweigh the rest.
        const BodyNeeds needs =
            AutoPlayer::NeedsAhead(*level, *level->Player->SplineController()->GetSpline(), 40.0f);
        // Passing the needs makes the choice depend on the obstacles. The earlier tests leave them
        // out and get the rule by forced part and level.
        const DoorBehaviour* chosen = AutoPlayer::ChooseDoor(*set, *body, &needs, c.err);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->GetBodyType(), c.expected);
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }
}

TEST_F(AutoPlayerTest, ADoorSetFeedsTheObstaclesBeforeTheNextSetFirst) {
    ASSERT_NE(Load("Prefabs/DoorAssets"), nullptr);
    // A butt of 3 for the pad, arms of 6 for the weight further on: the weight falls further
    // short, but with a set between them the pad's butt comes first.
    const std::string pad = R"({ "template": "Prefabs/Obstacles/JumpPad", "position": [0, 0, 55],
                                 "overrides": { "JumpBehaviour": { "_buttRequirement": 3 } } })";
    const std::string weight = R"({ "template": "Prefabs/Pickups/Mass_50", "position": [0, 0, 100] })";
    // The second set stands at 80, between the pad at 55 and the weight at 100, so the arms can
    // still be raised there.
    const std::string laterSet =
        R"({ "template": "Prefabs/Doors/DoorSet", "name": "Later", "position": [0, 0, 80] })";
    struct Case {
        const char* name;
        std::string pieces;
        BodyType expected;
    };
    // Both parts start at 0, so the arms lack 6 and the butt 3. Without a later set the larger gap
    // wins; with one, just the pad lies before it and the butt is chosen.
    const Case cases[] = {
        {"a set between the pad and the weight", pad + "," + laterSet + "," + weight, BodyType::Butt},
        {"no set between them: what falls furthest short", pad + "," + weight, BodyType::Arm},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrawnfieldLevelBehaviour* level = LoadLevel(TwoDoors(R"("Arm", "Butt")", 40.0f) + "," + c.pieces);
        ASSERT_NE(level, nullptr);
        engine.Tick();
        const auto* set = engine.Find("Set")->GetComponent<DoorController>();
        // This entry point works out the needs from the level itself, including where the next
        // door set stands, so the test passes no needs.
        const DoorBehaviour* chosen =
            AutoPlayer::PickDoor(*level, *level->Player->SplineController()->GetSpline(), *set, 40.0f,
                                 *level->Player->Upgrade.Get());
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->GetBodyType(), c.expected);
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }
}

TEST_F(AutoPlayerTest, CollectsTheMoneyWithinReachAndSpendsItAllThroughOneDoor) {
    ASSERT_NE(Load("Prefabs/DoorAssets"), nullptr);
    // The first row lies at 4, 5.3 and 6.6 on one side, the second at 12, 13.3 and 14.6 on the
    // other, so the bot has to cross the track between them. The single item sits at 3.6, too far
    // out to reach.
    const std::string pieces =
        R"({ "name": "Pieces", "components": [ { "type": "TrackPieces", "_path": "Path", "_pieces": [
        { "template": "Prefabs/Pickups/Money", "at": 4, "count": 3, "spacing": 1.3, "offset": 1.6 },
        { "template": "Prefabs/Pickups/Money", "at": 12, "count": 3, "spacing": 1.3, "offset": -1.6 },
        { "template": "Prefabs/Pickups/Money", "at": 20, "count": 1, "offset": 3.6 } ] } ] })";
    BrawnfieldLevelBehaviour* level = LoadLevel(pieces + "," + TwoDoors("", 60.0f));
    ASSERT_NE(level, nullptr);
    PlayerBehaviour* player = level->Player.Get();
    PlayerUpgradeBehaviour* body = player->Upgrade.Get();
    // At 40 all the money has been passed and the doors at 60 have not been reached, so the stack
    // is at its fullest.
    ASSERT_TRUE(RunUntil([&] { return player->GetCurrentPosition() > 40.0f; }, 12.0));
    EXPECT_EQ(player->StackController->MaxCount(), 6) << "both rows, not the money off the track's edge";
    // Stops a little beyond the doors, when the spending should be over.
    ASSERT_TRUE(RunUntil([&] { return player->GetCurrentPosition() > 64.0f; }, 6.0));
    EXPECT_EQ(player->StackController->Count(), 0);
    // The parts at the doors are not forced here, so the test takes the highest of all four
    // instead of naming one.
    const int levels[] = {body->HeadLevel(), body->ArmLevel(), body->LegLevel(), body->ButtLevel()};
    // Each item is worth one level, so 6 means that all six went to one part. A split of 4 and 2
    // would show 4.
    EXPECT_EQ(*std::max_element(std::begin(levels), std::end(levels)), 6)
        << "every item through the same door";
    // Gives the emptied set time to disappear before it is looked up by name.
    engine.RunFor(0.5);
    EXPECT_EQ(engine.Find("Set"), nullptr) << "the set went when the stack ran out";
}

}  // namespace
