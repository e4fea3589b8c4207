// The stack on the real player and money prefabs in a small level: collecting (by the player
// and by the items already in the stack), the one-unit spacing and the snake, spending at a
// real door set, the knock-off, and the mass blocks against arm levels. Physics triggers,
// spline followers, tweens and delayed calls are the real ones; time is stepped by hand.

#include "tests/gameplay/GameplayWorld.h"

#include <algorithm>
#include <vector>

#include "gameplay/doors/DoorBehaviour.h"
#include "gameplay/doors/DoorController.h"
#include "gameplay/level/TrackPieces.h"
#include "gameplay/pickups/MassBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/Text.h"
#include "screens/panels/InGamePanel.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::SplineFollower;
using Platform::Vec2;

namespace {

/// A TrackPieces node placing `template` copies along the test level's path.
std::string Pieces(const std::string& entries) {
    // `entries` is pasted into a JSON array, so callers put the commas between pieces themselves.
    // The result is one complete node and can be followed by a comma and further nodes.
    return R"({ "name": "Pieces", "components": [ { "type": "TrackPieces", "_path": "Path", "_pieces": [ )" +
           entries + " ] } ] }";
}
// Builds one entry for Pieces(). The result carries no trailing comma, so several can be joined
// with ",".
std::string Money(float at, int count = 1, float spacing = 1.0f, float offset = 0.0f) {
    return R"({ "template": "Prefabs/Pickups/Money", "at": )" + std::to_string(at) + R"(, "count": )" +
           std::to_string(count) + R"(, "spacing": )" + std::to_string(spacing) + R"(, "offset": )" +
           std::to_string(offset) + " }";
}

// Fixture for a level that is loaded, touched and stepped by hand. Start() refreshes the pointers
// below for each level; Restart() ends a level so that one test can play several.
class StackTest : public GameplayWorld {
protected:
    // Input, tutorials and door assets are loaded before any level. A fatal failure here keeps the
    // test body from running.
    void SetUp() override {
        ASSERT_NE(LoadInput(), nullptr);
        ASSERT_NE(LoadTutorials(), nullptr);
        ASSERT_NE(Load("Prefabs/DoorAssets"), nullptr);
    }
    void Start(const std::string& extra = "", bool creative = false) {
        level = LoadLevel(extra, creative);
        ASSERT_NE(level, nullptr);
        player = level->Player.Get();
        ASSERT_NE(player, nullptr);
        // The first frame runs before the stack, body and follower are fetched from the player, so
        // they are read from a level that has started.
        engine.Tick();
        stack = player->StackController.Get();
        body = player->Upgrade.Get();
        follower = player->SplineController();
        ASSERT_TRUE(stack && body && follower);
    }
    // The tap only takes effect when a frame is processed, so one is stepped right away.
    void Touch() {
        Platform::SimulatedPointer::Tap(ScreenPoint());
        engine.Tick();
    }
    /// Drags so that the player's target offset becomes `x`.
    void SteerTo(float x) {
        // The drag is worked out backwards: the offset still missing, divided by the offset one
        // pixel gives. Going from a target of 1.2 to -1.5 asks for -2.7 / perPixel pixels. Only
        // the target changes here; the player and its items move over in later frames.
        const float perPixel = Platform::Time::FixedDeltaTime() * player->HorizontalMovementSpeed();
        InputController::Dragging().Raise(Vec2(0.0f), Vec2((x - player->InputDelta().x) / perPixel, 0.0f));
    }
    // A copy in stack order, index 0 nearest the player. It does not follow later removals, which
    // lets tests look at items that have left the stack, but a pointer to a destroyed item must
    // not be used.
    std::vector<StackItemBehaviour*> Items() const {
        std::vector<StackItemBehaviour*> out;
        for (const auto& ref : stack->Stack()) out.push_back(ref.Get());
        return out;
    }
    /// Every money item of the level, in placing order.
    std::vector<StackItemBehaviour*> AllMoney() const {
        return level->GetGameObject().GetComponentsInChildren<StackItemBehaviour>();
    }
    // The frame after Destroy lets the old level go before another is loaded. The fixture's
    // pointers are stale until the next Start().
    void Restart() {
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }

