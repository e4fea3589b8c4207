// The cutter in a small level: the real prefab spinning and sweeping on tweens, the real player
// collecting money laid on the path, the blade's trigger meeting the stack through physics.

#include "tests/gameplay/ObstacleWorld.h"

#include "gameplay/obstacles/CutterObstacleBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/pickups/StackItemBehaviour.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::Ref;
using Platform::Vec3;

namespace {

constexpr float kCutterZ = 30.0f;

class CutterTest : public ObstacleWorld {
protected:
    /// Money on the path (five in a row from 3 m), the cutter further on.
    void StartWithMoneyAndCutter() {
        Start(R"({ "name": "Money", "components": [ { "type": "TrackPieces", "_path": "Path", "_pieces": [
                   { "template": "Prefabs/Pickups/Money", "at": 3, "count": 5, "spacing": 1 } ] } ] },
                 { "template": "Prefabs/Obstacles/Cutter", "name": "Cutter", "position": [0, 0, )" +
              std::to_string(kCutterZ) + "] }");
        cutter = engine.FindObjectOfType<CutterObstacleBehaviour>();
        ASSERT_NE(cutter, nullptr);
        stack = player->StackController.Get();
        ASSERT_NE(stack, nullptr);
    }
    /// Runs until the five are collected, then stops the player where it is.
    void CollectAndStop() {
        Touch();
        ASSERT_TRUE(RunUntil([&] { return stack->Count() == 5; }, 4.0));
        follower->SetSpeed(0.0f);
        Run(0.5);
        items.assign(stack->Stack().begin(), stack->Stack().end());
    }
    /// Holds the blade still over the path's point `distance` along it.
    void PutBladeAt(float distance) {
        Platform::GameObject* mover = cutter->Mover();
        Platform::Tweens::Kill(mover->GetTransform());
        engine.Find("Cutter")->GetTransform().SetPosition({0.0f, 0.0f, distance});
        mover->GetTransform().SetLocalPosition(Vec3(2.0f, 0.0f, 0.0f));  // the sweep's middle
    }

    CutterObstacleBehaviour* cutter = nullptr;
    StackController* stack = nullptr;
    std::vector<Ref<StackItemBehaviour>> items;
};

TEST_F(CutterTest, TheBladeSpinsAboutItsForwardAxisAndSweepsAcrossThePath) {
    StartWithMoneyAndCutter();
    Platform::Transform& rotator = cutter->Rotator()->GetTransform();
    Platform::Transform& mover = cutter->Mover()->GetTransform();
    const Platform::Transform& tooth = rotator.GetChild(2)->GetTransform();  // on the rim
    const Vec3 before = tooth.Position() - rotator.Position();
    const Platform::Quat start = rotator.LocalRotation();
    Run(0.5);
    EXPECT_NEAR(mover.LocalPosition().x, 2.0f, 0.1f) << "halfway out at 0.5 s";
    // A quarter turn about the forward axis: the tooth has come round by 90 degrees in the
    // blade's own plane.
    const Vec3 after = tooth.Position() - rotator.Position();
    EXPECT_NEAR(glm::degrees(std::acos(glm::dot(glm::normalize(before), glm::normalize(after)))), 90.0f,
                2.0f);
    EXPECT_NEAR(after.z, before.z, 1e-3f) << "the blade turns in its own plane";
    Run(0.5);
    EXPECT_NEAR(mover.LocalPosition().x, 4.0f, 0.1f) << "out at 1 s";
    Run(1.0);
    EXPECT_NEAR(mover.LocalPosition().x, 0.0f, 0.1f) << "and back at 2 s, for ever";
    EXPECT_GT(std::abs(glm::dot(rotator.LocalRotation(), start)), 0.9999f) << "a whole turn every 2 s";
}

TEST_F(CutterTest, TheItemItTouchesIsDestroyedAndThoseAfterItAreKnockedOff) {
    StartWithMoneyAndCutter();
    CollectAndStop();
    ASSERT_EQ(items.size(), 5u);
    for (const auto& item : items) ASSERT_TRUE(item->Initialized());
    // The blade comes down on the third item of the stack (place 2): it goes, and so do the
    // ones after it; the two before it stay.
    const float third = items[2]->SplineController()->Position();
    PutBladeAt(third);
    Run(0.1);
    EXPECT_FALSE(items[2]) << "destroyed";
    ASSERT_EQ(stack->Count(), 2);
    EXPECT_EQ(stack->Stack()[0], items[0]);
    EXPECT_EQ(stack->Stack()[1], items[1]);
    for (int i : {3, 4}) {
        ASSERT_TRUE(items[i]);
        EXPECT_FALSE(items[i]->Initialized()) << "knocked off";
        EXPECT_GT(items[i]->SplineController()->Speed(), 0.0f) << "flying on";
    }
    EXPECT_TRUE(items[0]->Initialized());
    EXPECT_FALSE(player->IsRagdollActive()) << "the blade leaves the player alone";
    EXPECT_EQ(completeCalled.count, 0);
}

TEST_F(CutterTest, OnlyItemsInTheStackAreCut) {
    StartWithMoneyAndCutter();
    // Money lying on the path is not the stack's: the blade passes over it.
    std::vector<Ref<StackItemBehaviour>> lying;
    for (StackItemBehaviour* item : level->GetGameObject().GetComponentsInChildren<StackItemBehaviour>())
        lying.emplace_back(item);
    ASSERT_EQ(lying.size(), 5u);
    PutBladeAt(lying[0]->SplineController()->Position());
    Run(0.3);
    for (const auto& item : lying) EXPECT_TRUE(item) << "still there";
}

}  // namespace
