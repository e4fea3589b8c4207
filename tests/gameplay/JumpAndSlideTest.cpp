// Jump pads, sliders and trampolines in a small level: the real prefabs, the real player
// running into them through physics triggers (its leg-width trigger on the rails), the real
// jump tweens, time stepped by hand.

#include "tests/gameplay/ObstacleWorld.h"

#include <optional>

#include "gameplay/obstacles/JumpBehaviour.h"
#include "gameplay/obstacles/SliderBehaviour.h"
#include "gameplay/obstacles/TrampolineBehaviour.h"
#include "platform/core/Console.h"
#include "platform/physics/Collider.h"
#include "platform/render/Renderers.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::Vec3;

namespace {

// The tests lay one obstacle on the player's straight path, let the real player run into it and
// read the outcome from the follower's spline, the body levels and the two completion probes.
// Piece builds the obstacle's JSON node; its name serves both as the object's name, which Find
// looks up, and as the component key of the overrides, so it must be the component's type name.
// Where the player runs, body levels and the finale flag are set after Start and before Touch.
// Tests that loop over cases with a level each call NextLevel between them, since the fixture's
// probes outlive a level.
std::string Piece(const std::string& prefab, const std::string& name, float z, const std::string& fields) {
    return R"({ "template": "Prefabs/Obstacles/)" + prefab + R"(", "name": ")" + name +
           R"(", "position": [0, 0, )" + std::to_string(z) + R"(], "overrides": { ")" + name + R"(": )" +
           fields + " } }";
}

class JumpAndSlideTest : public ObstacleWorld {
protected:
    // The tick lets a frame pass between destroying the old level and loading the next, whose
    // obstacle has the same name. The counts are zeroed after it, so anything raised during the
    // teardown is dropped too. The probes' last arguments stay as they were and mean something
    // again only once a count has risen.
    void NextLevel() {
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
        completeCalled.count = completed.count = 0;
    }
    // Reads the first blend shape of the first skinned mesh in the object, which is how both jump
    // pads and trampolines show that they give: 0 at rest, above 90 when pressed down. The object
    // must contain such a mesh, as the result of the lookup is used unchecked.
    float Flex(Platform::GameObject& object) const {
        return object.GetComponentInChildren<Platform::SkinnedMeshRenderer>()->GetBlendShapeWeight(0);
    }
};

// --- Jump pads ------------------------------------------------------------------------------

constexpr float kPadZ = 6.0f;