    BrawnfieldLevelBehaviour* level = nullptr;
    PlayerBehaviour* player = nullptr;
    StackController* stack = nullptr;
    PlayerUpgradeBehaviour* body = nullptr;
    SplineFollower* follower = nullptr;
    // Lives as long as the fixture, so its count carries over from one level to the next. Tests
    // that play several levels set it back to zero.
    EventProbe<bool> completed{LevelBehaviour::Completed()};
};

TEST_F(StackTest, ItemsRideAheadOneUnitApartInTheOrderCollectedAndTrailLikeASnake) {
    // The first item joins at the player; the others are met by the items ahead of it.
    Start(Pieces(Money(2.0f) + "," + Money(5.0f) + "," + Money(8.0f)));
    const auto money = AllMoney();
    ASSERT_EQ(money.size(), 3u);
    Touch();
    std::vector<float> playerAtJoin;
    // The time limit ends the loop if an item is never collected; the size check below then
    // reports it.
    while (stack->Count() < 3 && Platform::Time::TimeSinceStart() < 5.0) {
        const int before = stack->Count();
        engine.Tick();
        // Records one entry per item, so two items joining in the same frame are both logged with
        // the same player position.
        for (int i = before; i < stack->Count(); ++i) playerAtJoin.push_back(player->GetCurrentPosition());
    }
    ASSERT_EQ(Items(), money) << "first collected first";
    ASSERT_EQ(playerAtJoin.size(), 3u);
    // The first item rides one unit ahead, so it would be level with the second, at 5, when the
    // player is at 4; touching must happen even earlier, before 3.5. With two items ahead the
    // front one leads by 2, which gives the limit of 6 for the item at 8.
    EXPECT_LT(playerAtJoin[1], 5.0f - 1.5f)
        << "the second item was met by the first one, ahead of the player";
    EXPECT_LT(playerAtJoin[2], 8.0f - 2.0f);

    engine.RunFor(0.5);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(money[i]->Initialized());
        EXPECT_EQ(money[i]->Index(), i);
        // The item with index i rides exactly i + 1 units ahead: 1, 2 and 3 here.
        EXPECT_FLOAT_EQ(money[i]->SplineController()->Position(),
                        player->GetCurrentPosition() + float(i + 1));
    }
    EXPECT_EQ(money[0]->PreviousSplineController(), follower) << "the first trails the player";
    EXPECT_EQ(money[1]->PreviousSplineController(), money[0]->SplineController());
    EXPECT_EQ(money[2]->PreviousSplineController(), money[1]->SplineController());

    SteerTo(1.5f);
    // Short enough to catch the turn halfway. Later all offsets are equal and the order of the lag
    // can no longer be seen.
    engine.RunFor(0.15);
    const float o0 = money[0]->SplineController()->OffsetRadius();
    const float o1 = money[1]->SplineController()->OffsetRadius();
    const float o2 = money[2]->SplineController()->OffsetRadius();
    EXPECT_GT(follower->OffsetRadius(), o0);
    EXPECT_GT(o0, o1) << "each item lags the one it trails";
    EXPECT_GT(o1, o2);
    EXPECT_GT(o2, 0.0f);
    // Given time, the whole chain settles on the player's offset, the last item included.
    engine.RunFor(2.0);
    for (StackItemBehaviour* item : money) EXPECT_NEAR(item->SplineController()->OffsetRadius(), 1.5f, 0.02f);
    EXPECT_EQ(stack->MaxCount(), 3);
}

