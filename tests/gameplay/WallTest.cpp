// Brick walls in a small level: the real wall and brick prefabs, the real player running into
// them through physics triggers, bricks thrown by Bullet, time stepped by hand.

#include "tests/gameplay/ObstacleWorld.h"

#include <cmath>
#include <optional>
#include <vector>

#include "gameplay/Gameplay.h"
#include "gameplay/obstacles/Obstacles.h"
#include "gameplay/obstacles/WallBehaviour.h"
#include "platform/animation/Animator.h"
#include "platform/animation/ParticleSystem.h"
#include "platform/core/Layers.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Material.h"
#include "platform/render/Renderers.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::Ref;
using Platform::Vec3;

namespace {

// Sets up one brick wall in the path of the real player and checks when it holds, when it breaks
// and what either does to the player, the level and the bricks. StartWithWall loads the level and
// lays the bricks; a test then calls the wall directly, or calls Touch to set the player running
// and steps time until the wall's state changes. The first contact is judged by head level against
// durability, and the second breaks the wall in any case. NextLevel clears the level and the event
// counts between table cases.
constexpr float kWallZ = 10.0f;

// Builds the wall's node as JSON text, with overrides for the prefab's WallBehaviour fields.
// std::to_string writes floats in plain decimals, so even 1e30 becomes a valid, very long JSON
// number.
std::string WallNode(int durability, float width, float height, float lifetime) {
    return R"({ "template": "Prefabs/Obstacles/Wall", "name": "Wall", "position": [-2.5, 0.24, )" +
           std::to_string(kWallZ) + R"(], "overrides": { "WallBehaviour": { "_wallDurability": )" +
           std::to_string(durability) + R"(, "_wallWidth": )" + std::to_string(width) +
           R"(, "_wallHeight": )" + std::to_string(height) + R"(, "_brickLifetime": )" +
           std::to_string(lifetime) + "} } }";
}

class WallTest : public ObstacleWorld {
protected:
    /// A level with one wall, its bricks laid as the authoring tool lays them.
    void StartWithWall(int durability, bool creative = false, float width = 6.0f, float height = 2.0f,
                       float lifetime = 3.0f) {
        Start(WallNode(durability, width, height, lifetime), creative);
        wall = Find<WallBehaviour>("Wall");
        ASSERT_NE(wall, nullptr);
        // Loading the level lays no bricks, so every test that needs them depends on this call.
        wall->CreateBricks();
        engine.Tick();
        ASSERT_FALSE(wall->Bricks().empty());
    }
    // Call it after each table case. The wall pointer refers to a destroyed object from here until
    // the next StartWithWall.
    void NextLevel() {
        Platform::Destroy(&level->GetGameObject());
        engine.Tick();
        // The counts add up over the whole test, so without this a later case would see the events
        // of earlier ones.
        completeCalled.count = completed.count = praised.count = 0;
    }
    // Returns a copy, so a test can go on watching bricks that the wall has already dropped from
    // its own list.
    std::vector<Ref<BrickBehaviour>> BricksNow() const { return wall->Bricks(); }
    bool Animated(const char* parameter) const {
        return player->GetComponentInChildren<Platform::Animator>()->GetBool(parameter);
    }

