// The player prefab in a small level: real physics triggers, the real spline follower, the
// real tween and routine services, touches through the event system.

#include "tests/gameplay/GameplayWorld.h"

#include "gameplay/player/PathPieces.h"
#include "gameplay/player/PlayerAnimationBehaviour.h"
#include "platform/animation/Animator.h"
#include "platform/animation/FollowCamera.h"
#include "platform/animation/FootIK.h"
#include "platform/animation/ParticleSystem.h"
#include "platform/core/Console.h"
#include "platform/core/Layers.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::SimulatedPointer;
using Platform::Vec2;
using Platform::Vec3;

namespace {

/// A trigger box across the path at distance `z`, with a tag and extra components.
std::string TriggerAt(const std::string& name, const std::string& tag, float z,
                      const std::string& components = "") {
    // The box is 6 wide while steering stops at 1.9 from the centre, so a running player can't
    // pass beside it. Extra components are pasted in as raw JSON, so several of them need commas
    // between them but none in front.
    return R"({ "name": ")" + name + R"(", "tag": ")" + tag + R"(", "position": [0, 1, )" +
           std::to_string(z) +
           R"(], "components": [ { "type": "BoxCollider", "_isTrigger": true, "_size": [6, 2, 0.5] })" +
           (components.empty() ? "" : "," + components) + "] }";
}

// SetUp loads what outlives a level; Start loads the level itself, since tests want different
// pieces in it and some load several in turn. The pointers below belong to the latest Start and
// dangle once that level is destroyed.
class PlayerTest : public GameplayWorld {
protected:
    // The tutorials must be there before a level is loaded, because a level starts its drag
    // tutorial as it wakes.
    void SetUp() override {
        ASSERT_NE(LoadInput(), nullptr);
        ASSERT_NE(LoadTutorials(), nullptr);
        camera = Load("Prefabs/CameraRig");
        ASSERT_NE(camera, nullptr);
    }
    /// Loads the test level (with `extra` pieces) and lets it start.
    void Start(const std::string& extra = "") {
        level = LoadLevel(extra);
        ASSERT_NE(level, nullptr);
        player = level->Player.Get();
        ASSERT_NE(player, nullptr);
        engine.Tick();
        follower = player->SplineController();
        ASSERT_NE(follower, nullptr);
        animator = player->GetComponentInChildren<Platform::Animator>();
        ASSERT_NE(animator, nullptr);
    }
    // Runs one frame after the tap, so callers can check the player's reaction as soon as this
    // returns.
    void Touch() {
        SimulatedPointer::Tap(ScreenPoint());
        engine.Tick();
    }
    /// Runs fixed steps (and the frames around them) for `seconds` of game time.
    void Run(double seconds) { engine.RunFor(seconds); }