TEST_F(StackTest, SpendingAtADoorGrowsThePartLeavesTheGapAndRemovesTheSetOnlyWhenTheStackEmpties) {
    // One layout, two doors, legs forced: one door is the legs' door.
    const std::string doorSet = R"({ "name": "Doors", "position": [0, 0, 30],
        "components": [ { "type": "DoorController", "_includedTypes": ["Leg"],
          "_doorTypes": [ { "DoorObject": "Doors/Two", "Doors": ["Doors/Two/Left", "Doors/Two/Right"] } ] } ],
        "children": [ { "name": "Two", "active": false, "children": [
          { "template": "Prefabs/Doors/Door", "name": "Left", "position": [-1.5, 0, 0] },
          { "template": "Prefabs/Doors/Door", "name": "Right", "position": [1.5, 0, 0] } ] } ] })";
    Start(Pieces(Money(2.0f, 4, 1.5f)) + "," + doorSet);
    EventProbe<> praised{InGamePanel::Praised()};
    auto* doors = engine.Find("Doors")->GetComponent<DoorController>();
    ASSERT_NE(doors, nullptr);
    const DoorType* layout = doors->CurrentDoorType();
    ASSERT_NE(layout, nullptr);
    DoorBehaviour* legs = nullptr;
    // Searches by body part because the side is not fixed by the layout.
    for (const auto& door : layout->Doors)
        if (door->GetBodyType() == BodyType::Leg) legs = door.Get();
    ASSERT_NE(legs, nullptr);
    EXPECT_EQ(legs->PercentTextElement()->GetText(), "%0");

    Touch();
    ASSERT_TRUE(RunUntil([&] { return stack->Count() == 4; }, 3.0));
    const auto items = Items();

    // The front item is spent first (it reaches the door first): the others keep their places.
    items[3]->SpendAt(*legs);
    engine.Tick();
    EXPECT_EQ(stack->Count(), 3);
    EXPECT_EQ(body->LegLevel(), 1);
    EXPECT_FALSE(doors->IsShrinking()) << "items are left";
    engine.RunFor(0.2);
    const float at = player->GetCurrentPosition();
    // With index 3 gone, the others still ride 1, 2 and 3 units ahead; nothing closes up or falls
    // back.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(items[i]->SplineController()->Position(), at + float(i + 1));

    // The rest run through the legs' door.
    SteerTo(legs->GetTransform().Position().x);
    ASSERT_TRUE(RunUntil([&] { return stack->Count() == 0; }, 8.0));
    // One level from the direct spend plus three from the run. The sign shows ten per cent a
    // level, hence %40.
    EXPECT_EQ(body->LegLevel(), 4);
    EXPECT_EQ(legs->PercentTextElement()->GetText(), "%40");
    EXPECT_TRUE(doors->IsShrinking());
    EXPECT_EQ(praised.count, 1) << "the whole stack went into one part";
    // The shrinking takes a moment; afterwards the set can no longer be found by name.
    engine.RunFor(0.3);
    EXPECT_EQ(engine.Find("Doors"), nullptr) << "the set shrank away";
    EXPECT_EQ(body->HeadLevel() + body->ArmLevel() + body->ButtLevel(), 0);

    // A stack shared between two parts empties the set as well, without a word.
    Restart();
    Start(Pieces(Money(2.0f, 2, 1.5f)) + "," + doorSet);
    Touch();
    ASSERT_TRUE(RunUntil([&] { return stack->Count() == 2; }, 3.0));
    // The first set is gone, so the layout has to be fetched again from the new one.
    layout = engine.Find("Doors")->GetComponent<DoorController>()->CurrentDoorType();
    ASSERT_NE(layout, nullptr);
    const auto split = Items();
    // Two items at two different doors: the set must still shrink, but the praise count stays at
    // the 1 reached in the first half.
    split[1]->SpendAt(*layout->Doors[0]);
    split[0]->SpendAt(*layout->Doors[1]);
    engine.Tick();
    EXPECT_EQ(stack->Count(), 0);
    EXPECT_TRUE(engine.Find("Doors")->GetComponent<DoorController>()->IsShrinking());
    EXPECT_EQ(praised.count, 1) << "no second praise";
}

TEST_F(StackTest, APlayerWithoutItemsPassesADoorSetAndItStays) {
    Start(Pieces(R"({ "template": "Prefabs/Doors/DoorSet", "at": 5 })"));
    Touch();
    engine.RunFor(2.0);
    // Confirms that the player really got past the set at 5; otherwise an untouched set would
    // prove nothing.
    ASSERT_GT(player->GetCurrentPosition(), 8.0f);
    Platform::GameObject* set = engine.Find("Door Set");
    ASSERT_NE(set, nullptr);
    EXPECT_FALSE(set->GetComponent<DoorController>()->IsShrinking());
    // Still at full scale: the set goes when spending empties the stack, not when a player with an
    // empty stack runs by.
    EXPECT_EQ(set->GetTransform().LocalScale(), Platform::Vec3(1.0f));
}

