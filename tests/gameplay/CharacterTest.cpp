// The player's animation component and the character model: animator parameters, foot IK
// targets and weights, the morph targets the game drives, skinning and the procedural pose.

#include "tests/gameplay/GameplayWorld.h"

#include <algorithm>
#include <functional>

#include "gameplay/character/CharacterModel.h"
#include "gameplay/player/PlayerAnimationBehaviour.h"
#include "platform/animation/Animator.h"
#include "platform/animation/FootIK.h"
#include "platform/core/Layers.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Mesh.h"

using namespace Brawnfield;
using namespace GameplayTesting;
using Platform::FootSide;
using Platform::GameObject;
using Platform::Vec3;

namespace {

// Loads the player prefab without a level and checks its animation from the requests down to the
// drawn vertices. The first tests call the player or its animation component and read the outcome
// from the animator's parameters and states and from the foot IK. The later ones look at the
// model's skins and bones, where Drawn and Extent reduce a skin to one number that can be compared
// before and after a change. The component pointers are looked up after one tick and point into
// the loaded prefab.
class CharacterTest : public GameplayWorld {
protected:
    void SetUp() override {
        playerObject = Load("Prefabs/Player");
        ASSERT_NE(playerObject, nullptr);
        engine.Tick();
        animation = playerObject->GetComponentInChildren<PlayerAnimationBehaviour>();
        model = playerObject->GetComponentInChildren<CharacterModel>();
        animator = playerObject->GetComponentInChildren<Platform::Animator>();
        ik = playerObject->GetComponentInChildren<Platform::FootIK>();
        ASSERT_TRUE(animation && model && animator && ik);
    }
    // The path starts at the player's root. A missing object gives null, which the ragdoll test
    // uses as an expected result.
    GameObject* Child(const char* path) const { return playerObject->GetTransform().Find(path); }
    /// Stops the pose and puts every bone back in its bind pose.
    void HoldBindPose() {
        // The animator goes off first, since a running one would pose the bones again.
        animator->SetEnabled(false);
        engine.Tick();
        // The cast needs the enum values to run from 0 to CharacterBoneCount - 1 without gaps.
        // Rotation and position are both local, so the order in which parents and children are
        // reset doesn't matter.
        for (size_t i = 0; i < CharacterBoneCount; ++i) {
            GameObject* bone = model->Bone(static_cast<CharacterBone>(i));
            bone->GetTransform().SetLocalRotation(Platform::QuatIdentity);
            bone->GetTransform().SetLocalPosition(CharacterBoneLocalPosition(static_cast<CharacterBone>(i)));
        }
    }

