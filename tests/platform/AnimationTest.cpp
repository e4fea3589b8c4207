/*
 * Drives the animation components through whole engine frames and checks the state they report
 * afterwards. A test builds scene objects, from a JSON template or with the helpers MakeLeg and
 * MakeSystem, sets inputs on the component, advances the engine with Tick, RunFrames or RunFor,
 * and then reads the result. Setters alone mostly prove nothing here, because transitions, solves,
 * emission and camera motion are computed during a frame. Expected values follow from frames of
 * 1/60 s, so many tolerances leave room for about one frame. The final fixture test feeds invalid
 * values and counts the warnings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/animation/Animation.h"
#include "platform/animation/Animator.h"
#include "platform/animation/FollowCamera.h"
#include "platform/animation/FootIK.h"
#include "platform/animation/ParticleSystem.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"

using namespace Platform;

namespace {

bool Finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// --- Animator ------------------------------------------------------------------------------------

constexpr const char* kPlayerAnimator = R"({
    "name": "Model",
    "components": [ { "type": "Animator", "_controller": {
        "Parameters": [ { "Name": "IsRunning", "Type": "Bool" }, { "Name": "Jump", "Type": "Trigger" },
                        { "Name": "Speed", "Type": "Float", "Default": 1 } ],
        "States": [ { "Name": "Idle", "Duration": 1.0 }, { "Name": "Run", "Clip": "Run_Fast", "Duration": 0.8 },
                    { "Name": "Jump", "Duration": 0.5, "Loop": false } ],
        "DefaultState": "Idle",
        "Transitions": [
            { "From": "Idle", "To": "Run", "BlendTime": 0.2, "Conditions": [ { "Parameter": "IsRunning", "Mode": "If" } ] },
            { "From": "Run", "To": "Idle", "BlendTime": 0.2, "Conditions": [ { "Parameter": "IsRunning", "Mode": "IfNot" } ] },
            { "From": "AnyState", "To": "Jump", "BlendTime": 0.1, "Conditions": [ { "Parameter": "Jump", "Mode": "If" } ] },
            { "From": "Jump", "To": "Run", "BlendTime": 0.1, "HasExitTime": true, "ExitTime": 1 }
        ] } } ]
})";

// GoogleTest constructs a new fixture for each test, so every TEST_F gets its own engine and no
// scene carries over. SetUp registers the components before the test body runs, which the JSON
// template needs, since it names "Animator" as text.
class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterAnimationComponents(); }
    Engine engine;
};

TEST_F(AnimationTest, AnimatorFollowsTransitionsOnBoolAndTriggerParameters) {
    auto model = Resources::InstantiateFromText(kPlayerAnimator, "player animator");
    ASSERT_TRUE(model) << model.ErrorMessage();
    Animator* animator = (*model)->GetComponent<Animator>();
    ASSERT_NE(animator, nullptr);
    engine.RunFor(0.5);
    EXPECT_EQ(animator->CurrentState(), "Idle");
    // Idle lasts 1.0 s, so 0.5 s is half of it. One frame is about 0.017 of the state, just inside
    // the tolerance.
    EXPECT_NEAR(animator->NormalizedTime(), 0.5f, 0.02f);
    EXPECT_FALSE(animator->IsInTransition());

    animator->SetBool("IsRunning", true);
    engine.Tick();
    // CurrentState names the destination as soon as the transition starts. The state being left is
    // available from PreviousState while the blend runs.
    EXPECT_EQ(animator->CurrentState(), "Run");
    EXPECT_EQ(animator->CurrentStateInfo().clip, "Run_Fast");
    EXPECT_TRUE(animator->IsInTransition());
    EXPECT_EQ(animator->PreviousState(), "Idle");
    // The frame that takes the transition does not advance the blend. Had it done so, the weight
    // would be (1/60) / 0.2, about 0.08.
    EXPECT_LT(animator->BlendWeight(), 0.01f);
    engine.RunFor(0.1);
    // 0.1 s into a 0.2 s blend gives 0.5. The wide tolerance allows one frame, worth about 0.08
    // here.
    EXPECT_NEAR(animator->BlendWeight(), 0.5f, 0.1f);
    engine.RunFor(0.15);
    EXPECT_FALSE(animator->IsInTransition());
    EXPECT_EQ(animator->BlendWeight(), 1.0f);

    // A trigger set mid-blend waits for the blend to end, fires once, and is consumed.
    animator->SetTrigger("Jump");
    engine.Tick();
    EXPECT_EQ(animator->CurrentState(), "Jump");
    engine.RunFor(0.3);
    EXPECT_EQ(animator->CurrentState(), "Jump") << "not re-entered: the trigger was consumed";
    EXPECT_NEAR(animator->CurrentStateInfo().normalizedTime, 0.3f / 0.5f, 0.05f);
    // Together with the 0.3 s above this makes 0.6 s, past the 0.5 s length of Jump. Its exit time
    // of 1 means one full play, so the machine moves on to Run without any parameter changing.
    engine.RunFor(0.3);
    EXPECT_EQ(animator->CurrentState(), "Run") << "left on exit time";
    engine.RunFor(1.0);
    EXPECT_EQ(animator->CurrentState(), "Run");

    // This makes Run to Idle and AnyState to Jump eligible in the same frame, so the result shows
    // which is tested first.
    animator->SetBool("IsRunning", false);
    animator->SetTrigger("Jump");  // AnyState transitions are tested first
    engine.Tick();
    EXPECT_EQ(animator->CurrentState(), "Jump");
    engine.RunFor(0.55);
    // Jump ended after 0.5 s and the 0.1 s blend into Run is still going. IsRunning is already
    // false, but Run may not be left until that blend is over, so Idle is reached only in the next
    // stretch.
    EXPECT_EQ(animator->CurrentState(), "Run");
    engine.RunFor(0.3);
    EXPECT_EQ(animator->CurrentState(), "Idle") << "not running any more";

    // Disabled, it holds still (the ragdoll turns the animator off).
    animator->SetEnabled(false);
    const float t = animator->NormalizedTime();
    animator->SetBool("IsRunning", true);
    engine.RunFor(0.5);
    EXPECT_EQ(animator->CurrentState(), "Idle");
    // Exact equality is intended: a disabled animator must not advance its time at all, and the
    // parameter set meanwhile must not start a transition.
    EXPECT_EQ(animator->NormalizedTime(), t);
}

TEST_F(AnimationTest, AnimatorStateTimesForThePoseBuilder) {
    auto model = Resources::InstantiateFromText(kPlayerAnimator, "player animator");
    ASSERT_TRUE(model);
    Animator* animator = (*model)->GetComponent<Animator>();
    // Set before Play, because in Run a false IsRunning would satisfy the IfNot transition and
    // send the machine back to Idle.
    animator->SetBool("IsRunning", true);
    animator->Play("Run");
    engine.RunFor(2.0);  // 2.5 loops of 0.8 s
    AnimatorStateInfo run = animator->CurrentStateInfo();
    // normalizedTime keeps counting whole loops, 2.0 / 0.8 = 2.5, while clipTime is the place
    // inside the clip: the remaining half loop of 0.8 s is 0.4 s.
    EXPECT_NEAR(run.normalizedTime, 2.5f, 0.05f);
    EXPECT_NEAR(run.clipTime, 0.4f, 0.04f) << "loops wrap";
    animator->Play("Jump");
    // Stops 0.05 s short of the end of Jump. At normal speed the next second would pass the exit
    // time and leave for Run, so staying in Jump shows that the time is frozen.
    engine.RunFor(0.45);
    animator->SetSpeed(0.0f);
    engine.RunFor(1.0);
    EXPECT_EQ(animator->CurrentState(), "Jump") << "speed 0 freezes the machine";
    animator->SetSpeed(1.0f);
    animator->Play("Jump", 0.0f);
    // Read without a tick in between: Play with a start time rewinds at once, even when the state
    // named is already the current one.
    EXPECT_EQ(animator->NormalizedTime(), 0.0f);
}

// --- Foot IK -----------------------------------------------------------------------------------

struct Leg {
    // Plain pointers: a Leg frees none of the objects it refers to, so copying or dropping one
    // leaves the scene as it was.
    GameObject* root;
    GameObject* thigh;
    GameObject* shin;
    GameObject* foot;
    GameObject* target;
    FootIK* ik;
};

/// A straight leg: thigh at y = 1, knee at 0.5, foot on the ground; the target starts at the foot.
Leg MakeLeg() {
    Leg l;
    l.root = GameObject::Create("Character");
    l.thigh = GameObject::Create("Thigh", l.root);
    l.thigh->GetTransform().SetLocalPosition({0, 1, 0});
    l.shin = GameObject::Create("Shin", l.thigh);
    // Local to the thigh, so the knee is at 1 - 0.5 = 0.5 and the foot, another 0.5 down, at 0.
    // Both bones are 0.5 long, which limits the reach from the hip to 1.0.
    l.shin->GetTransform().SetLocalPosition({0, -0.5f, 0});
    l.foot = GameObject::Create("Foot", l.shin);
    l.foot->GetTransform().SetLocalPosition({0, -0.5f, 0});
    // Created without a parent, so bending the leg does not drag the target along.
    l.target = GameObject::Create("Target");
    l.ik = l.root->AddComponent<FootIK>();
    l.ik->SetBones(FootSide::Left, l.thigh, l.shin, l.foot);
    l.ik->SetTarget(FootSide::Left, l.target);
    l.ik->SetPositionWeight(FootSide::Left, 1.0f);
    return l;
}

TEST_F(AnimationTest, TwoBoneSolvePutsTheFootOnReachableTargetsAndStretchesTowardOthers) {
    struct Case {
        Vec3 target;
        bool reachable;
    };
    // Reachable means at most 1.0 from the hip at (0, 1, 0). The first target differs from it by
    // (0.3, -0.8, 0.2), a distance of about 0.88; the fourth is about 3.04 away.
    const Case cases[] = {
        {{0.3f, 0.2f, 0.2f}, true},   {{0.0f, 0.5f, 0.0f}, true},  {{-0.4f, 0.9f, 0.3f}, true},
        {{0.0f, -2.0f, 0.5f}, false}, {{3.0f, 1.0f, 0.0f}, false}, {{0.0f, 1.0f, 0.0f}, false},  // on the hip
    };
    // One leg serves all the cases, so each solve must also cope with the pose left by the case
    // before it.
    Leg leg = MakeLeg();
    const Vec3 hip{0, 1, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target.x << "," << c.target.y << "," << c.target.z);
        leg.target->GetTransform().SetPosition(c.target);
        engine.Tick();
        const Vec3 knee = leg.shin->GetTransform().Position();
        const Vec3 foot = leg.foot->GetTransform().Position();
        // The target on the hip gives a zero-length direction, where normalizing would yield NaN.
        // That case matches neither branch below, so finite positions and kept bone lengths are
        // what it checks.
        ASSERT_TRUE(Finite(knee) && Finite(foot));
        EXPECT_NEAR(glm::length(knee - hip), 0.5f, 1e-4f) << "bones keep their length";
        EXPECT_NEAR(glm::length(foot - knee), 0.5f, 1e-4f);
        if (c.reachable) {
            EXPECT_LT(glm::length(foot - c.target), 1e-3f);
            // Near full reach the knee offset shrinks towards zero and its sign says little, so
            // the bend is checked only below 0.99.
            if (glm::length(c.target - hip) < 0.99f) {
                EXPECT_GT(knee.z, 0.0f) << "a straight leg bends its knee forward";
            }
        } else if (glm::length(c.target - hip) > 1.0f) {
            EXPECT_NEAR(glm::length(foot - hip), 1.0f, 1e-3f) << "stretched straight";
            // Both vectors are unit length, so a dot product close to 1 means that the foot lies
            // on the line from the hip to the target.
            EXPECT_GT(glm::dot(glm::normalize(foot - hip), glm::normalize(c.target - hip)), 0.9999f);
        }
    }
}

TEST_F(AnimationTest, FootWeightsBlendAgainstTheAnimatedPoseWithoutAccumulating) {
    Leg leg = MakeLeg();
    leg.target->GetTransform().SetPosition({0.4f, 0.3f, 0.0f});
    leg.target->GetTransform().SetEulerAngles({0, 0, 30});
    leg.ik->SetIKPositionWeight(0.5f);
    engine.RunFrames(30);  // half way every frame, from the animated pose: never converges on the target
    // The animated foot is at the origin, so half weight gives (0.2, 0.15, 0). Blending from the
    // previous frame's result instead would halve the gap each frame, and after 30 frames the foot
    // would sit on the target.
    const Vec3 halfWay = glm::mix(Vec3(0, 0, 0), Vec3(0.4f, 0.3f, 0.0f), 0.5f);
    EXPECT_LT(glm::length(leg.foot->GetTransform().Position() - halfWay), 1e-3f);

    leg.ik->SetIKPositionWeight(1.0f);
    leg.ik->SetRotationWeight(FootSide::Left, 1.0f);
    engine.Tick();
    const Quat footRotation = leg.foot->GetTransform().Rotation();
    // fabs is needed because q and -q describe the same rotation, so a dot product of -1 is a
    // match as well.
    EXPECT_GT(std::fabs(glm::dot(footRotation, leg.target->GetTransform().Rotation())), 0.9999f);

    // Weights to zero, or the component off, give back the animated pose.
    leg.ik->SetPositionWeight(FootSide::Left, 0.0f);
    leg.ik->SetRotationWeight(FootSide::Left, 0.0f);
    engine.Tick();
    EXPECT_LT(glm::length(leg.foot->GetTransform().Position()), 1e-5f);
    leg.ik->SetPositionWeight(FootSide::Left, 1.0f);
    // Solves once more at full weight, so that disabling has a moved foot to put back.
    engine.Tick();
    leg.ik->SetEnabled(false);
    // No tick comes before this check: SetEnabled(false) itself has to restore the animated pose.
    EXPECT_LT(glm::length(leg.foot->GetTransform().Position()), 1e-5f);

    // A pose written by someone else between frames becomes the new animated pose.
    leg.ik->SetEnabled(true);
    // Applies the solve again before the thigh is written from outside, so the component holds a
    // saved pose that is now out of date. Restoring that one would turn the 20 degrees back to 0.
    engine.Tick();
    leg.thigh->GetTransform().SetLocalEulerAngles({20, 0, 0});
    leg.ik->SetIKPositionWeight(0.0f);
    engine.Tick();
    EXPECT_NEAR(leg.thigh->GetTransform().LocalEulerAngles().x, 20.0f, 1e-3f);
}

// --- Particles ---------------------------------------------------------------------------------

/// Configured while inactive, so play-on-awake sees the settings.
ParticleSystem* MakeSystem(const std::string& name, ParticleSettings settings) {
    GameObject* go = GameObject::Create(name);
    go->SetActive(false);
    // Overrides the caller's value in the local copy, so emission begins at the test's own Play
    // call and its timing is known.
    settings.playOnAwake = false;
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->Settings() = settings;
    go->SetActive(true);
    return ps;
}

TEST_F(AnimationTest, ParticleBurstEmitsItsCountAndParticlesDieAfterTheirLifetime) {
    ParticleSettings s;
    s.looping = false;
    s.duration = 0.5f;
    // With no continuous rate, the burst is the sole source and the count is exact.
    s.rateOverTime = 0.0f;
    s.bursts = {{0.0f, 25}};
    // Equal ends of the range remove the random spread, so the particles die together.
    s.startLifetime = {1.0f, 1.0f};
    ParticleSystem* ps = MakeSystem("Splash", s);
    EXPECT_FALSE(ps->IsAlive());
    ps->Play();
    engine.Tick();
    EXPECT_EQ(ps->ParticleCount(), 25u);
    EXPECT_TRUE(ps->IsPlaying());
    // 0.9 s lies between the 0.5 s duration and the 1.0 s lifetime, which separates the end of
    // emission from the death of the particles.
    engine.RunFor(0.9);
    EXPECT_EQ(ps->ParticleCount(), 25u);
    EXPECT_FALSE(ps->IsEmitting()) << "past its duration";
    EXPECT_TRUE(ps->IsPlaying()) << "still playing while particles live";
    engine.RunFor(0.15);
    EXPECT_EQ(ps->ParticleCount(), 0u);
    EXPECT_FALSE(ps->IsPlaying());
    EXPECT_FALSE(ps->IsAlive());

    // Stop-clear-play (the confetti sequence) starts a fresh cycle.
    ps->Play();
    engine.Tick();
    ps->Stop(true, ParticleStopBehavior::StopEmittingAndClear);
    // Checked before another tick: clearing removes the particles immediately.
    EXPECT_EQ(ps->ParticleCount(), 0u);
    EXPECT_FALSE(ps->IsAlive());
    ps->Play();
    engine.Tick();
    EXPECT_EQ(ps->ParticleCount(), 25u);
}

TEST_F(AnimationTest, LoopingEmissionRepeatsBurstsAddsRateAndRespectsTheCap) {
    struct Case {
        float rate;
        int burst;
        int maxParticles;
        double seconds;
        size_t expected;
    };
    // The third row expects 30 x 1 + 5 = 35. The last would emit 100 x 2 plus two bursts of 50,
    // 300 in all, but stops at its cap of 40.
    const Case cases[] = {
        {0.0f, 5, 1000, 2.6, 15},   // bursts at 0.5 s of each 1 s cycle: 0.5, 1.5, 2.5
        {30.0f, 0, 1000, 2.0, 60},  // 30 per second
        {30.0f, 5, 1000, 1.0, 35},
        {100.0f, 50, 40, 2.0, 40},  // capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        ParticleSettings s;
        s.duration = 1.0f;
        s.rateOverTime = c.rate;
        if (c.burst) s.bursts = {{0.5f, c.burst}};
        // Far longer than any run here, so nothing dies and the live count equals the number
        // emitted.
        s.startLifetime = {100.0f, 100.0f};
        s.maxParticles = c.maxParticles;
        ParticleSystem* ps = MakeSystem("Fountain", s);
        ps->Play();
        engine.RunFor(c.seconds);
        EXPECT_NEAR(static_cast<double>(ps->ParticleCount()), static_cast<double>(c.expected), 1.0);
        Destroy(&ps->GetGameObject());
        engine.Tick();
    }
}

TEST_F(AnimationTest, ParticlesMoveInTheirSpaceFallAndFade) {
    ParticleSettings s;
    s.rateOverTime = 0.0f;
    s.bursts = {{0.0f, 10}};
    s.startLifetime = {2.0f, 2.0f};
    s.startSpeed = {1.0f, 1.0f};
    // No spread, and straight up: x stays 0 in the particle's own space, so a change in its world
    // x can come only from moving the system.
    s.coneAngle = 0.0f;
    s.direction = Vectors::Up;
    s.gravityModifier = 1.0f;
    s.startColor = {1, 1, 1, 1};
    s.colorOverLifetime = {{0.0f, {1, 0, 0, 1}}, {1.0f, {1, 0, 0, 0}}};
    s.simulationSpace = ParticleSimulationSpace::Local;
    ParticleSystem* local = MakeSystem("Local", s);
    s.simulationSpace = ParticleSimulationSpace::World;
    ParticleSystem* world = MakeSystem("World", s);
    local->Play();
    world->Play();
    // The burst has to be emitted at the origin before the systems move; otherwise both spaces
    // would give x = 10 and the test could not tell them apart.
    engine.Tick();
    local->GetTransform().SetPosition({10, 0, 0});
    world->GetTransform().SetPosition({10, 0, 0});
    engine.RunFor(1.0);
    for (ParticleSystem* ps : {local, world}) {
        ASSERT_EQ(ps->ParticleCount(), 10u);
        const Particle& p = ps->Particles()[0];
        // Compared at the particle's own age instead of an assumed second. At age 1 the velocity
        // is 1 - 9.81 = -8.81 and the alpha 1 - 1/2 = 0.5.
        EXPECT_NEAR(p.velocity.y, 1.0f - 9.81f * p.age, 0.02f) << "gravity";
        EXPECT_NEAR(p.color.a, 1.0f - p.age / 2.0f, 0.02f) << "fades over its life";
        EXPECT_EQ(p.color.g, 0.0f);
    }
    EXPECT_NEAR(local->WorldPosition(local->Particles()[0]).x, 10.0f, 1e-4f) << "moves with the system";
    EXPECT_NEAR(world->WorldPosition(world->Particles()[0]).x, 0.0f, 1e-4f) << "stays where it was emitted";
}

// A plain TEST, because the fixture's engine would exist beside the ones built here. Each run
// creates its own from the seed and destroys it on return.
TEST(AnimationDeterminism, SameSeedSameParticles) {
    auto run = [](uint64_t seed) {
        EngineOptions options;
        options.randomSeed = seed;
        Engine engine(options);
        ParticleSettings s;
        // Ranges with different ends, a wide cone and a radius give the generator something to
        // vary in size, direction and position.
        s.startSpeed = {1.0f, 4.0f};
        s.startSize = {0.1f, 0.5f};
        s.coneAngle = 40.0f;
        s.radius = 0.5f;
        s.rateOverTime = 50.0f;
        ParticleSystem* ps = MakeSystem("Sparks", s);
        ps->Play();
        engine.RunFor(1.0);
        std::vector<float> out;
        for (const Particle& p : ps->Particles()) {
            out.push_back(p.position.x);
            out.push_back(p.position.z);
            // Copied out as plain floats, since the particles belong to a system in an engine that
            // ends with this lambda.
            out.push_back(p.size);
        }
        return out;
    };
    const auto a = run(7), b = run(7), c = run(8);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

// --- Follow camera -----------------------------------------------------------------------------

TEST_F(AnimationTest, FollowCameraFollowsAndHoldsItsPlaceWhenTargetsGo) {
    GameObject* player = GameObject::Create("Player");
    GameObject* cam = GameObject::Create("Camera");
    auto* rig = cam->AddComponent<FollowCamera>();
    rig->SetOffset({0, 5, -8});
    rig->SetDamping(0.25f);
    rig->SetFollow(player);
    rig->SetLookAt(player);
    engine.Tick();
    EXPECT_LT(glm::length(cam->GetTransform().Position() - Vec3(0, 5, -8)), 1e-5f)
        << "snaps into place at first";
    const Vec3 forward = cam->GetTransform().Forward();
    EXPECT_GT(glm::dot(forward, glm::normalize(Vec3(0, -5, 8))), 0.9999f) << "looks at the player";

    player->GetTransform().SetPosition({0, 0, 10});
    engine.Tick();
    const float z1 = cam->GetTransform().Position().z;
    EXPECT_GT(z1, -8.0f);
    // The camera's goal is 10 - 8 = 2 on z. Staying under 1.5 rules out a snap, and passing -8
    // shows that it has started to move.
    EXPECT_LT(z1, 2.0f - 0.5f) << "damped: part of the way in one frame";
    engine.RunFor(2.0);
    EXPECT_NEAR(cam->GetTransform().Position().z, 2.0f, 1e-2f) << "catches up";

    // A failed jump: the camera stops following and looking; it stays where it is.
    rig->SetFollow(nullptr);
    rig->SetLookAt(nullptr);
    const Vec3 held = cam->GetTransform().Position();
    const Quat heldRotation = cam->GetTransform().Rotation();
    player->GetTransform().SetPosition({5, -4, 20});
    engine.RunFor(1.0);
    // Exact comparison: with both targets cleared the rig must not write the transform, not even
    // with a rounding difference.
    EXPECT_EQ(cam->GetTransform().Position(), held);
    EXPECT_EQ(cam->GetTransform().Rotation(), heldRotation);

    // Following resumes first, so that the player is destroyed while the rig is really tracking
    // it.
    rig->SetFollow(player);
    engine.RunFor(1.0);
    Destroy(player);
    engine.Tick();
    const Vec3 after = cam->GetTransform().Position();
    engine.RunFor(0.5);
    EXPECT_EQ(cam->GetTransform().Position(), after) << "a destroyed target leaves the camera in place";
    // The getter reports null after the destruction and does not hand out a stale pointer.
    EXPECT_EQ(rig->Follow(), nullptr);
}

// --- Bad input ---------------------------------------------------------------------------------

TEST_F(AnimationTest, BadInputLogsOneWarningAndChangesNothing) {
    LogCapture log;
    auto model = Resources::InstantiateFromText(kPlayerAnimator, "player animator");
    ASSERT_TRUE(model);
    Animator* animator = (*model)->GetComponent<Animator>();
    for (int i = 0; i < 3; ++i) animator->SetBool("IsRuning", true);    // misspelt: one warning
    for (int i = 0; i < 3; ++i) animator->SetFloat("IsRunning", 2.0f);  // wrong kind: one warning
    animator->SetTrigger(Animator::StringToHash("Nope"));
    animator->Play("Fly");
    EXPECT_FALSE(animator->GetBool("IsRunning"));
    // One each for the misspelt name, the wrong type, the unknown trigger hash and the unknown
    // state. The repeated calls add nothing, so a mistake made every frame cannot flood the log.
    EXPECT_EQ(log.Count(LogType::Warning), 4u);
    log.Clear();

    AnimatorController broken;
    broken.parameters = {{"Go", AnimatorParameterType::Bool, 0.0f}};
    broken.states = {{"A", "", -1.0f, true, 1.0f}, {"B", "", 1.0f, true, 1.0f}};
    broken.transitions = {
        {"A", "C", {}, 0.1f, true, 1.0f, false},
        {"A", "B", {{"Missing", AnimatorConditionMode::If, 0.0f}}, 0.1f, false, 1.0f, false}};
    broken.defaultState = "Z";
    animator->SetController(broken);
    EXPECT_EQ(log.Count(LogType::Warning), 4u);  // duration, unknown state, unknown parameter, default state
    // The default state "Z" does not exist, so the machine starts in the first state listed.
    EXPECT_EQ(animator->CurrentState(), "A");
    engine.RunFor(2.0);
    EXPECT_EQ(animator->CurrentState(), "A") << "the broken transitions were left out";
    log.Clear();

    Leg leg = MakeLeg();
    leg.ik->SetIKPositionWeight(std::nanf(""));
    // NaN is refused and the weight stays as it was. Stored, it would spread through the blend
    // into the bone positions.
    EXPECT_EQ(leg.ik->IKPositionWeight(), 1.0f);
    GameObject* doomed = GameObject::Create("Doomed");
    Destroy(doomed);
    leg.ik->SetTarget(FootSide::Right, doomed);
    leg.ik->SetBones(FootSide::Right, leg.foot, leg.shin, leg.thigh);  // upside down
    leg.ik->SetTarget(FootSide::Right, leg.target);
    // Gives the right side a live target and full weight, so a chain accepted in the wrong order
    // would be solved and would disturb the left leg's bones.
    leg.ik->SetPositionWeight(FootSide::Right, 1.0f);
    ParticleSettings s;
    s.duration = -1.0f;
    s.maxParticles = -5;
    ParticleSystem* ps = MakeSystem("Odd", s);
    ps->Play();
    ps->Emit(-3);
    auto* rig = leg.root->AddComponent<FollowCamera>();
    rig->SetDamping(-1.0f);
    engine.RunFor(0.5);
    // Seven bad inputs since the log was cleared: the NaN weight, the destroyed target, the
    // reversed bones, the duration, the particle cap, the Emit count and the damping. Half a
    // second of frames must not repeat a warning.
    EXPECT_EQ(log.Count(LogType::Warning), 7u);
    EXPECT_EQ(ps->ParticleCount(), 0u);
    EXPECT_TRUE(Finite(leg.foot->GetTransform().Position()));
}

}  // namespace