TEST_F(StackTest, KnockedOffItemsLandNearWhereTheyWereWithinTheTrackAndCanBeCollectedAgain) {
    Start(Pieces(Money(2.0f, 12, 1.0f)));
    Touch();
    ASSERT_TRUE(RunUntil([&] { return stack->Count() == 12; }, 4.0));
    follower->SetSpeed(0.0f);  // the player waits while the items fly
    player->IsMoving = false;
    auto items = Items();
    // Offsets spread over the track, two of them near the edge, to see the clamp.
    const float offsets[] = {-3.6f, -2.0f, -1.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 3.7f};
    // Set right before the cut with no frame in between, so the items cannot trail back towards
    // the player first.
    for (size_t i = 0; i < items.size(); ++i) items[i]->SplineController()->SetOffsetRadius(offsets[i]);
    const float before = items[11]->SplineController()->Position();

    // The argument is the first index to go: 0 to 3 stay, 4 to 11 fly off.
    stack->Cut(4);
    EXPECT_EQ(stack->Count(), 4);
    EXPECT_EQ(stack->StackCount(), 12) << "a cut leaves the count it was bounded by";
    for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(items[i]->Initialized());
    // The flight time comes from an item itself, with 0.2 s on top so that every item has landed.
    engine.RunFor(items[4]->CutDuration() + 0.2);
    for (size_t i = 4; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const float landed = items[i]->SplineController()->OffsetRadius();
        EXPECT_FALSE(items[i]->Initialized());
        // An item lands at most 2 units to the side of where it was and never past 3.75. From 0.5
        // the range is -1.5 to 2.5; from 3.7 it is 1.7 to 3.75, because 5.7 would be off the
        // track.
        EXPECT_GE(landed, std::max(offsets[i] - 2.0f, -3.75f));
        EXPECT_LE(landed, std::min(offsets[i] + 2.0f, 3.75f));
        EXPECT_EQ(items[i]->SplineController()->Speed(), 0.0f);
        EXPECT_TRUE(items[i]->Model()->GetComponent<MoneyBehaviour>()->IsRotating()) << "spinning again";
    }
    // The player stands still, so the gain in position comes from the throw alone.
    EXPECT_GT(items[11]->SplineController()->Position(), before + 1.0f) << "thrown forward";

    // 20 lies beyond both the 4 items held and the 12 still reported by StackCount().
    stack->Cut(20);
    EXPECT_EQ(stack->Count(), 4) << "a cut beyond the end knocks off nothing";

    // Back to the centre and running: the knocked items near the middle are collected again.
    for (size_t i = 4; i < items.size(); ++i) items[i]->SplineController()->SetOffsetRadius(0.0f);
    player->IsMoving = true;
    follower->SetSpeed(6.0f);
    engine.RunFor(2.0);
    // The 4 items kept and the 8 collected again: a knocked-off item joins like a fresh one.
    EXPECT_EQ(stack->Count(), 12);
}

TEST_F(StackTest, ACutterHitAfterAGapKnocksOffOnlyTheHitItemAndTrailersOfGoneItemsKeepTheirLastOffset) {
    Start(Pieces(Money(2.0f, 4, 1.0f)));
    Touch();
    ASSERT_TRUE(RunUntil([&] { return stack->Count() == 4; }, 3.0));
    auto items = Items();
    SteerTo(1.2f);
    engine.RunFor(2.0);
    // The whole chain must have settled at 1.2 first, since that is the offset item 2 is expected
    // to keep later.
    ASSERT_NEAR(items[3]->SplineController()->OffsetRadius(), 1.2f, 0.02f);

    // Item 1 is gone (spent); its place stays empty and item 2, which trailed it, keeps to
    // where it last was.
    stack->Remove(items[1]);
    items[1]->DestroyItself();
    // Steers to the other side so the two halves separate: item 0 still follows the player to
    // -1.5, while item 2 has nobody to trail and stays at 1.2.
    SteerTo(-1.5f);
    engine.RunFor(1.5);
    const float at = player->GetCurrentPosition();
    // Positions follow the index given on joining, not the place in the list: item 2 is now second
    // in the list but still rides 3 units ahead.
    EXPECT_FLOAT_EQ(items[2]->SplineController()->Position(), at + 3.0f);
    EXPECT_FLOAT_EQ(items[3]->SplineController()->Position(), at + 4.0f);
    EXPECT_EQ(items[2]->PreviousSplineController(), nullptr);
    EXPECT_NEAR(items[2]->SplineController()->OffsetRadius(), 1.2f, 0.02f);
    EXPECT_NEAR(items[0]->SplineController()->OffsetRadius(), -1.5f, 0.05f);

    // A cutter hits the last item (index 3): the list holds 2 after it, so nothing else goes.
    stack->Remove(items[3]);
    // Returns the item's own index, 3, although the list has shrunk to two entries. Cutting from 3
    // therefore lies past the end and leaves items 0 and 2 alone.
    const int index = items[3]->DestroyItself();
    EXPECT_EQ(index, 3);
    stack->Cut(index);
    EXPECT_EQ(Items(), (std::vector<StackItemBehaviour*>{items[0], items[2]}));
    EXPECT_TRUE(items[0]->Initialized());
    EXPECT_TRUE(items[2]->Initialized());
}

