// Body growth on the real player prefab: levels and their clamp, the blend-shape weights the
// character shows after each change (and the overshoot on the way), the pipe trigger's width
// and the model lifted with the legs.

#include "tests/gameplay/GameplayWorld.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "gameplay/character/CharacterModel.h"
#include "gameplay/player/PlayerUpgradeBehaviour.h"
#include "platform/render/Renderers.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::Vec3;

namespace {

// Drives the upgrade component of a player inside a loaded level and reads the results back from
// the character's skins, the pipe trigger and the model's transform. SetUp fills the raw pointers
// before each test, and a failed ASSERT there keeps the test body from running. Change and Weight
// turn a body type or part into the matching call, so one test can walk the whole kParts table.
// Blend-shape weights move over time and are read after the engine has run, while levels, trigger
// scale and model lift are read straight after the call.
class BodyGrowthTest : public GameplayWorld {
protected:
    void SetUp() override {
        ASSERT_NE(LoadTutorials(), nullptr);
        level = LoadLevel();
        ASSERT_NE(level, nullptr);
        player = level->Player.Get();
        ASSERT_NE(player, nullptr);
        engine.Tick();
        upgrade = player->Upgrade.Get();
        ASSERT_NE(upgrade, nullptr);
        model = player->GetComponentInChildren<CharacterModel>();
        ASSERT_NE(model, nullptr);
    }
    float Weight(CharacterPart part, int index) const {
        return model->Skin(part)->GetBlendShapeWeight(index);
    }
    // The count is a difference, not a target level, and may be negative; to reach a given level,
    // pass that level minus the current one.
    void Change(BodyType type, int count) {
        switch (type) {
            case BodyType::Head:
                upgrade->UpgradeHead(count);
                break;
            case BodyType::Arm:
                upgrade->UpgradeArms(count);
                break;
            case BodyType::Leg:
                upgrade->UpgradeLegs(count);
                break;
            case BodyType::Butt:
                upgrade->UpgradeButt(count);
                break;
        }
    }