    Platform::GameObject* camera = nullptr;
    BrawnfieldLevelBehaviour* level = nullptr;
    PlayerBehaviour* player = nullptr;
    Platform::SplineFollower* follower = nullptr;
    Platform::Animator* animator = nullptr;
    // The probes last for the whole test and keep counting from one level to the next, so tests
    // that loop over levels set the counts back to zero.
    EventProbe<> completeCalled{LevelBehaviour::CompleteCalled()};
    EventProbe<bool> completed{LevelBehaviour::Completed()};
};

TEST_F(PlayerTest, TheFirstTouchStartsTheRunAtTheLevelsSpeed) {
    for (bool finale : {false, true}) {
        SCOPED_TRACE(finale ? "finale" : "before the finale");
        Start();
        // Set before the touch, because the run's speed is chosen then: 7 in the finale, 6 before
        // it.
        level->IsEndGameStarted = finale;
        Run(0.5);
        EXPECT_EQ(follower->Speed(), 0.0f) << "standing until touched";
        EXPECT_FALSE(player->IsMoving);
        Touch();
        EXPECT_TRUE(player->IsMoving);
        EXPECT_EQ(follower->Speed(), finale ? 7.0f : 6.0f);
        EXPECT_TRUE(animator->GetBool("IsRunning"));
        const float before = player->GetCurrentPosition();
        Run(1.0);
        EXPECT_NEAR(player->GetCurrentPosition() - before, finale ? 7.0f : 6.0f, 0.2f);
        // The frame after Destroy lets the old level go before the next pass loads another.
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }
}

TEST_F(PlayerTest, SteeringIsClampedAndDraggingBackActsAtOnce) {
    Start();
    Touch();
    // Turns dragged pixels into sideways distance: one pixel counts as one fixed step at the
    // horizontal speed.
    const float perPixel = Platform::Time::FixedDeltaTime() * player->HorizontalMovementSpeed();
    InputController::Dragging().Raise(Vec2(0.0f), Vec2(200.0f, 0.0f));  // far beyond the edge
    // Right after the drag the target still holds the full, unclamped distance; the limit of 1.9
    // is applied in the steps that follow.
    EXPECT_NEAR(player->InputDelta().x, 200.0f * perPixel, 1e-4f);
    Run(0.05);
    EXPECT_FLOAT_EQ(player->InputDelta().x, 1.9f) << "stored clamped";
    // Had the overshoot of the first drag been kept, these 10 pixels would be spent on undoing it
    // and the player would stay at the edge. Starting from the stored 1.9, they move the target at
    // once.
    InputController::Dragging().Raise(Vec2(0.0f), Vec2(-10.0f, 0.0f));
    EXPECT_NEAR(player->InputDelta().x, 1.9f - 10.0f * perPixel, 1e-4f) << "back from the edge at once";
    Run(1.0);
    EXPECT_NEAR(follower->OffsetRadius(), 1.9f - 10.0f * perPixel, 0.01f) << "the offset follows the target";

    InputController::Dragging().Raise(Vec2(0.0f), Vec2(-500.0f, 0.0f));
    Run(1.0);
    EXPECT_FLOAT_EQ(player->InputDelta().x, -1.9f);
    EXPECT_NEAR(follower->OffsetRadius(), -1.9f, 0.01f);
}

TEST_F(PlayerTest, GoingToTheCentreStopsSteeringUntilReleased) {
    Start();
    Touch();
    InputController::Dragging().Raise(Vec2(0.0f), Vec2(60.0f, 0.0f));
    Run(1.0);
    // Makes sure the player is well off the centre, or the check for an offset of 0 further down
    // would prove nothing.
    ASSERT_GT(follower->OffsetRadius(), 1.0f);
    player->GoToCenterOfSpline(true);
    // This drag must be dropped: the steering target is still zero at the end, although the same
    // drag moved the player more than 1 unit before.
    InputController::Dragging().Raise(Vec2(0.0f), Vec2(60.0f, 0.0f));
    Touch();
    EXPECT_FALSE(player->IsMoving) << "touches are ignored while gliding to the centre";
    Run(0.5);
    EXPECT_NEAR(follower->OffsetRadius(), 0.0f, 0.01f);
    EXPECT_EQ(player->InputDelta(), Vec2(0.0f));
}

TEST_F(PlayerTest, ATouchAfterTheLevelEndedDoesNothing) {
    Start();
    Touch();
    Run(0.5);
    level->Complete(true, 0.0f);
    // No frame runs between Complete and these checks, so the event, the finished flag, the stop
    // and the animation change all happen inside the call.
    EXPECT_EQ(completeCalled.count, 1);
    EXPECT_TRUE(player->Finished());
    EXPECT_EQ(follower->Speed(), 0.0f);
    EXPECT_FALSE(animator->GetBool("IsRunning"));
    Touch();
    InputController::Dragging().Raise(Vec2(0.0f), Vec2(50.0f, 0.0f));
    Run(0.5);
    EXPECT_EQ(follower->Speed(), 0.0f);
    EXPECT_FALSE(player->IsMoving);
    EXPECT_EQ(player->InputDelta(), Vec2(0.0f));
}

TEST_F(PlayerTest, TheRagdollIsPermanent) {
    Start();
    // The search includes inactive objects, because the stun effect is switched off until the
    // ragdoll starts.
    auto* stun = player->GetComponentInChildren<Platform::ParticleSystem>(true);
    ASSERT_NE(stun, nullptr);
    const auto bodies = player->GetGameObject().GetComponentsInChildren<Platform::Rigidbody>(true);
    ASSERT_GT(bodies.size(), 10u) << "the base body and the ragdoll's bones";
    for (auto* body : bodies) EXPECT_TRUE(body->IsKinematic());
    EXPECT_FALSE(stun->GetGameObject().ActiveInHierarchy());

    Touch();
    player->EnableRagdoll(true, true);
    EXPECT_TRUE(player->IsRagdollActive());
    // The follower, the animator and the foot IK would each go on posing or moving the body,
    // against the physics that now drives the bones.
    EXPECT_FALSE(follower->Enabled());
    EXPECT_FALSE(animator->Enabled());
    EXPECT_FALSE(player->GetComponentInChildren<Platform::FootIK>()->Enabled());
    EXPECT_TRUE(stun->GetGameObject().ActiveInHierarchy());
    EXPECT_TRUE(stun->IsPlaying());
    const int ground = Platform::Layers::NameToLayer("Ground"),
              ragdoll = Platform::Layers::NameToLayer("Ragdoll");
    EXPECT_TRUE(Platform::Physics::GetIgnoreLayerCollision(ground, ragdoll));
    // The base body is removed during this frame, which leaves a stale pointer to it in bodies;
    // the later check therefore collects the rigidbodies again.
    engine.Tick();
    EXPECT_EQ(player->GetComponent<Platform::Rigidbody>(), nullptr) << "the base body is gone";

    // Both arguments are reversed to show that a later call can't switch the ragdoll off or give
    // control back to the animation.
    player->EnableRagdoll(false, false);
    EXPECT_FALSE(follower->Enabled()) << "a second call changes nothing";
    EXPECT_FALSE(animator->Enabled());
    EXPECT_TRUE(stun->IsPlaying());
    for (auto* body : player->GetGameObject().GetComponentsInChildren<Platform::Rigidbody>(true))
        EXPECT_FALSE(body->IsKinematic());
    Run(1.2);
    EXPECT_FALSE(Platform::Physics::GetIgnoreLayerCollision(ground, ragdoll))
        << "the ground is back after 1 s";
}

TEST_F(PlayerTest, HolesSwallowPlayersWithoutMassAndEndTheLevel) {
    struct Case {
        const char* name;
        bool hasMass;
        bool finale;
        bool swallowed;
    };
    // Mass carries the player over the hole. Without it the hole takes the player both before and
    // during the finale, but in the finale the level then counts as won.
    const Case cases[] = {
        {"no mass", false, false, true}, {"mass", true, false, false}, {"finale", false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        completeCalled.count = completed.count = 0;
        Start(TriggerAt("Hole", "HoleTrigger", 4.0f));
        player->IsHasMass = c.hasMass;
        level->IsEndGameStarted = c.finale;
        Touch();
        // At speed 6 a player who isn't stopped covers about 9 units in 1.5 s, well past the hole
        // at 4.
        Run(1.5);
        EXPECT_EQ(player->IsRagdollActive(), c.swallowed);
        EXPECT_EQ(completed.count, c.swallowed ? 1 : 0);
        if (c.swallowed) {
            EXPECT_EQ(std::get<0>(completed.last), c.finale) << "a failure, unless in the finale";
        } else {
            EXPECT_GT(player->GetCurrentPosition(), 6.0f) << "ran on over the hole";
        }
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }
}

TEST_F(PlayerTest, AMassTriggerDropsTheMass) {
    Start(TriggerAt("Drop", "Mass Trigger", 3.0f));
    player->IsHasMass = true;
    Touch();
    Run(1.0);
    EXPECT_FALSE(player->IsHasMass);
}

TEST_F(PlayerTest, EachWaterTriggerSplashesOnce) {
    Start(TriggerAt("Water", "ParticleTrigger", 3.0f,
                    R"({ "type": "ParticleTrigger", "Type": "WaterSplash" })"));
    Touch();
    Run(1.0);
    // Splashes are created as children of the level. Those already marked for destruction are left
    // out, so the count covers live ones.
    auto splashes = [&] {
        int n = 0;
        for (Platform::GameObject* child : level->GetTransform().Children())
            if (child->Name() == "Water Splash" && !child->IsDestroying()) ++n;
        return n;
    };
    ASSERT_EQ(splashes(), 1);
    Platform::GameObject* water = engine.Find("Water");
    EXPECT_TRUE(water->GetComponent<ParticleTrigger>()->Activated);
    Platform::GameObject* splash = nullptr;
    for (Platform::GameObject* child : level->GetTransform().Children())
        if (child->Name() == "Water Splash") splash = child;
    // The trigger fires when the player's collider touches the box, not when the centres meet,
    // hence the wide tolerance.
    EXPECT_NEAR(splash->GetTransform().Position().z, 3.0f, 0.6f) << "where the player met the water";
    EXPECT_GT(splash->GetComponent<Platform::ParticleSystem>()->ParticleCount(), 0u);

    // Entering the same water again (thrown back through it) makes no second splash.
    player->OnTriggerEnter(*water->GetComponent<Platform::Collider>());
    player->ThrowMe(8.0f);
    Run(2.5);
    EXPECT_EQ(splashes(), 1);
}

TEST_F(PlayerTest, ThrownBackItSlowsPausesAndRunsOn) {
    Start();
    Touch();
    Run(1.0);
    const float before = player->GetCurrentPosition();
    player->ThrowMe(10.0f);
    EXPECT_FALSE(player->IsMoving);
    EXPECT_EQ(follower->Direction(), Platform::FollowDirection::Backward);
    EXPECT_TRUE(follower->IgnoreDirection());
    // The throw in time: the speed has dropped to 0 by 0.6 s, the player still waits at 1.1 s, and
    // by 1.7 s it runs forward at 6 again.
    Run(0.6);
    EXPECT_LT(player->GetCurrentPosition(), before) << "pushed back along the path";
    EXPECT_NEAR(follower->Speed(), 0.0f, 1e-3f);
    Run(0.5);
    EXPECT_FALSE(player->IsMoving) << "still pausing";
    Run(0.6);
    EXPECT_TRUE(player->IsMoving);
    EXPECT_EQ(follower->Speed(), 6.0f);
    EXPECT_EQ(follower->Direction(), Platform::FollowDirection::Forward);
    EXPECT_FALSE(follower->IgnoreDirection());
}

TEST_F(PlayerTest, ALevelThatEndsDuringTheThrowKeepsThePlayerStopped) {
    Start();
    Touch();
    Run(0.5);
    player->ThrowMe(10.0f);
    // 0.7 s after the throw the player has stopped but not yet run on, so the level ends with the
    // restart still pending. The next 1.5 s reach 2.2 s, past the moment it would have run. The
    // direction is still restored, but the speed stays 0.
    Run(0.7);
    level->Complete(true, 0.0f);
    Run(1.5);
    EXPECT_EQ(follower->Speed(), 0.0f);
    EXPECT_FALSE(player->IsMoving);
    EXPECT_EQ(follower->Direction(), Platform::FollowDirection::Forward);
}

// Where a jump goes: over middle to end when it succeeds, to fail when it doesn't. The objects are
// not part of the level, so destroying the level leaves them behind and a test that loops must
// destroy them itself.
struct JumpTargets {
    Platform::GameObject* middle;
    Platform::GameObject* end;
    Platform::GameObject* fail;
};
JumpTargets MakeJumpTargets() {
    JumpTargets t{Platform::GameObject::Create("Middle"), Platform::GameObject::Create("End"),
                  Platform::GameObject::Create("Fail")};
    t.middle->GetTransform().SetPosition({0.0f, 3.0f, 12.0f});
    // Set 0.8 to the side of the path, so that a landing which returns to the path's centre can be
    // told from one that stays at the target.
    t.end->GetTransform().SetPosition({0.8f, 0.0f, 20.0f});
    // Beside the path and below it, farther out than steering can reach.
    t.fail->GetTransform().SetPosition({4.0f, -3.0f, 14.0f});
    return t;
}

TEST_F(PlayerTest, ASuccessfulJumpFliesTwoArcsAndLandsBackOnThePath) {
    Start();  // standing: the follower does not move it on after the landing
    const JumpTargets t = MakeJumpTargets();
    int reached = 0;
    Vec3 atTrampoline{0.0f};
    // Kept from before the jump, because the follower gives up its spline during the flight.
    Platform::Spline* path = follower->GetSpline();
    player->Jump(true, t.middle, t.end, t.fail, [&] {
        ++reached;
        // Recorded inside the callback, since the player has already flown on by the time Run
        // returns.
        atTrampoline = player->GetTransform().Position();
    });
    EXPECT_EQ(follower->GetSpline(), nullptr) << "off the path while flying";
    auto* ik = player->GetComponentInChildren<Platform::FootIK>();
    EXPECT_EQ(ik->IKPositionWeight(), 1.0f) << "feet pinned for the jump";
    Run(0.5);
    EXPECT_GT(player->GetTransform().Position().y, 2.0f) << "an arc above the line to the target";
    Run(0.3);
    EXPECT_EQ(reached, 1);
    EXPECT_LT(glm::distance(atTrampoline, t.middle->GetTransform().Position()), 1e-3f);
    Run(0.7);
    EXPECT_EQ(follower->GetSpline(), path) << "back on the path";
    // The path runs straight along z here, so the landing point (0.8, 0, 20) maps to distance 20
    // with no sideways offset, and x goes from 0.8 back to 0.
    EXPECT_NEAR(player->GetCurrentPosition(), 20.0f, 0.05f) << "at the point nearest to where it landed";
    EXPECT_EQ(follower->OffsetRadius(), 0.0f);
    EXPECT_NEAR(player->GetTransform().Position().x, 0.0f, 1e-3f);
    EXPECT_EQ(ik->IKPositionWeight(), 0.0f);
    EXPECT_EQ(completed.count, 0);
}

TEST_F(PlayerTest, AFailedJumpEndsTheLevelJustAfterLanding) {
    for (bool finale : {false, true}) {
        SCOPED_TRACE(finale ? "finale" : "before the finale");
        completeCalled.count = completed.count = 0;
        Start();
        level->IsEndGameStarted = finale;
        Touch();
        const JumpTargets t = MakeJumpTargets();
        auto* cam = camera->GetComponent<Platform::FollowCamera>();
        // Checked first, so that the empty camera targets below are known to come from the jump.
        ASSERT_EQ(cam->Follow(), &player->GetGameObject());
        player->Jump(false, t.middle, t.end, t.fail, nullptr);
        EXPECT_EQ(cam->Follow(), nullptr) << "the camera lets the player fall";
        EXPECT_EQ(cam->LookAt(), nullptr);
        // The landing has happened by 1.02 s. No ending by 1.22 s and one by 1.37 s fit a 0.3 s
        // delay after a landing at about 1 s.
        Run(1.02);
        EXPECT_LT(glm::distance(player->GetTransform().Position(), t.fail->GetTransform().Position()), 0.05f);
        EXPECT_EQ(completeCalled.count, 1) << "Complete is called on landing";
        Run(0.2);
        EXPECT_EQ(completed.count, 0) << "the level ends 0.3 s later";
        Run(0.15);
        ASSERT_EQ(completed.count, 1);
        // As with holes, failing during the finale still completes the level as a success.
        EXPECT_EQ(std::get<0>(completed.last), finale);
        for (auto* o : {t.middle, t.end, t.fail}) Platform::Destroy(o);
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
    }
}

TEST_F(PlayerTest, AJumpWithoutASplineDoesNothing) {
    Start();
    follower->SetSpline(nullptr);
    const Vec3 before = player->GetTransform().Position();
    const JumpTargets t = MakeJumpTargets();
    player->Jump(true, t.middle, t.end, t.fail, nullptr);
    // The feet are not pinned either, so the jump gives up before it changes anything, rather than
    // starting and stopping halfway.
    EXPECT_EQ(player->GetComponentInChildren<Platform::FootIK>()->IKPositionWeight(), 0.0f);
    Run(2.0);
    EXPECT_EQ(player->GetTransform().Position(), before);
    EXPECT_EQ(animator->CurrentState(), "Idle");
}

TEST_F(PlayerTest, TheFinishLineCompletesTheLevelAtOnce) {
    Start(R"({ "template": "Prefabs/FinishLine", "position": [0, 0, 3] })");
    Touch();
    uint64_t calledAt = 0, completedAt = 0;
    // The probes count events but don't say when they came, so these two subscriptions note the
    // frame of each.
    Platform::Subscription a(LevelBehaviour::CompleteCalled(),
                             [&] { calledAt = Platform::Time::FrameCount(); });
    Platform::Subscription b(LevelBehaviour::Completed(),
                             [&](bool) { completedAt = Platform::Time::FrameCount(); });
    ASSERT_TRUE(RunUntil([&] { return completed.count > 0; }, 2.0));
    EXPECT_TRUE(std::get<0>(completed.last));
    EXPECT_EQ(completeCalled.count, 1);
    // The values are unsigned, so a completion that came before the call would wrap round to a
    // huge difference and fail here too.
    EXPECT_LE(completedAt - calledAt, 2u) << "no completion delay";
    EXPECT_EQ(follower->Speed(), 0.0f);
    // The run stops where the player first touches the finish line at 3, which can be a little
    // before or after its centre.
    EXPECT_NEAR(player->GetCurrentPosition(), 3.0f, 0.7f);
}

TEST_F(PlayerTest, LegGrowthLiftsTheModel) {
    Start();
    Platform::GameObject* model = player->PlayerModel.Get();
    ASSERT_NE(model, nullptr);
    player->OnUpgraded(BodyType::Leg, 6.0f);
    EXPECT_FLOAT_EQ(model->GetTransform().LocalPosition().y, 0.3f);
    // A larger amount than the leg's 6, so the model would visibly move if the body part were
    // ignored.
    player->OnUpgraded(BodyType::Head, 9.0f);
    EXPECT_FLOAT_EQ(model->GetTransform().LocalPosition().y, 0.3f) << "other parts leave it";
}

}  // namespace