TEST_F(JumpAndSlideTest, AJumpPadIsClearedWhenTheButtMeetsItsRequirement) {
    struct Case {
        float requirement;
        int butt;
        bool clears;
    };
    // The butt level must be at least the requirement, and the fraction counts: 2 fails against
    // 2.5 and 3 clears it. A requirement of 0 is cleared with no butt at all.
    const Case cases[] = {
        {3.0f, 3, true}, {3.0f, 2, false}, {2.5f, 2, false}, {2.5f, 3, true}, {0.0f, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("requirement " + std::to_string(c.requirement) + ", butt " + std::to_string(c.butt));
        Start(Piece("JumpPad", "JumpBehaviour", kPadZ,
                    R"({ "_buttRequirement": )" + std::to_string(c.requirement) + " }"));
        auto* pad = Find<JumpBehaviour>("JumpBehaviour");
        ASSERT_NE(pad, nullptr);
        body->UpgradeButt(c.butt);
        Touch();
        ASSERT_TRUE(RunUntil([&] { return pad->Triggered(); }, 2.0));
        EXPECT_EQ(follower->GetSpline(), nullptr) << "off the path while flying";
        if (c.clears) {
            float flexed = 0.0f;
            // The condition is evaluated as the frames run, so it also records the peak of the
            // flex, which could not be read any more after the landing.
            ASSERT_TRUE(RunUntil(
                [&] {
                    flexed = std::max(flexed, Flex(pad->GetGameObject()));
                    return follower->GetSpline() != nullptr;
                },
                2.0));
            EXPECT_GT(flexed, 90.0f) << "the springboard gives under the player";
            // The path runs straight along z from the origin, so a position on the path can be
            // compared with a world z.
            EXPECT_NEAR(player->GetCurrentPosition(), pad->EndPoint()->GetTransform().Position().z, 0.3f)
                << "back on the path on the far side";
            Run(1.0);
            EXPECT_EQ(completeCalled.count, 0);
            EXPECT_GT(player->GetCurrentPosition(), kPadZ + 12.0f) << "and runs on";
        } else {
            ASSERT_TRUE(RunUntil([&] { return completeCalled.count > 0; }, 2.0));
            EXPECT_LT(
                glm::distance(player->GetTransform().Position(), pad->FailPoint()->GetTransform().Position()),
                0.05f)
                << "down in the gap";
            // A failed jump leaves the springboard unpressed.
            EXPECT_EQ(Flex(pad->GetGameObject()), 0.0f);
            // The end of the level is decided first and its result is raised a little later; this
            // run covers that gap.
            Run(0.4);
            ASSERT_EQ(completed.count, 1);
            EXPECT_FALSE(std::get<0>(completed.last)) << "a failed jump loses the level";
        }
        NextLevel();
    }
}

TEST_F(JumpAndSlideTest, InTheFinaleTheSpringboardCostsThreeTimesTheTruncatedRequirement) {
    Start(Piece("JumpPad", "JumpBehaviour", kPadZ, R"({ "_buttRequirement": 3.7 })"));
    auto* pad = Find<JumpBehaviour>("JumpBehaviour");
    // Set by hand, since this small level has no finale of its own; it is what makes the pad
    // charge for the jump.
    level->IsEndGameStarted = true;
    body->UpgradeButt(10);
    Touch();
    ASSERT_TRUE(RunUntil([&] { return pad->Triggered(); }, 2.0));
    EXPECT_EQ(body->ButtLevel(), 10) << "paid on the springboard, not at the pad's edge";
    ASSERT_TRUE(RunUntil([&] { return body->ButtLevel() != 10; }, 1.0));
    // 3.7 is cut to 3 and tripled to 9, which leaves 1 of 10. Tripling 3.7 itself would give 11.1,
    // more than the player has.
    EXPECT_EQ(body->ButtLevel(), 1) << "3 x 3, the requirement truncated";
    ASSERT_TRUE(RunUntil([&] { return follower->GetSpline() != nullptr; }, 1.0));

    // Each pad is used once: touching it again does not jump.
    player->OnTriggerEnter(*player->GetComponent<Platform::Collider>());
    // The handlers are called directly because the player is already past the pad. A jump would
    // take the follower off its path, so a spline that is still set shows that none began.
    pad->OnTriggerEnter(*player->GetComponent<Platform::Collider>());
    EXPECT_NE(follower->GetSpline(), nullptr);
    EXPECT_EQ(completeCalled.count, 0);
}

// --- Sliders --------------------------------------------------------------------------------

constexpr float kSliderZ = 6.0f;

TEST_F(JumpAndSlideTest, SetLevelSplaysTheRailsSymmetrically) {
    struct Case {
        float initialRotate, maxRotate;
        int level;
        float yaw;  // of the right rail; the left one is turned the other way
    };
    // The yaw is (initial + max) / 10 x level - initial, with the level held to at most 10. Level
    // 0 therefore turns the rail by minus the initial angle, and level 10 by exactly the maximum.
    const Case cases[] = {
        {0.0f, 2.0f, 0, 0.0f},   // straight
        {0.0f, 2.0f, 10, 2.0f},  // the widest
        {0.0f, 2.0f, 14, 2.0f},  // clamped to 10
        {1.0f, 2.0f, 5, 0.5f},   // (1 + 2) / 10 x 5 - 1
        {1.0f, 2.0f, 0, -1.0f},
    };
    Start(Piece("Slider", "SliderBehaviour", kSliderZ, R"({ "_level": 0 })"));
    auto* slider = Find<SliderBehaviour>("SliderBehaviour");
    ASSERT_NE(slider, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        const std::string fields = R"({ "_initialRotate": )" + std::to_string(c.initialRotate) +
                                   R"(, "_maxRotate": )" + std::to_string(c.maxRotate) + " }";
        // The fields must be in place before SetLevel, which works out the yaw from them. One
        // slider serves all the cases.
        ASSERT_TRUE(Platform::Resources::ApplyFields(*slider, fields, "slider"));
        slider->SetLevel(c.level);
        const Platform::Quat right = slider->RightPipeParent()->GetTransform().LocalRotation();
        const Platform::Quat left = slider->LeftPipeParent()->GetTransform().LocalRotation();
        const Platform::Quat expected = Platform::QuatFromEuler({0.0f, c.yaw, 0.0f});
        // A quaternion and its negation are the same rotation, so the sign of the dot product is
        // dropped; a value near 1 means the rotations agree.
        EXPECT_GT(std::abs(glm::dot(right, expected)), 0.99999f);
        // The inverse of a pure yaw is the opposite yaw: 2 degrees on the right rail is -2, or
        // 358, on the left.
        EXPECT_GT(std::abs(glm::dot(left, glm::inverse(expected))), 0.99999f) << "360 minus the angle";
    }
}

TEST_F(JumpAndSlideTest, LegsNarrowerThanTheSlidersLevelLoseTheRailsTooEarly) {
    struct Case {
        int sliderLevel, legs;
        bool finale;
        bool holds;
    };
    // The shipped rails are laid so that a slider of level L needs leg level L.
    const Case cases[] = {{2, 2, false, true},   {2, 1, false, false}, {5, 5, false, true},
                          {5, 4, false, false},  {0, 0, false, true},  {10, 10, false, true},
                          {10, 9, false, false}, {3, 6, true, true},   {3, 2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("slider " + std::to_string(c.sliderLevel) + ", legs " + std::to_string(c.legs) +
                     (c.finale ? ", finale" : ""));
        Start(Piece("Slider", "SliderBehaviour", kSliderZ,
                    R"({ "_level": )" + std::to_string(c.sliderLevel) + " }"));
        auto* slider = Find<SliderBehaviour>("SliderBehaviour");
        level->IsEndGameStarted = c.finale;
        body->UpgradeLegs(c.legs);
        Touch();
        ASSERT_TRUE(RunUntil([&] { return slider->IsSliding(); }, 2.0));
        EXPECT_FALSE(player->IsMoving) << "no steering on the rails";
        // The position the player must reach for the slide to count as held: a slide that ends
        // before it is a failure.
        EXPECT_FLOAT_EQ(slider->MinPos(), slider->StartPos() + 9.0f);
        ASSERT_TRUE(RunUntil([&] { return !slider->IsSliding(); }, 4.0));
        if (c.holds) {
            EXPECT_GE(player->GetCurrentPosition(), slider->MinPos());
            EXPECT_TRUE(player->IsMoving) << "steering again";
            EXPECT_FALSE(player->IsRagdollActive());
            // In the finale a held slide costs three legs per slider level and stops at 0: 6 legs
            // on a slider of level 3 would be 6 - 9, so none are left. Outside the finale the legs
            // stay as they are.
            EXPECT_EQ(body->LegLevel(), c.finale ? std::max(0, c.legs - 3 * c.sliderLevel) : c.legs);
            Run(2.0);
            EXPECT_EQ(completeCalled.count, 0);
        } else {
            EXPECT_LT(player->GetCurrentPosition(), slider->MinPos());
            EXPECT_TRUE(player->IsRagdollActive()) << "it drops between the rails";
            EXPECT_EQ(body->LegLevel(), c.legs) << "a failed slide costs nothing";
            EXPECT_EQ(completeCalled.count, 1);
            // 1.4 s and then another 0.2 s put one check on each side of the 1.5 s delay.
            Run(1.4);
            EXPECT_EQ(completed.count, 0) << "reported 1.5 s later";
            Run(0.2);
            ASSERT_EQ(completed.count, 1);
            // Once the finale has started the level counts as won, so falling off the rails there
            // still reports success.
            EXPECT_EQ(std::get<0>(completed.last), c.finale) << "a failure, unless in the finale";
        }
        NextLevel();
    }
}

// --- Trampolines ----------------------------------------------------------------------------

TEST_F(JumpAndSlideTest, TheTrampolineScalesItsReferencePointsWorldPosition) {
    // The trampoline of level 4 at z 20; its reference point 7.2 ahead of it, at z 27.2 in the world.
    Start(Piece("Trampoline", "TrampolineBehaviour", 20.0f, R"({ "_trampolineLevel": 4 })"));
    auto* trampoline = Find<TrampolineBehaviour>("TrampolineBehaviour");
    ASSERT_NE(trampoline, nullptr);
    struct Case {
        int butt;
        float factor;
    };
    // The factor is butt / level, capped at 1.5: 2 / 4 gives 0.5, while 10 / 4 would be 2.5 and is
    // cut.
    const Case cases[] = {{0, 0.0f}, {2, 0.5f}, {4, 1.0f}, {6, 1.5f}, {10, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE("butt " + std::to_string(c.butt));
        // The factor scales the distance from the world's origin, not from the trampoline. A butt
        // of 2 aims at z 13.6, which lies behind the trampoline at z 20, and a butt of 0 aims at
        // the origin.
        EXPECT_LT(glm::distance(trampoline->Destination(c.butt), c.factor * Vec3(0.0f, 0.0f, 27.2f)), 1e-4f);
    }
    Platform::LogCapture log;
    ASSERT_TRUE(Platform::Resources::ApplyFields(*trampoline, R"({ "_trampolineLevel": 0 })", "trampoline"));
    EXPECT_LT(glm::distance(trampoline->Destination(1), Vec3(0.0f, 0.0f, 27.2f)), 1e-4f)
        << "a level of 0 is read as 1, not divided by";
}

TEST_F(JumpAndSlideTest, ATrampolineBouncesThenThrowsThePlayerInAnArc) {
    // Level 3 at z 8: a butt of 3 throws to the reference point itself, at z 15.2 in the world,
    // which is where the player's follower has got to when the arc ends.
    Start(Piece("Trampoline", "TrampolineBehaviour", 8.0f, R"({ "_trampolineLevel": 3 })"));
    auto* trampoline = Find<TrampolineBehaviour>("TrampolineBehaviour");
    ASSERT_NE(trampoline, nullptr);
    body->UpgradeButt(3);
    const Vec3 destination = trampoline->Destination(3);
    ASSERT_LT(glm::distance(destination, Vec3(0.0f, 0.0f, 15.2f)), 1e-4f);
    Touch();
    float flexed = 0.0f, highest = 0.0f;
    // Stops in mid-air, above 4.5, so that the mat can be checked during the throw; the peak of
    // its flex is collected on the way there.
    ASSERT_TRUE(RunUntil(
        [&] {
            flexed = std::max(flexed, Flex(trampoline->GetGameObject()));
            highest = std::max(highest, player->GetTransform().Position().y);
            return highest > 4.5f;
        },
        3.0));
    EXPECT_GT(flexed, 90.0f) << "the mat gives first";
    EXPECT_EQ(Flex(trampoline->GetGameObject()), 0.0f) << "and is back before the throw";
    EXPECT_NE(follower->GetSpline(), nullptr) << "the player stays on its path";
    // This wait relies on starting in the air: on the ground the condition would hold at once.
    ASSERT_TRUE(RunUntil([&] { return player->GetTransform().Position().y < 0.05f; }, 2.0));
    EXPECT_LT(glm::distance(player->GetTransform().Position(), destination), 0.5f) << "lands on the target";
    EXPECT_EQ(completeCalled.count, 0);
}

TEST_F(JumpAndSlideTest, AThrowThatLandsOnItsOwnTrampolineDoesNotThrowAgain) {
    // Level 15 at z 8, a butt of 8: the throw's target, 8/15 of z 15.2, is the trampoline itself.
    // Landing there is part of the throw, not a new touch: the player runs on from it.
    Start(Piece("Trampoline", "TrampolineBehaviour", 8.0f, R"({ "_trampolineLevel": 15 })"));
    auto* trampoline = Find<TrampolineBehaviour>("TrampolineBehaviour");
    ASSERT_NE(trampoline, nullptr);
    body->UpgradeButt(8);
    // 8 / 15 x 15.2 is about 8.11, roughly 0.11 from the trampoline's own z of 8.
    ASSERT_LT(std::abs(trampoline->Destination(8).z - 8.0f), 0.2f);
    Touch();
    int throws = 0;
    bool airborne = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            const bool up = player->GetTransform().Position().y > 1.0f;
            // Counts a throw on the change from below to above a height of 1, so the many frames
            // of one flight add up to one.
            throws += up && !airborne ? 1 : 0;
            airborne = up;
            // Well past the trampoline. A player thrown back onto it again and again would not get
            // here, and the wait would run out.
            return player->GetTransform().Position().z > 30.0f;
        },
        10.0))
        << "the player is still bouncing on the trampoline at z " << player->GetTransform().Position().z;
    EXPECT_EQ(throws, 1);
}

}  // namespace