struct MassCase {
    const char* prefab;
    int arms;
    bool pushed;
};

TEST_F(StackTest, AMassBlockIsPushedOnlyByArmsStrictlyAboveItsClass) {
    // Each block is tried at its limit and, except for the heaviest, one level above it. The
    // limits are 1, 3, 5 and 10 arms, and reaching the limit is not enough.
    const MassCase cases[] = {
        {"Mass_1", 1, false},  {"Mass_1", 2, true},  {"Mass_5", 3, false},    {"Mass_5", 4, true},
        {"Mass_50", 5, false}, {"Mass_50", 6, true}, {"Mass_100", 10, false},  // 11 would be needed
    };
    for (const MassCase& c : cases) {
        SCOPED_TRACE(std::string(c.prefab) + " at arms " + std::to_string(c.arms));
        completed.count = 0;
        Start(Pieces(std::string(R"({ "template": "Prefabs/Pickups/)") + c.prefab + R"(", "at": 4 })"));
        auto* block = level->GetGameObject().GetComponentInChildren<MassBehaviour>();
        ASSERT_NE(block, nullptr);
        // The pushed block is destroyed during the test; the ref then reads null, while `block`
        // may no longer be used.
        const Platform::Ref<MassBehaviour> blockRef(block);
        body->UpgradeArms(c.arms);
        Touch();
        // Set on contact whether or not the arms suffice, so both outcomes start from here. One
        // more frame then shows which it is.
        ASSERT_TRUE(RunUntil([&] { return player->IsHasMass; }, 2.0));
        engine.Tick();
        EXPECT_EQ(block->IsMoving(), c.pushed);
        EXPECT_EQ(body->ArmLevel(), c.arms) << "pushing costs nothing before the finale";
        if (c.pushed) {
            // The normal running speed is 6, so 6 - 3 leaves 3.
            EXPECT_EQ(follower->Speed(), 3.0f) << "slowed by 3";
            EXPECT_EQ(block->GetTransform().Parent(), &player->GetGameObject());
            engine.RunFor(2.1);
            EXPECT_EQ(blockRef.Get(), nullptr) << "gone 2 s after the push began";
            EXPECT_FALSE(player->IsRagdollActive());
            EXPECT_EQ(completed.count, 0);
        } else {
            EXPECT_EQ(follower->Speed(), 0.0f);
            EXPECT_FALSE(player->IsMoving);
            // Checked at about 1.9 s and again at 2.1 s, which pins the giving up to around two
            // seconds after the contact.
            engine.RunFor(1.9);
            EXPECT_FALSE(player->IsRagdollActive()) << "the player gives up only after 2 s";
            engine.RunFor(0.2);
            EXPECT_TRUE(player->IsRagdollActive());
            ASSERT_EQ(completed.count, 1);
            EXPECT_FALSE(std::get<0>(completed.last)) << "a failure before the finale";
        }
        Restart();
    }
}

TEST_F(StackTest, APushedBlockIsDroppedAtAMassTriggerAndThePlayerRunsOn) {
    Start(Pieces(
        R"({ "template": "Prefabs/Pickups/Mass_5", "at": 4 }, { "template": "Prefabs/Pickups/MassDrop", "at": 8 })"));
    auto* block = level->GetGameObject().GetComponentInChildren<MassBehaviour>();
    // Above the limit of 3 for this block, so it is pushed and reaches the drop at 8.
    body->UpgradeArms(5);
    Touch();
    ASSERT_TRUE(RunUntil([&] { return block->IsMoving(); }, 2.0));
    const float y = block->GetTransform().Position().y;  // riding on the road with the player
    // While pushed, the block is a child of the player; being handed back to the level is the sign
    // that it was dropped.
    ASSERT_TRUE(RunUntil([&] { return block->GetTransform().Parent() == &level->GetGameObject(); }, 2.0));
    EXPECT_EQ(follower->Speed(), 6.0f) << "full speed once the block is dropped";
    engine.RunFor(0.5);
    // The block is 3.8 high, so it ends 1.9 lower than it rode.
    EXPECT_NEAR(block->GetTransform().Position().y, y - 0.5f * 3.8f, 1e-3f) << "sunk by half its height";
    // The block and the player meet the trigger separately, so the flag may clear a little after
    // the block has been let go.
    ASSERT_TRUE(RunUntil([&] { return !player->IsHasMass; }, 1.0))
        << "the player's own contact drops the mass";
}

TEST_F(StackTest, InTheFinaleEveryBlockWeighsFiveAndPushingItCostsTheArms) {
    struct Case {
        int arms;
        int armsAfter;
        bool pushed;
    };
    // Level 6 is above the finale's limit of 3, pushes and pays 3 levels. Level 3 only reaches the
    // limit, so it is stopped and pays nothing.
    for (const Case& c : {Case{6, 3, true}, Case{3, 3, false}}) {
        SCOPED_TRACE(c.arms);
        completed.count = 0;
        // Loads the level directly instead of through Start(), which would step a frame before the
        // finale flag could be set.
        level = LoadLevel(Pieces(R"({ "template": "Prefabs/Pickups/Mass_100", "at": 4 })"));
        ASSERT_NE(level, nullptr);
        level->IsEndGameStarted = true;  // the block starts in the next frame
        player = level->Player.Get();
        engine.Tick();
        stack = player->StackController.Get();
        body = player->Upgrade.Get();
        follower = player->SplineController();
        auto* block = level->GetGameObject().GetComponentInChildren<MassBehaviour>();
        ASSERT_NE(block, nullptr);
        // The prefab is the 100 block, but a block that starts during the finale takes the 5
        // class, and its label changes with it: text 1 is on, text 3 is off.
        EXPECT_EQ(block->Mass(), Kg::_5);
        EXPECT_FALSE(block->MassText(0)->ActiveSelf());
        EXPECT_TRUE(block->MassText(1)->ActiveSelf());
        EXPECT_FALSE(block->MassText(3)->ActiveSelf());
        body->UpgradeArms(c.arms);
        Touch();
        ASSERT_TRUE(RunUntil([&] { return player->IsHasMass; }, 2.0));
        engine.Tick();
        EXPECT_EQ(block->IsMoving(), c.pushed);
        EXPECT_EQ(body->ArmLevel(), c.armsAfter);
        if (c.pushed) {
            // The finale runs at 7, and the push takes off the same 3 as in the normal run.
            EXPECT_EQ(follower->Speed(), 7.0f - 3.0f);
        }
        // Past the two seconds after which a stopped player gives up.
        engine.RunFor(2.2);
        if (!c.pushed) {
            ASSERT_EQ(completed.count, 1);
            EXPECT_TRUE(std::get<0>(completed.last)) << "beaten in the finale still counts as a success";
        }
        Restart();
    }
}

TEST_F(StackTest, CreativeBlocksShowTheirCoilAndWall) {
    // The same block is loaded in both modes: the coil and wall follow the creative flag, while
    // the label shows either way.
    for (bool creative : {false, true}) {
        Start(Pieces(R"({ "template": "Prefabs/Pickups/Mass_50", "at": 4 })"), creative);
        auto* block = level->GetGameObject().GetComponentInChildren<MassBehaviour>();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->CoilAndWall()->ActiveSelf(), creative);
        EXPECT_TRUE(block->MassText(2)->ActiveSelf()) << "the 50 label";
        Restart();
    }
}

}  // namespace