    WallBehaviour* wall = nullptr;
};

TEST_F(WallTest, TheFirstContactNeedsAHeadAboveTheDurabilityAndTheSecondAlwaysBreaks) {
    struct Case {
        int durability, head;
        bool breaks;
    };
    const Case cases[] = {
        {2, 2, false},  // equal holds: strictly greater is needed
        {2, 3, true},  {0, 0, false}, {0, 1, true}, {5, 10, true}, {3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("durability " + std::to_string(c.durability) + ", head " + std::to_string(c.head));
        StartWithWall(c.durability);
        // Taken before the hit, because the shake moves the wall itself and must end exactly here.
        const Vec3 rest = wall->GetTransform().Position();
        const auto bricks = BricksNow();
        EXPECT_EQ(wall->DestroyWall(c.head), c.breaks);
        if (!c.breaks) {
            // 0.05 s falls in the middle of the shake; 0.3 s later, at 0.35 s, it must be over.
            Run(0.05);
            EXPECT_GT(glm::distance(wall->GetTransform().Position(), rest), 0.05f) << "the wall shakes";
            Run(0.3);
            EXPECT_EQ(wall->GetTransform().Position(), rest) << "and stands where it stood";
            // A wall that holds keeps its bricks kinematic, so physics cannot move them out of the
            // bond.
            for (const auto& brick : bricks) {
                EXPECT_FALSE(brick->IsThrowed());
                EXPECT_TRUE(brick->Body()->IsKinematic());
                // The twist is a few degrees about the brick's own vertical, never a quarter turn.
                const float turn = glm::degrees(glm::angle(glm::inverse(wall->GetTransform().Rotation()) *
                                                           brick->GetTransform().Rotation()));
                EXPECT_LE(turn, 5.01f);
            }
            // Head 0 would fail every first contact, so only the memory of the earlier hit can
            // make this one break the wall.
            EXPECT_TRUE(wall->DestroyWall(0)) << "the second contact breaks it whatever the head";
        }
        // Reached by both kinds of case, since by now the wall is broken either way. Thrown bricks
        // are handed over to physics by ending their kinematic state.
        for (const auto& brick : bricks) {
            EXPECT_TRUE(brick->IsThrowed());
            EXPECT_FALSE(brick->Body()->IsKinematic());
        }
        NextLevel();
    }
}

TEST_F(WallTest, AWallThatHoldsThrowsThePlayerBackAndBreaksAtTheNextContact) {
    StartWithWall(1);
    Touch();
    // IsDestroying is set at the contact, while the hit is still waiting to be judged.
    ASSERT_TRUE(RunUntil([&] { return wall->IsDestroying(); }, 2.0)) << "the player reaches the wall";
    EXPECT_TRUE(Animated("IsHitting"));
    const double contact = Platform::Time::TimeSinceStart();
    // IsFirstDamage turns false when the hit is judged, whether the wall breaks or holds, so it
    // marks the end of the wait in both cases.
    ASSERT_TRUE(RunUntil([&] { return !wall->IsFirstDamage(); }, 1.0));
    // The start time is read after the step that saw the contact, so the tolerance has to cover a
    // frame or so.
    EXPECT_NEAR(Platform::Time::TimeSinceStart() - contact, 0.75, 0.03) << "judged 0.75 s after the contact";
    EXPECT_FALSE(wall->WallDestroyed());
    EXPECT_TRUE(Animated("IsFalling"));
    EXPECT_EQ(follower->Direction(), Platform::FollowDirection::Backward);
    EXPECT_FLOAT_EQ(follower->Speed(), 20.0f);
    EXPECT_GT(player->GetCurrentPosition(), kWallZ - 1.0f) << "it had run up to the bricks";
    auto* hit = wall->GetComponentInChildren<Platform::ParticleSystem>(true);
    EXPECT_TRUE(hit->IsPlaying()) << "touching the bricks plays the hit effect";

    // Thrown back out of the wall's trigger, the player meets it again and that contact breaks it.
    ASSERT_TRUE(RunUntil([&] { return wall->WallDestroyed(); }, 3.0));
    EXPECT_EQ(completed.count, 0) << "outside the finale a wall never ends the level";
    EXPECT_EQ(praised.count, 0) << "breaking it on the way back is no feat";
    Run(3.0);
    // The broken wall must no longer stop the player, who has to get past z 12.
    EXPECT_GT(player->GetCurrentPosition(), kWallZ + 2.0f) << "and runs on through it";
    EXPECT_EQ(player->GetComponentInChildren<Platform::Animator>()->CurrentState(), "Run")
        << "back on its feet, not lying or hitting on";
}

TEST_F(WallTest, TheFinaleAndCreativeModeDecideWhatAHoldingWallDoes) {
    struct Case {
        const char* name;
        bool creative, finale;
        int head, durability;
        bool breaks;
        std::optional<bool> completes;  // the level's result, when the wall ends it
        float throwSpeed;               // 0: not thrown
        int headAfter;
    };
    // In the finale the head pays 3 x durability whether or not the wall breaks, and stops at 0: 9
    // - 6 leaves 3, while 1 - 6 and 2 - 6 leave 0. Outside it the head is kept, as the last row
    // shows with 1. Only a head strictly below the durability wins the finale; an equal one is
    // thrown back at 20 like any other.
    const Case cases[] = {
        {"finale, strong head: breaks and still costs 3 x durability", false, true, 9, 2, true, {}, 0, 3},
        {"finale, weak head: the level is won", false, true, 1, 2, false, true, 5, 0},
        {"finale, equal head: holds, thrown as usual", false, true, 2, 2, false, {}, 20, 0},
        {"creative: a ragdoll and a lost level", true, false, 0, 1, false, false, 0, 0},
        {"plain: thrown back", false, false, 1, 1, false, {}, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithWall(c.durability, c.creative);
        // Set after the level has started and before the player runs, so the contact is already
        // judged by the finale's rules.
        level->IsEndGameStarted = c.finale;
        body->UpgradeHead(c.head);
        Touch();
        ASSERT_TRUE(RunUntil([&] { return !wall->IsFirstDamage(); }, 3.0));
        EXPECT_EQ(wall->WallDestroyed(), c.breaks);
        EXPECT_EQ(praised.count, c.breaks ? 1 : 0) << "a smash at the first contact is praised";
        EXPECT_EQ(body->HeadLevel(), c.headAfter);
        EXPECT_EQ(player->IsRagdollActive(), c.creative);
        if (c.throwSpeed > 0.0f) {
            EXPECT_EQ(follower->Direction(), Platform::FollowDirection::Backward);
            EXPECT_FLOAT_EQ(follower->Speed(), c.throwSpeed);
        } else {
            // A speed of 0 in the table means no throw, so the follower must still face forward,
            // even under the ragdoll.
            EXPECT_EQ(follower->Direction(), Platform::FollowDirection::Forward);
        }
        Run(0.1);
        // Tests whether a result is present, not its value: the creative row holds false, a lost
        // level, and still expects one completion.
        ASSERT_EQ(completed.count, c.completes ? 1 : 0);
        if (c.completes) {
            EXPECT_EQ(std::get<0>(completed.last), *c.completes);
        }
        NextLevel();
    }
}

TEST_F(WallTest, BlownBricksTumbleAndComeToRestInsideTheLevel) {
    // They live long enough here to be seen lying still.
    StartWithWall(1, false, 6.0f, 3.0f, 6.0f);
    // Head 4 against durability 1 breaks the wall at the first contact.
    body->UpgradeHead(4);
    Touch();
    ASSERT_TRUE(RunUntil([&] { return wall->WallDestroyed(); }, 3.0));
    const auto bricks = BricksNow();
    // A height of 3 gives 6 rows of 0.5. The three even rows hold 7 bricks and the three odd ones
    // 6: 21 + 18 = 39.
    ASSERT_EQ(bricks.size(), 39u);
    const int layer = IgnorePlayerHitLayer();
    EXPECT_TRUE(Platform::Physics::GetIgnoreLayerCollision(layer, Platform::Layers::NameToLayer("Ragdoll")))
        << "the player's limbs do not bat them about";
    // Measured soon after the blast, before friction and landings slow the bricks down.
    Run(0.2);
    int flying = 0;
    for (const auto& brick : bricks) {
        EXPECT_EQ(brick->GetGameObject().Layer(), layer);
        if (glm::length(brick->Body()->Velocity()) > 1.0f) ++flying;
    }
    EXPECT_GT(flying, 30) << "the explosion throws them";

    // This makes 4.8 s since the break, still inside the 6 s lifetime, so every brick must exist
    // and lie still.
    Run(4.6);
    for (const auto& brick : bricks) {
        ASSERT_TRUE(brick) << "bricks live for their lifetime";
        const Vec3 p = brick->GetTransform().Position();
        EXPECT_LT(glm::length(brick->Body()->Velocity()), 0.2f) << "at rest";
        EXPECT_GT(p.y, -0.2f) << "on the ground, not through it";
        // Bricks may scatter up to 12 to either side and from z 4 to z 24, but no farther.
        EXPECT_LT(std::abs(p.x), 12.0f);
        EXPECT_GT(p.z, kWallZ - 6.0f);
        EXPECT_LT(p.z, kWallZ + 14.0f);
    }
    // 4.8 + 1.3 = 6.1 s, just past the lifetime.
    Run(1.3);
    for (const auto& brick : bricks) EXPECT_FALSE(brick) << "removed after their lifetime";
    EXPECT_TRUE(wall->Bricks().empty());
}

TEST_F(WallTest, TheHitEffectDoesNotRestartWhilePlaying) {
    StartWithWall(1);
    auto* hit = wall->GetComponentInChildren<Platform::ParticleSystem>(true);
    ASSERT_NE(hit, nullptr);
    wall->PlayHitParticle({0.0f, 0.0f, 9.0f});
    EXPECT_TRUE(hit->IsPlaying());
    EXPECT_LT(glm::distance(hit->GetTransform().Position(), Vec3(0.0f, 1.5f, 9.0f)), 1e-4f)
        << "1.5 above the contact";
    Run(0.1);
    // A call while the effect plays is ignored as a whole: it neither restarts it nor moves it to
    // x 1.
    wall->PlayHitParticle({1.0f, 0.0f, 9.0f});
    EXPECT_LT(glm::distance(hit->GetTransform().Position(), Vec3(0.0f, 1.5f, 9.0f)), 1e-4f);
    // Long enough for the effect to run out, after which the next call may place and play it
    // again.
    Run(1.5);
    ASSERT_FALSE(hit->IsPlaying());
    wall->PlayHitParticle({1.0f, 0.0f, 9.0f});
    EXPECT_LT(glm::distance(hit->GetTransform().Position(), Vec3(1.0f, 1.5f, 9.0f)), 1e-4f);
}

TEST_F(WallTest, CreateBricksLaysARunningBondAcrossThePath) {
    struct Case {
        float width, height;
        size_t bricks;
    };
    // Even rows hold one brick more than the width takes: half bricks at both ends.
    const Case cases[] = {{6.0f, 2.0f, 26}, {6.5f, 2.4f, 26}, {1.0f, 0.5f, 2}, {3.0f, 1.5f, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        StartWithWall(1, false, c.width, c.height);
        ASSERT_EQ(wall->Bricks().size(), c.bricks);
        const int perRow = static_cast<int>(std::floor(c.width));
        const Vec3 origin = wall->GetTransform().Position();
        float minX = 1e9f, maxX = -1e9f, top = 0.0f;
        int halves = 0;
        for (const auto& brick : wall->Bricks()) {
            const Platform::Transform& t = brick->GetTransform();
            // A brick's length runs along its own z axis, which lies along world x once the brick
            // is in the wall.
            const float halfLength = 0.5f * t.LossyScale().z;
            minX = std::min(minX, t.Position().x - halfLength);
            maxX = std::max(maxX, t.Position().x + halfLength);
            top = std::max(top, t.Position().y);
            // Separates half bricks from whole ones by their length scale.
            if (t.LocalScale().z < 0.6f) ++halves;
            const float turn =
                glm::degrees(glm::angle(glm::inverse(wall->GetTransform().Rotation()) * t.Rotation()));
            EXPECT_LT(turn, 0.01f) << "bricks lie along the wall";
            EXPECT_NE(brick->GetComponent<Platform::MeshRenderer>()->SharedMaterial()->Name().find("Brick"),
                      std::string::npos);
        }
        const int rows = static_cast<int>(std::floor(c.height / 0.5f));
        // (rows + 1) / 2 is the number of even rows, counting from 0, and each has a half brick at
        // both ends: 4 rows give 4 halves, 3 rows also 4.
        EXPECT_EQ(halves, 2 * ((rows + 1) / 2));
        // With the origin at x -2.5 and a width of 6 the wall runs from -3 to 3. Both kinds of row
        // must stay within these ends.
        EXPECT_NEAR(minX, origin.x - 0.5f, 0.02f);
        EXPECT_NEAR(maxX, origin.x + static_cast<float>(perRow) - 0.5f, 0.02f);
        // This is the centre of the top row, not its upper face: 0.24 + 0.5 * 3 = 1.74 for four
        // rows.
        EXPECT_NEAR(top, origin.y + 0.5f * static_cast<float>(rows - 1), 1e-4f);
        wall->CreateBricks();
        EXPECT_EQ(wall->Bricks().size(), c.bricks) << "a wall with bricks gets no more";
        NextLevel();
    }
}

TEST_F(WallTest, AWallTooLargeToLayIsRefusedWithoutConvertingItsSize) {
    // 1e30 bricks per row: converting the count to an int was undefined, laying them endless.
    Start(WallNode(1, 1e30f, 2.0f, 3.0f), false);
    // The level is started without StartWithWall, which insists on bricks being there.
    wall = Find<WallBehaviour>("Wall");
    ASSERT_NE(wall, nullptr);
    Platform::LogCapture log;
    // The refusal must come before any brick is made, so the list stays empty instead of partly
    // filled.
    wall->CreateBricks();
    EXPECT_TRUE(wall->Bricks().empty());
    EXPECT_EQ(log.Count(Platform::LogType::Error, "would lay more bricks than a level may hold"), 1u);
}

}  // namespace