    GameObject* playerObject = nullptr;
    PlayerAnimationBehaviour* animation = nullptr;
    CharacterModel* model = nullptr;
    Platform::Animator* animator = nullptr;
    Platform::FootIK* ik = nullptr;
};

TEST_F(CharacterTest, WallContactsAndFallsToggleTheirParameters) {
    auto* player = playerObject->GetComponent<PlayerBehaviour>();
    // Each call flips its parameter instead of setting it, so three rounds give on, off, on. The
    // third round shows that a parameter can be switched on again after it has gone off.
    const bool expected[] = {true, false, true};
    for (bool value : expected) {
        player->CallWallHitAnimation();
        EXPECT_EQ(animator->GetBool("IsHitting"), value);
        player->CallFallingAnimation();
        EXPECT_EQ(animator->GetBool("IsFalling"), value);
    }
}

TEST_F(CharacterTest, ParametersDriveTheStates) {
    // A step runs its action once, lets the given seconds pass and then compares the state. An
    // empty action only lets time go by.
    struct Step {
        std::function<void()> act;
        double wait;
        const char* state;
    };
    auto* player = playerObject->GetComponent<PlayerBehaviour>();
    // Each row starts from the state the one before it left, so rows can't be moved or dropped on
    // their own. Waits add up over the empty rows: the first fall is checked 0.5 s, 1.1 s and 2.1
    // s after the call, the second at 0.5 s and 2.3 s.
    const Step steps[] = {
        {[&] { animation->Run(true); }, 0.5, "Run"},
        {[&] { player->Push(true); }, 0.5, "Push"},
        {[&] { player->Push(false); }, 0.5, "Run"},
        {[&] { animation->Jump(); }, 0.2, "Jump"},
        {[&] { animation->EndJump(); }, 1.0, "Run"},  // the jump clip plays out, back to running
        {[&] { player->CallSlideAnimation(true); }, 0.5, "Slide"},
        {[&] { player->CallSlideAnimation(false); }, 0.5, "Run"},
        // Every wall contact plays the hit once and runs on, whichever way "IsHitting" went.
        {[&] { player->CallWallHitAnimation(); }, 0.5, "Hit"},
        {[] {}, 0.5, "Run"},
        {[&] { player->CallWallHitAnimation(); }, 0.3, "Hit"},
        {[] {}, 0.7, "Run"},
        // Every fall goes down, gets up and runs on.
        {[&] { player->CallFallingAnimation(); }, 0.5, "Fall"},
        {[] {}, 0.6, "StandUp"},
        {[] {}, 1.0, "Run"},
        {[&] { player->CallFallingAnimation(); }, 0.5, "Fall"},
        {[] {}, 1.8, "Run"},
        {[&] { player->LetsDance(); }, 0.5, "Dance"},
    };
    for (const Step& step : steps) {
        step.act();
        engine.RunFor(step.wait);
        EXPECT_EQ(animator->CurrentState(), step.state);
    }
}

TEST_F(CharacterTest, EndJumpRestoresTheStartTargetsEvenIfTheJumpTargetsMoved) {
    GameObject* left = ik->Target(FootSide::Left);
    GameObject* right = ik->Target(FootSide::Right);
    ASSERT_TRUE(left && right);
    GameObject* cachedLeft = animation->CachedLeftFootTarget();
    GameObject* cachedRight = animation->CachedRightFootTarget();
    ASSERT_TRUE(cachedLeft && cachedRight);
    EXPECT_EQ(cachedLeft->Name(), "Cached Left Foot Target");
    EXPECT_EQ(cachedRight->Name(), "Cached Right Foot Target");
    // The cached targets are objects of their own beside the originals. Sharing a parent is what
    // makes the local positions comparable.
    EXPECT_EQ(cachedLeft->GetTransform().Parent(), left->GetTransform().Parent());
    EXPECT_EQ(cachedLeft->GetTransform().LocalPosition(), left->GetTransform().LocalPosition());
    const Vec3 startLeft = left->GetTransform().LocalPosition();

    // The start targets themselves move too: the snapshot is what comes back.
    left->GetTransform().SetLocalPosition(startLeft + Vec3(0.0f, 1.0f, 0.0f));
    animation->Jump();
    GameObject* jumpLeft = Child("Jump Left Foot Target");
    EXPECT_EQ(ik->Target(FootSide::Left), jumpLeft);
    EXPECT_EQ(ik->Target(FootSide::Right), Child("Jump Right Foot Target"));
    // No frame has run since Jump, so the targets and the weights have to change within the call
    // itself.
    EXPECT_EQ(ik->IKPositionWeight(), 1.0f);
    EXPECT_EQ(ik->PositionWeight(FootSide::Left), 1.0f);
    EXPECT_EQ(ik->RotationWeight(FootSide::Right), 1.0f);
    // Moving the jump target must not reach the cached one, which is compared with the start
    // position below.
    jumpLeft->GetTransform().SetLocalPosition(Vec3(0.5f, 2.0f, -1.0f));
    engine.RunFrames(5);

    animation->EndJump();
    // The IK goes to the cached objects, not back to the original targets: the left original now
    // sits one unit higher and would pull the foot to the wrong place.
    EXPECT_EQ(ik->Target(FootSide::Left), cachedLeft);
    EXPECT_EQ(ik->Target(FootSide::Right), cachedRight);
    EXPECT_EQ(cachedLeft->GetTransform().LocalPosition(), startLeft);
    EXPECT_EQ(ik->IKPositionWeight(), 0.0f);
    EXPECT_EQ(ik->PositionWeight(FootSide::Left), 0.0f);
    EXPECT_EQ(ik->RotationWeight(FootSide::Left), 0.0f);
}

TEST_F(CharacterTest, SlidingLowersTheModelAndPinsTheFeet) {
    GameObject* modelObject = &model->GetGameObject();
    // A height other than zero tells a return to the earlier position from a return to 0.
    modelObject->GetTransform().SetLocalPosition(Vec3(0.0f, 0.2f, 0.0f));  // legs grown a little
    animation->ToggleSlideIK(true);
    EXPECT_TRUE(animator->GetBool("IsSliding"));
    EXPECT_EQ(ik->PositionWeight(FootSide::Left), 1.0f) << "feet weights at once";
    EXPECT_EQ(ik->RotationWeight(FootSide::Right), 1.0f);
    // The model's height and the overall IK weight blend over time, unlike the weights of each
    // foot, so they are read only after the blend has had time to end.
    engine.RunFor(0.3);
    EXPECT_NEAR(modelObject->GetTransform().LocalPosition().y, -0.5f, 1e-4f);
    EXPECT_NEAR(ik->IKPositionWeight(), 1.0f, 1e-4f);

    animation->ToggleSlideIK(false);
    // A single frame puts the next check inside the blend. Foot weights that dropped here would
    // let go of the feet while the model is still rising.
    engine.Tick();
    EXPECT_EQ(ik->PositionWeight(FootSide::Left), 1.0f) << "released only when the blend is done";
    engine.RunFor(0.3);
    EXPECT_NEAR(modelObject->GetTransform().LocalPosition().y, 0.2f, 1e-4f);
    EXPECT_NEAR(ik->IKPositionWeight(), 0.0f, 1e-4f);
    EXPECT_EQ(ik->PositionWeight(FootSide::Left), 0.0f);
    EXPECT_EQ(ik->RotationWeight(FootSide::Right), 0.0f);
}

// --- The model ----------------------------------------------------------------------------------

/// The drawn (morphed and skinned) vertices of a part, in the model's space.
std::vector<Vec3> Drawn(CharacterSkin& skin) {
    const Platform::Mesh* mesh = skin.MeshForDrawing();
    // The vertices are returned as a copy, so a result kept from before a change still holds the
    // old shape. Without a mesh the list is empty.
    return mesh ? mesh->Vertices() : std::vector<Vec3>{};
}
// Returns the largest measure over all vertices. A measure leaves a vertex out by returning -1e9,
// the same value the search starts from, so an empty list or one with every vertex left out gives
// -1e9.
float Extent(const std::vector<Vec3>& v, const std::function<float(Vec3)>& measure) {
    float best = -1e9f;
    for (Vec3 p : v) best = std::max(best, measure(p));
    return best;
}

TEST_F(CharacterTest, TheDrivenMorphTargetsGrowTheirBodyPart) {
    // One morph target to check: the weight goes from 0 to 100 and the measured extent has to rise
    // by more than growth.
    struct Case {
        CharacterPart part;
        int index;
        const char* name;
        std::function<float(Vec3)> measure;  // larger when the part has grown
        float growth;                        // at least this much, in model units
    };
    const auto top = [](Vec3 p) { return p.y; };
    // Negated so that growing downwards counts as larger: a sole going from y = 0 to y = -0.5
    // measures 0 and then 0.5, which passes the 0.45 asked of the legs.
    const auto bottom = [](Vec3 p) { return -p.y; };
    const auto back = [](Vec3 p) { return -p.z; };
    // Only the band between heights 1.0 and 1.3 counts: a vertex at x = -0.3, y = 1.2 measures
    // 0.3, while one at y = 0.9 is left out. Both sides count alike through the absolute value.
    const auto armWidth = [](Vec3 p) { return p.y > 1.0f && p.y < 1.3f ? std::abs(p.x) : -1e9f; };
    // The shorts keep their hem where it is (the legs stretch below them) and widen with the thighs.
    const auto shortsWidth = [](Vec3 p) { return p.y < 0.72f ? std::abs(p.x) : -1e9f; };
    const Case cases[] = {
        {CharacterPart::Body, CharacterBlendShapes::BodyButt, "Butt", back, 0.1f},
        {CharacterPart::Body, CharacterBlendShapes::BodyHead, "Head", top, 0.3f},
        {CharacterPart::Body, CharacterBlendShapes::BodyArms, "Arms", armWidth, 0.08f},
        {CharacterPart::Body, CharacterBlendShapes::BodyLegs, "Legs", bottom, 0.45f},
        {CharacterPart::Clothes, CharacterBlendShapes::ClothesButt, "Butt", back, 0.1f},
        {CharacterPart::Clothes, CharacterBlendShapes::ClothesLegs, "Legs", shortsWidth, 0.08f},
        {CharacterPart::Hair, CharacterBlendShapes::HairHead, "Head", top, 0.3f},
        {CharacterPart::Shoes, CharacterBlendShapes::ShoesLegs, "Legs", bottom, 0.45f},
    };
    // The height bands above fit the bind pose; in a running or idle pose the arms could leave
    // them.
    HoldBindPose();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " @" + std::to_string(c.index));
        CharacterSkin* skin = model->Skin(c.part);
        ASSERT_NE(skin, nullptr);
        ASSERT_GT(skin->BlendShapeCount(), c.index);
        // Ties the index constant to the shape's name, so reordering the shapes in the mesh fails
        // here and not as a puzzling growth value.
        EXPECT_EQ(skin->SharedMesh()->GetBlendShape(c.index).name, c.name);
        const float before = Extent(Drawn(*skin), c.measure);
        skin->SetBlendShapeWeight(c.index, 100.0f);
        const float after = Extent(Drawn(*skin), c.measure);
        EXPECT_GT(after - before, c.growth);
        // Several cases share a skin, four of them the body. A weight left at 100 would be part of
        // the next case's starting extent.
        skin->SetBlendShapeWeight(c.index, 0.0f);
    }
}