    BrawnfieldLevelBehaviour* level = nullptr;
    PlayerBehaviour* player = nullptr;
    PlayerUpgradeBehaviour* upgrade = nullptr;
    CharacterModel* model = nullptr;
};

struct Shape {
    CharacterPart part;
    int index;
};
struct PartShapes {
    BodyType type;
    std::vector<Shape> shapes;
};
// One row per body type with the shapes expected to follow it. An index counts within its own
// skin, so 0 in Hair and 0 in Shoes are different shapes. Leg drives three skins, which must end
// at the same weight or the clothes and shoes would no longer fit the body.
const PartShapes kParts[] = {
    {BodyType::Head, {{CharacterPart::Body, 14}, {CharacterPart::Hair, 0}}},
    {BodyType::Arm, {{CharacterPart::Body, 15}}},
    {BodyType::Leg, {{CharacterPart::Body, 16}, {CharacterPart::Clothes, 5}, {CharacterPart::Shoes, 0}}},
    {BodyType::Butt, {{CharacterPart::Body, 13}, {CharacterPart::Clothes, 4}}},
};

TEST_F(BodyGrowthTest, LevelsAreClampedAndEveryChangeIsReported) {
    EventProbe<BodyType, float> upgraded(upgrade->Upgraded());
    for (int i = 0; i < 10; ++i) player->UpgradeBody(BodyType::Head);
    EXPECT_EQ(upgrade->HeadLevel(), 10);
    EXPECT_EQ(upgraded.count, 10);

    upgrade->Upgrade(BodyType::Head);
    EXPECT_EQ(upgrade->HeadLevel(), 10) << "an eleventh step keeps the top level";
    EXPECT_EQ(upgraded.count, 11) << "and is still reported";
    // The event carries the level after clamping, so 10 and not 11.
    EXPECT_EQ(upgraded.last, std::make_tuple(BodyType::Head, 10.0f));

    upgrade->UpgradeArms(2);
    // 2 - 3 would be -1, which the clamp turns into 0.
    upgrade->UpgradeArms(-3);
    EXPECT_EQ(upgrade->ArmLevel(), 0);
    EXPECT_EQ(upgraded.last, std::make_tuple(BodyType::Arm, 0.0f));
    upgrade->UpgradeButt(INT32_MIN);
    EXPECT_EQ(upgrade->ButtLevel(), 0) << "no wrap-around";
    EXPECT_EQ(upgrade->LegLevel(), 0) << "other parts untouched";

    EXPECT_THROW(upgrade->Upgrade(static_cast<BodyType>(7)), std::out_of_range);
}

TEST_F(BodyGrowthTest, EachPartsShapesSettleOnTenPerLevelAndLevelNineLooksFull) {
    for (const PartShapes& part : kParts) {
        SCOPED_TRACE(static_cast<int>(part.type));
        // The level carries over from step to step, so the counts passed to Change are +4, +5, +1
        // and -9. Level 9 is the exception to ten per level: it shows 100, not 90.
        const struct {
            int level;
            float weight;
        } steps[] = {{4, 40.0f}, {9, 100.0f}, {10, 100.0f}, {1, 10.0f}};
        for (const auto& step : steps) {
            Change(part.type, step.level - upgrade->Level(part.type));
            ASSERT_EQ(upgrade->Level(part.type), step.level);
            engine.RunFor(0.6);  // past the 0.25 s rise and the 0.2 s fall
            for (const Shape& shape : part.shapes)
                EXPECT_FLOAT_EQ(Weight(shape.part, shape.index), step.weight)
                    << "level " << step.level << ", shape " << shape.index;
        }
        // The last step left level 1, so -10 is clamped to 0 and the next part starts with this
        // one back to normal.
        Change(part.type, -10);
        engine.RunFor(0.6);
    }
    for (const PartShapes& part : kParts)
        for (const Shape& shape : part.shapes) EXPECT_FLOAT_EQ(Weight(shape.part, shape.index), 0.0f);
}

TEST_F(BodyGrowthTest, OneStepOvershootsByTheEffectOffsetThenSettles) {
    upgrade->UpgradeArms(3);
    engine.RunFor(0.6);
    ASSERT_FLOAT_EQ(Weight(CharacterPart::Body, 15), 30.0f);

    upgrade->Upgrade(BodyType::Arm);
    std::vector<float> seen;
    // 40 frames at 60 a second are about 0.67 s, enough for the 0.45 s of rise and fall together.
    for (int frame = 0; frame < 40; ++frame) {
        engine.Tick();
        seen.push_back(Weight(CharacterPart::Body, 15));
    }
    const auto peak = std::max_element(seen.begin(), seen.end());
    // Level 4 settles at 40, and the overshoot adds 20 on top.
    EXPECT_FLOAT_EQ(*peak, 60.0f);
    EXPECT_GE(*std::min_element(seen.begin(), peak), 30.0f) << "rising from where it was";
    // max_element returns the first of equal maxima, so the rise ends exactly at the peak and a
    // plateau would count towards the fall, where equal neighbours still pass.
    EXPECT_TRUE(std::is_sorted(seen.begin(), peak + 1)) << "up first";
    EXPECT_TRUE(std::is_sorted(peak, seen.end(), std::greater<float>())) << "then down";
    EXPECT_FLOAT_EQ(seen.back(), 40.0f);
    // The first entry is taken after one tick, hence the + 1: a peak at index 14 is 15 / 60 = 0.25
    // s. The tolerance is a little under two frames.
    EXPECT_NEAR(static_cast<float>(peak - seen.begin() + 1) / 60.0f, 0.25f, 0.03f) << "the rise takes 0.25 s";
}

TEST_F(BodyGrowthTest, LegsWidenThePipeTriggerAndLiftTheModel) {
    Platform::GameObject* pipe = upgrade->PipeTrigger();
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(pipe->Tag(), "PipeTrigger");
    const Vec3 initial = pipe->GetTransform().LocalScale();
    Platform::GameObject* body = player->PlayerModel.Get();
    ASSERT_NE(body, nullptr);

    upgrade->UpgradeLegs(5);
    const Vec3 half = pipe->GetTransform().LocalScale();
    // Level 5 of 10 is halfway between the prefab's own width and the full 3.27.
    EXPECT_FLOAT_EQ(half.x, (initial.x + 3.27f) / 2.0f);
    EXPECT_EQ(half.y, initial.y);
    EXPECT_EQ(half.z, initial.z);
    EXPECT_FLOAT_EQ(body->GetTransform().LocalPosition().y, 0.25f) << "the player lifts its model";

    // 5 + 20 is clamped to 10, so width and lift stop at their full values; the lift is 0.05 per
    // level.
    upgrade->UpgradeLegs(20);
    EXPECT_FLOAT_EQ(pipe->GetTransform().LocalScale().x, 3.27f);
    EXPECT_FLOAT_EQ(body->GetTransform().LocalPosition().y, 0.5f);
    upgrade->UpgradeHead(4);
    EXPECT_FLOAT_EQ(body->GetTransform().LocalPosition().y, 0.5f);
    upgrade->UpgradeLegs(-10);
    EXPECT_FLOAT_EQ(pipe->GetTransform().LocalScale().x, initial.x);
    EXPECT_FLOAT_EQ(body->GetTransform().LocalPosition().y, 0.0f);
}

TEST_F(BodyGrowthTest, ASubscriptionOutlivingThePlayerIsHarmless) {
    int calls = 0;
    // The callback captures calls by reference, so calls has to be declared before the
    // subscription and outlive it.
    UpgradedSubscription subscription(*upgrade, [&](BodyType, float) { ++calls; });
    upgrade->Upgrade(BodyType::Butt);
    EXPECT_EQ(calls, 1);
    Platform::Destroy(&level->GetGameObject());
    engine.Tick();
    EXPECT_FALSE(subscription.Active());
    subscription.Reset();  // the player and its event are gone
}

}  // namespace