TEST_F(CharacterTest, SkinsFollowTheBones) {
    HoldBindPose();
    CharacterSkin* body = model->Skin(CharacterPart::Body);
    // Forward is +z in the model's space. Turning by -90 degrees about x takes a downward (0, -1,
    // 0) to (0, 0, 1), which is why the raised arm shows up in this measure.
    const auto forward = [](Vec3 p) { return p.z; };
    const float before = Extent(Drawn(*body), forward);
    // The left arm raised straight forward: the hand reaches about an arm's length ahead.
    model->Bone(CharacterBone::UpperArmL)
        ->GetTransform()
        .SetLocalRotation(glm::angleAxis(glm::radians(-90.0f), Vec3(1, 0, 0)));
    const std::vector<Vec3> raised = Drawn(*body);
    // The first check asks for a clear change against the bind pose, the second for a reach
    // between 0.65 and 0.85, so an arm stretched by wrong skinning fails as well.
    EXPECT_GT(Extent(raised, forward) - before, 0.4f);
    EXPECT_NEAR(Extent(raised, forward), 0.75f, 0.1f);
    // The morph rides along: a grown arm on a raised bone reaches as far and grows around it.
    body->SetBlendShapeWeight(CharacterBlendShapes::BodyArms, 100.0f);
    EXPECT_NEAR(Extent(Drawn(*body), forward), Extent(raised, forward), 0.15f);
}

TEST_F(CharacterTest, TheRunCycleSwingsTheFeetAndTheDanceSwaysTheHips) {
    GameObject* footL = model->Bone(CharacterBone::FootL);
    GameObject* hips = model->Bone(CharacterBone::Hips);
    animation->Run(true);
    engine.RunFor(0.5);
    ASSERT_EQ(animator->CurrentState(), "Run");
    float minZ = 1e9f, maxZ = -1e9f;
    for (int frame = 0; frame < 60; ++frame) {
        engine.Tick();
        // The foot is taken in the model's space, so movement of the player as a whole doesn't
        // count as swing.
        const float z = model->GetTransform().InverseTransformPoint(footL->GetTransform().Position()).z;
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    }
    // Both limits are needed: a foot held in front or behind the whole time would pass only one of
    // them.
    EXPECT_GT(maxZ, 0.2f) << "forward";
    EXPECT_LT(minZ, -0.2f) << "and back";

    animation->LetsDance();
    engine.RunFor(0.5);
    ASSERT_EQ(animator->CurrentState(), "Dance");
    float minX = 1e9f, maxX = -1e9f;
    for (int frame = 0; frame < 70; ++frame) {
        engine.Tick();
        minX = std::min(minX, hips->GetTransform().LocalPosition().x);
        maxX = std::max(maxX, hips->GetTransform().LocalPosition().x);
    }
    // Only the width of the sway is checked, so it need not be centred on zero.
    EXPECT_GT(maxX - minX, 0.12f);
}

TEST_F(CharacterTest, TheRagdollIsBuiltFromTheBones) {
    const int ragdollLayer = Platform::Layers::NameToLayer("Ragdoll");
    size_t bodies = 0;
    for (size_t i = 0; i < CharacterBoneCount; ++i) {
        GameObject* bone = model->Bone(static_cast<CharacterBone>(i));
        ASSERT_NE(bone, nullptr);
        // Not every bone has a body, so a missing one is skipped and only the total below tells
        // whether the set is complete.
        if (auto* body = bone->GetComponent<Platform::Rigidbody>()) {
            ++bodies;
            // A kinematic body isn't moved by forces or gravity, so the bones stay with the
            // animation.
            EXPECT_TRUE(body->IsKinematic()) << bone->Name();
            EXPECT_EQ(bone->Layer(), ragdollLayer) << bone->Name();
        }
    }
    // 3 for the trunk and head, 2 x 2 for the arms and 2 x 2 for the legs make 11.
    EXPECT_EQ(bodies, 11u) << "hips, spine, head, two bodies per arm and per leg";
    EXPECT_EQ(Child("Stun"), nullptr) << "the stun effect moved under the head";
    EXPECT_NE(model->Bone(CharacterBone::Head)->GetTransform().Find("Stun"), nullptr);
}

}  // namespace
