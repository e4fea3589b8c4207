/*
 * Plays tweens and sequences on an engine stepped frame by frame, and checks the values they
 * write, the order of their callbacks and when their handles go dead. A fixture test makes tweens
 * through Tweens, advances time with Seconds, RunFrames or Tick, then compares the result with a
 * value worked out by hand for that exact frame. Frame counts therefore matter: an extra or
 * missing frame shifts the expected numbers. The ease and callback-wrapper tests call their code
 * directly and need no engine. Many setters and callbacks write to locals of the test by
 * reference, so a tween must not run on after those locals are gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/RoutineScheduler.h"
#include "platform/core/Time.h"
#include "platform/tween/Tween.h"
#include "platform/tween/TweenService.h"

using namespace Platform;

namespace {

// Absolute tolerance for values sampled part-way. Checks that a tween lands on its end value often
// pass 1e-6f instead, because the last frame must write the end itself and not a sum of small
// steps.
constexpr float kTol = 1e-4f;

void ExpectVec3(Vec3 actual, Vec3 expected, float tol = kTol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

// The engine on its virtual clock: 60 frames of 1/60 s per second.
class TweenTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so the engine is up before Create runs and tr
    // binds to a box that already exists. Keep this order.
    Engine engine;
    GameObject* box = GameObject::Create("box");
    // A reference into box: a test that destroys box must copy what it needs from tr before the
    // next frame.
    Transform& tr = box->GetTransform();

    // Rounds to the nearest whole frame, since a product that falls a hair short of an integer
    // would lose a frame if truncated; 0.85 s gives 51 frames. These are frames of unscaled time,
    // so at time scale 0.5 Seconds(1.0) still runs 60 frames but only half a second of game time.
    void Seconds(double s) { engine.RunFrames(static_cast<int>(std::lround(s * 60.0))); }
};

// --- Eases ------------------------------------------------------------------------------------

struct EaseCase {
    Ease ease;
    float at[3];  // expected at t = 0.2, 0.5, 0.7 (the textbook formulas)
};

// The samples sit on both sides of the middle so that each half of an InOut curve is checked.
// InOutQuad gives 2·0.2² = 0.08 at 0.2 and 1 − 2·0.3² = 0.82 at 0.7. At 0.5 an In and Out pair
// adds up to 1 (0.25 and 0.75 for Quad), which exposes a swapped pair.
TEST(Ease, MatchesStandardFormulasAtSamplePoints) {
    const EaseCase cases[] = {
        {Ease::Linear, {0.200000f, 0.500000f, 0.700000f}},
        {Ease::InSine, {0.048943f, 0.292893f, 0.546010f}},
        {Ease::OutSine, {0.309017f, 0.707107f, 0.891007f}},
        {Ease::InOutSine, {0.095492f, 0.500000f, 0.793893f}},
        {Ease::InQuad, {0.040000f, 0.250000f, 0.490000f}},
        {Ease::OutQuad, {0.360000f, 0.750000f, 0.910000f}},
        {Ease::InOutQuad, {0.080000f, 0.500000f, 0.820000f}},
        {Ease::InCubic, {0.008000f, 0.125000f, 0.343000f}},
        {Ease::OutCubic, {0.488000f, 0.875000f, 0.973000f}},
        {Ease::InOutCubic, {0.032000f, 0.500000f, 0.892000f}},
        {Ease::InQuart, {0.001600f, 0.062500f, 0.240100f}},
        {Ease::OutQuart, {0.590400f, 0.937500f, 0.991900f}},
        {Ease::InOutQuart, {0.012800f, 0.500000f, 0.935200f}},
        {Ease::InQuint, {0.000320f, 0.031250f, 0.168070f}},
        {Ease::OutQuint, {0.672320f, 0.968750f, 0.997570f}},
        {Ease::InOutQuint, {0.005120f, 0.500000f, 0.961120f}},
        {Ease::InExpo, {0.003906f, 0.031250f, 0.125000f}},
        {Ease::OutExpo, {0.750000f, 0.968750f, 0.992188f}},
        {Ease::InOutExpo, {0.007812f, 0.500000f, 0.968750f}},
        {Ease::InCirc, {0.020204f, 0.133975f, 0.285857f}},
        {Ease::OutCirc, {0.600000f, 0.866025f, 0.953939f}},
        {Ease::InOutCirc, {0.041742f, 0.500000f, 0.900000f}},
        {Ease::InBack, {-0.046451f, -0.087698f, 0.092868f}},
        {Ease::OutBack, {0.705802f, 1.087697f, 1.080200f}},
        {Ease::InOutBack, {-0.092556f, 0.500000f, 1.078833f}},
        {Ease::InElastic, {-0.001953f, -0.015625f, 0.125000f}},
        {Ease::OutElastic, {1.125000f, 1.015625f, 1.003906f}},
        {Ease::InOutElastic, {-0.003906f, 0.500000f, 0.976061f}},
        {Ease::InBounce, {0.060000f, 0.234375f, 0.319375f}},
        {Ease::OutBounce, {0.302500f, 0.765625f, 0.930625f}},
        {Ease::InOutBounce, {0.113750f, 0.500000f, 0.955000f}},
    };
    // Must stay in the same order as the columns of EaseCase::at.
    const float ts[3] = {0.2f, 0.5f, 0.7f};
    for (const EaseCase& c : cases) {
        SCOPED_TRACE(EaseName(c.ease));
        // Back and Elastic leave the range 0 to 1 on the way, yet must still begin at 0 and end at
        // 1. Flash is not in the table because its end value depends on its number of legs.
        EXPECT_NEAR(EaseValue(c.ease, 0.0f), 0.0f, 1e-5f);
        EXPECT_NEAR(EaseValue(c.ease, 1.0f), 1.0f, 1e-5f);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(EaseValue(c.ease, ts[i]), c.at[i], 2e-5f) << "t=" << ts[i];
    }
}

// The pair of parameters is read differently by each ease: overshoot for Back, amplitude and
// period for Elastic, number of legs and power for Flash.
TEST(Ease, ParametersShapeBackElasticAndFlash) {
    // Back with overshoot 0 is a plain cubic.
    EXPECT_NEAR(EaseValue(Ease::InBack, 0.5f, {0.0f, 0.0f}), 0.125f, 1e-6f);
    // Elastic: amplitude 2, period 0.3 at t = 0.1 (Penner's formula with s = p/(2π)·asin(1/a)).
    const float s = 0.3f / (2.0f * 3.14159265f) * std::asin(0.5f);
    // With these numbers s is 0.3/12 = 0.025, so the sine is taken at a quarter period and equals
    // 1. The result is 2 · 0.5 · 1 + 1 = 2, far above the end value, as an amplitude of 2 allows.
    const float expected = 2.0f * std::exp2(-1.0f) * std::sin((0.1f - s) * 2.0f * 3.14159265f / 0.3f) + 1.0f;
    EXPECT_NEAR(EaseValue(Ease::OutElastic, 0.1f, {2.0f, 0.3f}), expected, 1e-5f);

    // Three flashes: up, down, up; equal legs.
    const std::pair<float, float> flash3[] = {
        {1 / 6.0f, 0.5f}, {1 / 3.0f, 1.0f}, {0.5f, 0.5f}, {2 / 3.0f, 0.0f}, {1.0f, 1.0f}};
    // Each leg is a third of the time: 1/6 is half-way up the first, 2/3 is the bottom of the
    // second. An odd count finishes at 1, an even one at 0.
    for (auto [t, v] : flash3) EXPECT_NEAR(EaseValue(Ease::Flash, t, {3.0f, 0.0f}), v, 1e-5f) << t;
    // Two flashes end back at the start.
    EXPECT_NEAR(EaseValue(Ease::Flash, 1.0f, {2.0f, 0.0f}), 0.0f, 1e-5f);
    // The default count (1.70158): full at 1/1.70158, then back down to 0.298 by the end.
    EXPECT_NEAR(EaseValue(Ease::Flash, 1.0f / 1.70158f), 1.0f, 1e-4f);
    // The last leg is cut short: after the peak, 0.70158 of a downward leg remains, leaving 1 −
    // 0.70158 = 0.29842.
    EXPECT_NEAR(EaseValue(Ease::Flash, 1.0f), 2.0f - 1.70158f, 1e-4f);
    // Positive power: dips get shallower and the curve stays continuous across legs.
    const float d1 = EaseValue(Ease::Flash, 2 / 5.0f, {5.0f, 1.0f});
    // With five legs, 2/5 and 4/5 are the ends of the two downward legs, so d1 and d2 are the
    // dips; a smaller 1 − d is a shallower one.
    const float d2 = EaseValue(Ease::Flash, 4 / 5.0f, {5.0f, 1.0f});
    EXPECT_LT(1.0f - d2, 1.0f - d1);
    // Samples just before and just after the joint between the second and third legs. Legs rise or
    // fall by at most 1 in 0.2, so a smooth curve differs by about 0.001 here, while a jump would
    // exceed the 0.01 allowed.
    EXPECT_NEAR(EaseValue(Ease::Flash, 2 / 5.0f - 1e-4f, {5.0f, 1.0f}),
                EaseValue(Ease::Flash, 2 / 5.0f + 1e-4f, {5.0f, 1.0f}), 1e-2f);
    EXPECT_NEAR(EaseValue(Ease::Flash, 1.0f, {5.0f, 1.0f}), 1.0f, 1e-5f);
    // Negative power: peaks grow; the last one reaches the end.
    EXPECT_LT(EaseValue(Ease::Flash, 1 / 5.0f, {5.0f, -1.0f}),
              EaseValue(Ease::Flash, 3 / 5.0f, {5.0f, -1.0f}));
    EXPECT_NEAR(EaseValue(Ease::Flash, 1.0f, {5.0f, -1.0f}), 1.0f, 1e-5f);
}

// --- Playing on the frame clock --------------------------------------------------------------------

TEST_F(TweenTest, MoveRunsOnFramesAndFiresCallbacksInOrder) {
    std::vector<std::string> log;
    int updates = 0;
    TweenHandle t = Tweens::Move(tr, {6, 0, 0}, 1.0f)
                        .SetEase(Ease::Linear)
                        .OnStart([&] { log.push_back("start"); })
                        .OnUpdate([&] { ++updates; })
                        .OnComplete([&] { log.push_back("complete"); })
                        .OnKill([&] { log.push_back("kill"); });
    EXPECT_TRUE(t.IsActive());
    EXPECT_TRUE(t.IsPlaying());
    // 30 frames are half of the one-second duration, so a linear move to 6 stands at 3.
    engine.RunFrames(30);
    ExpectVec3(tr.Position(), {3, 0, 0});
    EXPECT_EQ(log, std::vector<std::string>{"start"});
    // Stops one frame short at 59, so that the single Tick below is shown to be the frame that
    // finishes the tween.
    engine.RunFrames(29);
    EXPECT_TRUE(t.IsActive());
    engine.Tick();
    ExpectVec3(tr.Position(), {6, 0, 0}, 1e-6f);
    EXPECT_FALSE(t.IsActive());
    // The finishing frame counts as an update too, so there is one call per frame.
    EXPECT_EQ(updates, 60);
    EXPECT_EQ(log, (std::vector<std::string>{"start", "complete", "kill"}));
    // More frames after the end must not fire any callback again.
    engine.RunFrames(5);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(TweenTest, StartValueIsReadWhenTheTweenStartsAfterItsDelay) {
    Tweens::LocalMoveY(tr, 10.0f, 1.0f).SetEase(Ease::Linear).SetDelay(0.5f);
    tr.SetLocalPosition({2, 4, 0});  // moved before the delay is over
    Seconds(0.5);
    ExpectVec3(tr.LocalPosition(), {2, 4, 0});
    Seconds(0.5);
    // Half-way from 4 to 10. Had the start been read when the tween was made, at y = 0, this would
    // be 5.
    ExpectVec3(tr.LocalPosition(), {2, 7, 0});  // x untouched by a one-axis tween
}

TEST_F(TweenTest, ScaledAndUnscaledTime) {
    float scaled = 0, unscaled = 0;
    bool delayedScaled = false, delayedReal = false;
    Tweens::Float(0, 1, 1.0f, [&](float v) { scaled = v; }).SetEase(Ease::Linear);
    Tweens::Float(0, 1, 1.0f, [&](float v) { unscaled = v; }).SetEase(Ease::Linear).SetIgnoreTimeScale();
    // Passing false makes the delay follow the time scale; left out, the call counts real time.
    Tweens::DelayedCall(
        1.0f, [&] { delayedScaled = true; }, false);
    Tweens::DelayedCall(1.0f, [&] { delayedReal = true; });  // real time by default
    // Set after the tweens are made, so the scale has to be applied frame by frame and not once at
    // creation.
    Time::SetTimeScale(0.5f);
    Seconds(1.0);
    EXPECT_NEAR(scaled, 0.5f, kTol);
    EXPECT_NEAR(unscaled, 1.0f, kTol);
    EXPECT_FALSE(delayedScaled);
    EXPECT_TRUE(delayedReal);
    Time::SetTimeScale(0.0f);
    Seconds(1.0);
    EXPECT_NEAR(scaled, 0.5f, kTol);  // paused game time
    Time::SetTimeScale(1.0f);
    // Game time now adds up to 0.5 + 0 + 0.5 = 1 s, which finishes the scaled tween and the scaled
    // call together.
    Seconds(0.5);
    EXPECT_NEAR(scaled, 1.0f, kTol);
    EXPECT_TRUE(delayedScaled);
}

// One way of looping a 0 to 1 tween, with the values expected at two moments.
struct LoopCase {
    const char* name;
    int loops;
    LoopType type;
    float at1_5;  // value after 1.5 s of a 0 → 1 linear tween of 1 s
    float atEnd;  // value once done (or at 3.25 s for endless loops)
    int steps;    // OnStepComplete calls by then
    bool activeAtEnd;
};

// Restart and Yoyo both read 0.5 at 1.5 s, so only the later sample tells them apart. Incremental
// starts its second loop from 1, giving 1.5 and then 2. Endless yoyo at 3.25 s is a quarter into
// its fourth loop, which runs backwards: 1 − 0.25 = 0.75 after three finished loops.
TEST_F(TweenTest, LoopsRestartYoyoIncrementalAndEndless) {
    const LoopCase cases[] = {
        {"restart", 2, LoopType::Restart, 0.5f, 1.0f, 2, false},
        {"yoyo", 2, LoopType::Yoyo, 0.5f, 0.0f, 2, false},
        {"incremental", 2, LoopType::Incremental, 1.5f, 2.0f, 2, false},
        {"endless yoyo", -1, LoopType::Yoyo, 0.5f, 0.75f, 3, true},
        {"endless restart", -1, LoopType::Restart, 0.5f, 0.25f, 3, true},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        float value = -1;
        int steps = 0;
        TweenHandle t = Tweens::Float(0, 1, 1.0f, [&](float v) { value = v; })
                            .SetEase(Ease::Linear)
                            .SetLoops(c.loops, c.type)
                            .OnStepComplete([&] { ++steps; });
        Seconds(1.5);
        EXPECT_NEAR(value, c.at1_5, kTol);
        // Endless cases go on to 3.25 s; the two-loop cases go to 2.5 s, past their end at 2 s, to
        // show that the final value holds.
        Seconds(c.loops < 0 ? 1.75 : 1.0);
        EXPECT_NEAR(value, c.atEnd, kTol);
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(t.IsActive(), c.activeAtEnd);
        // An endless tween would otherwise keep writing to value and steps, which go out of scope
        // with this iteration. For finished cases the call does nothing.
        t.Kill();
    }
}

TEST_F(TweenTest, KillCompleteAndPause) {
    std::vector<std::string> log;
    // The callbacks outlive this call, so they copy the name pointer, while log belongs to the
    // test body and is taken by reference.
    auto make = [&](const char* name) {
        return Tweens::Float(0, 10, 1.0f, [](float) {})
            .OnComplete([&log, name] { log.push_back(std::string(name) + ".complete"); })
            .OnKill([&log, name] { log.push_back(std::string(name) + ".kill"); });
    };
    TweenHandle a = make("a"), b = make("b"), c = make("c");
    float value = 0;
    TweenHandle delayed = Tweens::Float(0, 10, 1.0f, [&](float v) { value = v; }).SetDelay(5.0f);
    Seconds(0.25);
    a.Kill();
    // Kill(true) completes first, so OnComplete comes before OnKill; the plain Kill above fires
    // OnKill alone.
    b.Kill(true);
    delayed.Complete();  // skips its delay
    EXPECT_EQ(log, (std::vector<std::string>{"a.kill", "b.complete", "b.kill"}));
    EXPECT_FLOAT_EQ(value, 10.0f);
    EXPECT_FALSE(a.IsActive() || b.IsActive() || delayed.IsActive());

    c.Pause();
    EXPECT_TRUE(c.IsActive());
    EXPECT_FALSE(c.IsPlaying());
    const float elapsed = c.Elapsed();
    Seconds(2.0);
    EXPECT_FLOAT_EQ(c.Elapsed(), elapsed);
    c.Play();
    // c had played 0.25 s before the pause, so only 0.75 s remains and one second is enough to
    // finish it.
    Seconds(1.0);
    EXPECT_FALSE(c.IsActive());

    // Calls on dead or null handles do nothing.
    a.Kill(true);
    // A setter on a dead handle still returns something that can be chained.
    a.SetEase(Ease::OutBack).Pause();
    TweenHandle{}.Complete();
    // If the second kill of a had done anything, its entry would be last instead.
    EXPECT_EQ(log.back(), "c.kill");

    // An endless tween completes at its end value.
    float spin = -1;
    TweenHandle endless = Tweens::Float(0, 360, 2.0f, [&](float v) { spin = v; })
                              .SetLoops(-1, LoopType::Yoyo)
                              .SetEase(Ease::Linear);
    Seconds(3.0);  // on the way back
    // At 3 s the tween has gone up for 2 s and back for 1 s, so spin is near 180. Completing must
    // jump to the end value 360 and not to 0, where the backward loop was heading.
    endless.Kill(true);
    EXPECT_FLOAT_EQ(spin, 360.0f);
}

// The frame update takes a shortcut for running tweens that only write a value; changing a
// running tween must take it off the shortcut from the next frame on.
TEST_F(TweenTest, ChangesToARunningTweenApplyFromTheNextFrame) {
    float snapped = 0, watched = 0, bound = 0;
    int updates = 0;
    TweenHandle snapping = Tweens::Float(0, 100, 1.0f, [&](float v) { snapped = v; }).SetEase(Ease::Linear);
    TweenHandle watching = Tweens::Float(0, 100, 1.0f, [&](float v) { watched = v; });
    TweenHandle binding = Tweens::Float(0, 100, 1.0f, [&](float v) { bound = v; });
    engine.RunFrames(3);  // running and settled into the usual frame
    // Fatal on failure: the checks below mean nothing if the tweens have not started moving.
    ASSERT_GT(bound, 0.0f);

    snapping.SetSnapping();
    watching.OnUpdate([&] { ++updates; });
    binding.SetTarget(box);
    Destroy(box);
    // Destroy has been called but no frame has run yet, so this is the last value the tween may
    // ever write.
    const float boundBefore = bound;
    engine.RunFrames(2);
    // Five frames of a linear 0 to 100 tween give 8.33, which snaps to 8; without snapping the
    // value would not be whole.
    EXPECT_EQ(snapped, std::round(snapped)) << "snapping from the next frame";
    EXPECT_NE(snapped, 0.0f);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(bound, boundBefore) << "the target is gone: the tween stops";
    EXPECT_FALSE(binding.IsActive());

    // Paused and played again on the same frame: it keeps going.
    watching.Pause();
    watching.Play();
    const float before = watched;
    engine.RunFrames(1);
    EXPECT_GT(watched, before);
}

TEST_F(TweenTest, KillAndCompleteByTarget) {
    GameObject* other = GameObject::Create("other");
    int completed = 0;
    Tweens::Move(tr, {1, 1, 1}, 1.0f).OnComplete([&] { ++completed; });
    Tweens::Scale(tr, 2.0f, 1.0f).OnComplete([&] { ++completed; });
    TweenHandle keep = Tweens::Move(other->GetTransform(), {5, 0, 0}, 1.0f);
    TweenHandle unbound = Tweens::Float(0, 1, 1.0f, [](float) {});
    EXPECT_TRUE(Tweens::IsTweening(tr));
    // The counts returned cover only tweens bound to the given target: the move and the scale
    // here, but neither the tween on other nor the one without a target.
    EXPECT_EQ(Tweens::Complete(tr), 2);
    EXPECT_EQ(completed, 2);
    ExpectVec3(tr.Position(), {1, 1, 1});
    ExpectVec3(tr.LocalScale(), {2, 2, 2});
    EXPECT_FALSE(Tweens::IsTweening(tr));
    EXPECT_TRUE(keep.IsActive());
    EXPECT_TRUE(unbound.IsActive());
    // The tween was made from the Transform, yet it is found through the GameObject that owns it.
    EXPECT_EQ(Tweens::Kill(other), 1);
    // Null must match nothing. If it were compared with the stored target, it would catch tweens
    // that have none, such as unbound.
    EXPECT_EQ(Tweens::Kill(nullptr), 0);
    EXPECT_TRUE(unbound.IsActive());
}

// --- Targets that die ----------------------------------------------------------------------------

struct Gauge : Component {
    // Reachable as a field as well as through accessors, so tests can tween it by member function
    // pointers or by lambdas and read the result directly.
    float fill = 0.0f;
    float Fill() const { return fill; }
    void SetFill(float v) { fill = v; }
    Color color = Colors::White;
    Color GetColor() const { return color; }
    void SetColor(Color c) { color = c; }
};

TEST_F(TweenTest, TweensStopByThemselvesWhenTheirTargetIsDestroyed) {
    Gauge* gauge = GameObject::Create("gauge")->AddComponent<Gauge>();
    std::vector<std::string> log;
    // Four ways of being tied to an object: a transform tween, a component tween through member
    // functions, a free setter tween bound with SetTarget, and a delayed call bound the same way.
    TweenHandle move =
        Tweens::Move(tr, {10, 0, 0}, 1.0f).OnComplete([&] { log.push_back("move.complete"); }).OnKill([&] {
            log.push_back("move.kill");
        });
    TweenHandle fill = Tweens::To(*gauge, &Gauge::Fill, &Gauge::SetFill, 1.0f, 1.0f).OnComplete([&] {
        log.push_back("fill.complete");
    });
    float raw = 0;
    TweenHandle bound =
        Tweens::To([&] { return raw; }, [&](float v) { raw = v; }, 1.0f, 1.0f).SetTarget(gauge);
    TweenHandle call = Tweens::DelayedCall(0.5f, [&] { log.push_back("call"); }).SetTarget(box);
    Seconds(0.25);
    // Copied now, because tr must not be read once the box is gone.
    const Vec3 reached = tr.Position();
    Destroy(box);
    Destroy(&gauge->GetGameObject());
    engine.Tick();
    EXPECT_FALSE(move.IsActive());
    EXPECT_FALSE(fill.IsActive());
    EXPECT_FALSE(bound.IsActive());
    EXPECT_FALSE(call.IsActive());
    // Losing the target fires OnKill but not OnComplete, and the pending delayed call is dropped,
    // not run early.
    EXPECT_EQ(log, std::vector<std::string>{"move.kill"});
    const float rawAtDeath = raw;
    Seconds(1.0);
    EXPECT_FLOAT_EQ(raw, rawAtDeath);
    EXPECT_GT(reached.x, 0.0f);

    // Asking for a tween on an object already being destroyed makes none.
    GameObject* doomed = GameObject::Create("doomed");
    // No frame runs between Destroy and the request, so the object can still be reached but is
    // already marked as dying. The request must warn and return a dead handle.
    Destroy(doomed);
    LogCapture logs;
    EXPECT_FALSE(Tweens::Move(doomed->GetTransform(), {1, 0, 0}, 1.0f).IsActive());
    EXPECT_EQ(logs.Count(LogType::Warning), 1u);
}

TEST_F(TweenTest, SetterTweensOfEveryValueKind) {
    Gauge* gauge = box->AddComponent<Gauge>();
    int coins = 0;
    Vec2 anchor{0, 0};
    Tweens::To([&] { return coins; }, [&](int v) { coins = v; }, 100, 1.0f).SetEase(Ease::Linear);
    Tweens::To([&] { return anchor; }, [&](Vec2 v) { anchor = v; }, Vec2(-300, 50), 1.0f)
        .SetEase(Ease::Linear)
        .SetSnapping();
    // Two forms of the same component tween: this one takes member function pointers, the next
    // takes callables that are handed the component.
    Tweens::To(*gauge, &Gauge::GetColor, &Gauge::SetColor, Colors::Black, 1.0f).SetEase(Ease::Linear);
    Tweens::To(
        *gauge, [](Gauge& g) { return g.fill; }, [](Gauge& g, float v) { g.fill = v; }, 4.0f, 1.0f)
        .SetEase(Ease::Linear);
    Seconds(0.25);
    EXPECT_EQ(coins, 25);
    EXPECT_EQ(anchor, Vec2(-75, 13));  // -75, 12.5 rounded
    EXPECT_NEAR(gauge->color.r, 0.75f, kTol);
    EXPECT_NEAR(gauge->fill, 1.0f, kTol);
    EXPECT_NEAR(gauge->color.a, 1.0f, kTol);

    // Alpha alone, while another tween owns red.
    gauge->color = Colors::White;
    // The earlier colour and fill tweens still have 0.75 s to run. Left alive, the colour tween
    // would overwrite the channels tested next.
    Tweens::KillAll();
    Tweens::ToAlpha(*gauge, &Gauge::GetColor, &Gauge::SetColor, 0.0f, 1.0f).SetEase(Ease::Linear);
    // Both tweens write to the same colour in the same frames. The alpha tween therefore has to
    // read the current colour each time and replace only its alpha; writing back a colour saved at
    // the start would undo the change to red.
    Tweens::To([&] { return gauge->color.r; }, [&](float r) { gauge->color.r = r; }, 0.0f, 1.0f)
        .SetEase(Ease::Linear);
    Seconds(0.5);
    EXPECT_NEAR(gauge->color.a, 0.5f, kTol);
    EXPECT_NEAR(gauge->color.r, 0.5f, kTol);
}

TEST_F(TweenTest, FromAndRelative) {
    tr.SetLocalPosition({0, 1, 0});
    Tweens::LocalMoveX(tr, -300.0f, 1.0f).SetRelative().SetEase(Ease::Linear);
    tr.SetLocalScale(Vec3(0.3f));
    // From replaces the current scale of 0.3 as the start, so half-way is (0.5 + 1) / 2 = 0.75;
    // starting at 0.3 would give 0.65.
    Tweens::Scale(tr, 1.0f, 1.0f).From(Vec3(0.5f)).SetEase(Ease::Linear);
    Seconds(0.5);
    ExpectVec3(tr.LocalPosition(), {-150, 1, 0});
    ExpectVec3(tr.LocalScale(), Vec3(0.75f));
}

TEST_F(TweenTest, RotationTakesTheShortWayOrTurnsBeyond360) {
    GameObject* spinner = GameObject::Create("spinner");
    Tweens::LocalRotate(tr, {0, -90, 0}, 1.0f).SetEase(Ease::Linear);
    // A turn of 360 degrees ends in the orientation it began with, so blending between
    // orientations would not move at all. FastBeyond360 runs through the angle itself, hence 180
    // half-way and 270 at three quarters.
    Tweens::LocalRotate(spinner->GetTransform(), {0, 0, 360}, 1.0f, RotateMode::FastBeyond360)
        .SetEase(Ease::Linear);
    Seconds(0.5);
    // Half-way to −90 is −45, which reads back as 315. The long way round would have passed
    // through 135.
    ExpectVec3(tr.LocalEulerAngles(), {0, 315, 0}, 1e-3f);
    ExpectVec3(spinner->GetTransform().LocalEulerAngles(), {0, 0, 180}, 1e-3f);
    Seconds(0.25);
    ExpectVec3(spinner->GetTransform().LocalEulerAngles(), {0, 0, 270}, 1e-3f);
}

// --- Jumps, punches, paths ------------------------------------------------------------------------

TEST_F(TweenTest, JumpArcsAboveTheLineAndLandsOnTheTarget) {
    tr.SetPosition({0, 0, 0});
    float highestAboveLine = 0;
    // Two arcs of height 2 in one second, while z runs evenly from 0 to 10 and the base line
    // climbs to y = 2.
    Tweens::Jump(tr, {0, 2, 10}, 2.0f, 2, 1.0f).SetEase(Ease::Linear).OnUpdate([&] {
        const Vec3 p = tr.Position();
        // The base line is y = 0.2 · z, so subtracting it leaves the height of the arc alone.
        highestAboveLine = std::max(highestAboveLine, p.y - 0.2f * p.z);
    });
    Seconds(0.25);  // top of the first arc: line at y = 0.5, plus the height
    ExpectVec3(tr.Position(), {0, 2.5f, 2.5f});
    Seconds(0.25);  // between the arcs: on the line
    ExpectVec3(tr.Position(), {0, 1, 5});
    Seconds(0.5);
    ExpectVec3(tr.Position(), {0, 2, 10}, 1e-6f);
    EXPECT_NEAR(highestAboveLine, 2.0f, 1e-4f);  // each arc rises exactly the jump height
}

TEST_F(TweenTest, PunchReachesThePunchAndSpringsBack) {
    struct PunchCase {
        float elasticity;
        float lowest;  // deepest swing behind the start, as a fraction of the punch
    };
    // The two extremes of elasticity: 1 may swing back as far as the full punch, 0 may not pass
    // the start at all.
    for (PunchCase c : {PunchCase{1.0f, -1.0f}, PunchCase{0.0f, 0.0f}}) {
        SCOPED_TRACE(c.elasticity);
        tr.SetLocalPosition({5, 0, 0});
        float maxX = 5, minX = 5;
        TweenHandle p =
            Tweens::PunchPosition(tr, {-1, 0, 0}, 0.5f, 10, c.elasticity).SetEase(Ease::Linear).OnUpdate([&] {
                maxX = std::max(maxX, tr.LocalPosition().x);
                // The punch points towards −x, so minX measures its reach and maxX the swing
                // behind the start.
                minX = std::min(minX, tr.LocalPosition().x);
            });
        Seconds(0.5);
        EXPECT_FALSE(p.IsActive());
        ExpectVec3(tr.LocalPosition(), {5, 0, 0}, 1e-6f);
        EXPECT_NEAR(minX, 4.0f, 1e-3f);                    // the full punch, towards -x
        // The punch is 1 unit long, so the fraction in lowest is also the distance: up to 1 beyond
        // the start for elasticity 1, and nothing for 0.
        EXPECT_LE(maxX - 5.0f, -c.lowest * 1.0f + 1e-4f);  // swings behind the start stay within elasticity
        if (c.elasticity == 0.0f)
            EXPECT_NEAR(maxX, 5.0f, 1e-6f);
        else
            EXPECT_GT(maxX, 5.5f);
    }
    // Scale punches work the same way around the start scale.
    Tweens::PunchScale(tr, Vec3(0.2f), 0.3f);
    Seconds(0.3);
    ExpectVec3(tr.LocalScale(), Vec3(1.0f), 1e-6f);
}

TEST_F(TweenTest, PathMovesAtEvenSpeedThroughWaypoints) {
    tr.SetPosition({0, 0, 0});
    // The path begins at the current position, so its legs are 3 units and 1 unit long. At even
    // speed, half the time covers 2 units and three quarters reaches the corner; giving each leg
    // equal time would reach the corner at half-way.
    const Vec3 points[] = {{3, 0, 0}, {3, 0, 1}};  // 4 units in all
    Tweens::Path(tr, points, 1.0f).SetEase(Ease::Linear);
    Seconds(0.5);
    ExpectVec3(tr.Position(), {2, 0, 0});
    Seconds(0.25);
    ExpectVec3(tr.Position(), {3, 0, 0});
    Seconds(0.25);
    ExpectVec3(tr.Position(), {3, 0, 1});
}

// --- Sequences -----------------------------------------------------------------------------------

TEST_F(TweenTest, SequenceAppendJoinInsertIntervalAndCallbacks) {
    GameObject* point = GameObject::Create("point");
    Transform& pt = point->GetTransform();
    std::vector<std::pair<std::string, int>> log;  // (event, frame)
    auto at = [&](const char* what) {
        // Returns a callback that looks up the frame number when it fires, not when it is built.
        return [&log, what] { log.push_back({what, static_cast<int>(Time::FrameCount())}); };
    };
    SequenceHandle seq = Tweens::NewSequence();
    seq.Append(Tweens::LocalMoveX(tr, 1.0f, 0.5f).SetEase(Ease::Linear))  // 0.0 .. 0.5
        .Join(Tweens::LocalMoveY(pt, 1.0f, 0.25f).SetEase(Ease::Linear))  // 0.0 .. 0.25
        .AppendInterval(0.25f)                                            // .. 0.75
        .AppendCallback(at("callback"))                                   // 0.75
        .Append(Tweens::LocalMoveX(tr, 3.0f, 0.5f)
                    .SetEase(Ease::Linear)
                    .SetDelay(0.25f)
                    .OnStart(at("second")))                                      // 1.0 .. 1.5
        .Insert(0.1f, Tweens::LocalMoveZ(pt, 2.0f, 0.1f).SetEase(Ease::Linear))  // 0.1 .. 0.2
        .Prepend(Tweens::ScaleX(tr, 2.0f, 0.5f).SetEase(Ease::Linear));          // shifts all by 0.5
    seq.OnStart(at("seq.start")).OnComplete(at("seq.complete"));
    // The appended part lasts 1.5 s, with the delay of the second move counted in, and the
    // prepended scale adds 0.5 s.
    EXPECT_FLOAT_EQ(seq.Duration(), 2.0f);
    const int f0 = static_cast<int>(Time::FrameCount());
    Seconds(0.5);  // the prepended scale is done; nothing else has moved
    ExpectVec3(tr.LocalScale(), {2, 1, 1});
    ExpectVec3(tr.LocalPosition(), {0, 0, 0});
    Seconds(0.15);
    // At 0.65 s the shifted timeline is 0.15 s in. The first move has done 0.15/0.5 = 0.3, the
    // joined one 0.15/0.25 = 0.6, and the inserted one is half-way through its 0.1 s, at z = 1.
    ExpectVec3(tr.LocalPosition(), {0.3f, 0, 0});
    ExpectVec3(pt.LocalPosition(), {0, 0.6f, 1.0f});
    Seconds(0.85);  // 1.5: the second move starts from where the first one ended
    ExpectVec3(tr.LocalPosition(), {1, 0, 0});
    Seconds(0.25);
    ExpectVec3(tr.LocalPosition(), {2, 0, 0});
    Seconds(0.25);
    EXPECT_FALSE(seq.IsActive());
    ExpectVec3(tr.LocalPosition(), {3, 0, 0});
    ExpectVec3(pt.LocalPosition(), {0, 1, 2});
    // Times in the comments above plus the 0.5 s shift, at 60 frames per second: the callback at
    // 1.25 s is frame 75. OnStart of the second move waits for its own delay, so it comes at 1.5
    // s, frame 90.
    const std::vector<std::pair<std::string, int>> expected = {
        {"seq.start", f0 + 1}, {"callback", f0 + 75}, {"second", f0 + 90}, {"seq.complete", f0 + 120}};
    EXPECT_EQ(log, expected);
}

TEST_F(TweenTest, SequenceLoopsRestartFromTheStartAndYoyoBack) {
    // The hold tutorial: press down, grow the ring, then both back together after a pause; forever.
    GameObject* ring = GameObject::Create("ring");
    Transform& rt = ring->GetTransform();
    int callbacks = 0;
    SequenceHandle hold = Tweens::NewSequence();
    hold.Append(Tweens::Scale(tr, 0.9f, 0.5f).SetEase(Ease::Linear))
        .Append(Tweens::Scale(rt, 1.5f, 0.5f).SetEase(Ease::Linear))
        .Append(Tweens::Scale(tr, 1.0f, 0.5f).SetEase(Ease::Linear).SetDelay(0.5f))
        .Join(Tweens::Scale(rt, 1.0f, 0.5f).SetEase(Ease::Linear).SetDelay(0.5f))
        .AppendCallback([&] { ++callbacks; })
        .SetLoops(-1);
    // One loop only: 0.5 + 0.5 + 0.5 of delay + 0.5. The sequence itself is endless.
    EXPECT_FLOAT_EQ(hold.Duration(false), 2.0f);
    Seconds(0.25);
    EXPECT_NEAR(tr.LocalScale().x, 0.95f, kTol);
    Seconds(1.0);  // 1.25: in the pause
    EXPECT_NEAR(tr.LocalScale().x, 0.9f, kTol);
    EXPECT_NEAR(rt.LocalScale().x, 1.5f, kTol);
    Seconds(0.5);  // 1.75: both on the way back
    EXPECT_NEAR(tr.LocalScale().x, 0.95f, kTol);
    EXPECT_NEAR(rt.LocalScale().x, 1.25f, kTol);
    Seconds(0.5);  // 2.25: second loop, from the original scales
    EXPECT_EQ(callbacks, 1);
    EXPECT_NEAR(tr.LocalScale().x, 0.95f, kTol);
    EXPECT_NEAR(rt.LocalScale().x, 1.0f, kTol);
    // This makes 8.25 s in all, so loops have ended at 2, 4, 6 and 8 s and the callback has run
    // once for each.
    Seconds(6.0);
    EXPECT_EQ(callbacks, 4);
    EXPECT_TRUE(hold.IsActive());
    hold.Kill();

    // Yoyo: the second loop plays the timeline backwards.
    tr.SetLocalPosition(Vec3(0));
    SequenceHandle yoyo = Tweens::NewSequence();
    yoyo.Append(Tweens::LocalMoveX(tr, 1.0f, 0.5f).SetEase(Ease::Linear))
        .Append(Tweens::LocalMoveX(tr, 2.0f, 0.5f).SetEase(Ease::Linear))
        .SetLoops(2, LoopType::Yoyo);
    // The timeline lasts 1 s, so 1.25 s plays it backwards at 0.75 s, where x is 1.5. Half a
    // second later it stands at 0.25 s, where x is 0.5.
    Seconds(1.25);
    EXPECT_NEAR(tr.LocalPosition().x, 1.5f, kTol);
    Seconds(0.5);
    EXPECT_NEAR(tr.LocalPosition().x, 0.5f, kTol);
    Seconds(0.25);
    EXPECT_NEAR(tr.LocalPosition().x, 0.0f, kTol);
    EXPECT_FALSE(yoyo.IsActive());
}

TEST_F(TweenTest, SequenceRulesAndNesting) {
    LogCapture logs;
    SequenceHandle outer = Tweens::NewSequence();
    SequenceHandle inner = Tweens::NewSequence();
    TweenHandle member = Tweens::LocalMoveX(tr, 4.0f, 1.0f).SetEase(Ease::Linear);
    inner.Append(member);
    outer.AppendInterval(0.5f).Append(inner);
    member.Kill();  // members are driven through their sequence
    inner.Append(inner);
    outer.SetEase(Ease::OutBack);
    // One warning for each refused call: killing a member, appending a sequence to itself, and
    // setting an ease on a sequence. None may change the timeline, which the positions below
    // confirm.
    EXPECT_EQ(logs.Count(LogType::Warning), 3u);
    EXPECT_TRUE(member.IsActive());
    Seconds(1.0);
    // After the 0.5 s interval the nested move has run for 0.5 s, half of its way to 4.
    EXPECT_NEAR(tr.LocalPosition().x, 2.0f, kTol);
    outer.Append(Tweens::Scale(tr, 2.0f, 1.0f));  // too late: it started
    EXPECT_EQ(logs.Count(LogType::Warning), 4u);
    // Completing the outer sequence also finishes the nested one and its member, and their handles
    // go dead with it.
    outer.Complete();
    EXPECT_NEAR(tr.LocalPosition().x, 4.0f, kTol);
    EXPECT_FALSE(member.IsActive());
    EXPECT_FALSE(inner.IsActive());
}

// --- Callbacks that change the tween world ----------------------------------------------------------------

TEST_F(TweenTest, CallbacksMayCreateKillAndCompleteTweens) {
    int chained = 0;
    std::vector<std::string> log;
    TweenHandle victim =
        Tweens::Float(0, 1, 5.0f, [](float) {}).OnKill([&] { log.push_back("victim.kill"); });
    // A chain: each completion starts the next jump.
    std::function<void()> next = [&] {
        // Completions one and two start jumps to z = 1 and z = 2, and the third stops the chain,
        // so the box ends at z = 2 after 0.3 s. The lambda refers to next by reference, so next
        // must outlive the chain.
        if (++chained < 3)
            Tweens::Jump(tr, {0, 0, static_cast<float>(chained)}, 1.0f, 1, 0.1f).OnComplete(next);
    };
    Tweens::Jump(tr, {0, 0, 0}, 1.0f, 1, 0.1f).OnComplete(next);
    // A tween that kills itself and another from OnUpdate, and one that completes itself.
    TweenHandle self;
    // Declared on its own line first so that the lambda can capture the handle by reference; it is
    // assigned by the time a frame runs the callback.
    self = Tweens::Float(0, 1, 1.0f, [](float) {}).OnUpdate([&] {
        // The lambda carries on after killing its own tween and still uses its captures, so the
        // kill must not destroy the callback while it is running.
        self.Kill();
        victim.Kill();
        Tweens::DelayedCall(0.0f, [&] { log.push_back("made.from.update"); });
    });
    TweenHandle completer;
    completer =
        Tweens::Float(0, 1, 1.0f, [](float) {}).OnUpdate([&] { completer.Complete(); }).OnComplete([&] {
            log.push_back("completer");
        });
    // A sequence killed by its own member's callback, mid-update.
    SequenceHandle seq = Tweens::NewSequence();
    // The member ends at 0.1 s, exactly where the next callback is due, so the sequence must
    // notice in mid-update that it was killed and skip the rest.
    seq.Append(Tweens::Float(0, 1, 0.1f, [](float) {}).OnComplete([&] { seq.Kill(); }))
        .AppendCallback([&] { log.push_back("never"); })
        .Append(Tweens::Float(0, 1, 0.1f, [](float) {}));
    // KillAll from inside a kill callback of another tween.
    TweenHandle bomb = Tweens::DelayedCall(0.5f, [] {}).OnKill([&] { log.push_back("bomb"); });
    Seconds(0.5);
    EXPECT_EQ(chained, 3);
    ExpectVec3(tr.Position(), {0, 0, 2}, 1e-6f);
    EXPECT_FALSE(self.IsActive());
    EXPECT_FALSE(seq.IsActive());
    EXPECT_FALSE(bomb.IsActive());
    // The call made inside OnUpdate does not run on the spot: completer, which was already alive,
    // gets its turn first. The bomb is last because its delay takes up the whole half second.
    EXPECT_EQ(log, (std::vector<std::string>{"victim.kill", "completer", "made.from.update", "bomb"}));

    TweenHandle a = Tweens::Float(0, 1, 1.0f, [](float) {});
    TweenHandle b = Tweens::Float(0, 1, 1.0f, [](float) {}).OnKill([&] {
        Tweens::KillAll();
        Tweens::Float(0, 1, 1.0f, [](float) {});
    });
    engine.Tick();
    EXPECT_EQ(Tweens::KillAll(), 2);  // a, b (whose OnKill kills all again and makes one more)
    EXPECT_FALSE(a.IsActive() || b.IsActive());
    // The tween made inside OnKill survives the KillAll that was still running when it was made.
    EXPECT_EQ(Tweens::ActiveCount(), 1);
}

// The handle is copied into the coroutine, but done is a pointer, so the flag must live until the
// routine ends.
Routine WaitTween(TweenHandle t, bool* done) {
    WaitInstruction died = Tweens::WaitForKill(t);
    co_yield died;
    *done = true;
}

TEST_F(TweenTest, RoutinesWaitForATween) {
    struct Host : Component {};
    Host* host = box->AddComponent<Host>();
    bool done = false;
    TweenHandle t = Tweens::Scale(tr, 2.0f, 0.5f);
    host->StartRoutine(WaitTween(t, &done));
    Seconds(0.4);
    EXPECT_FALSE(done);
    // Goes to 0.6 s, a few frames past the end of the tween, so the test does not depend on the
    // frame in which the routine resumes.
    Seconds(0.2);
    EXPECT_TRUE(done);
}

// --- Bad input and pools -------------------------------------------------------------------------

TEST_F(TweenTest, BadInputWarnsOnceAndHarmsNothing) {
    const float nan = std::nanf("");
    struct BadCase {
        const char* name;
        // A function and not a finished tween, so each case is made after the reset and while its
        // own LogCapture is listening.
        std::function<TweenHandle()> make;
        bool active;  // whether a (harmless) tween is still made
    };
    float sink = 0;
    const BadCase cases[] = {
        {"negative duration",
         [&] {
             return Tweens::Move(tr, {1, 0, 0}, -1.0f);
         },
         true},
        {"NaN duration", [&] { return Tweens::Scale(tr, 2.0f, nan); }, true},
        {"NaN end",
         [&] {
             return Tweens::Move(tr, {nan, 0, 0}, 0.5f);
         },
         true},
        {"NaN jump",
         [&] {
             return Tweens::Jump(tr, {0, 0, 1}, nan, 1, 0.5f);
         },
         true},
        {"zero jumps",
         [&] {
             return Tweens::Jump(tr, {0, 0, 1}, 1.0f, 0, 0.5f);
         },
         true},
        {"empty path", [&] { return Tweens::Path(tr, {}, 0.5f); }, true},
        {"bad elasticity", [&] { return Tweens::PunchScale(tr, Vec3(1), 0.5f, 10, 3.0f); }, true},
        {"negative delay",
         [&] {
             return Tweens::Move(tr, {0, 0, 0}, 0.5f).SetDelay(-2.0f);
         },
         true},
        {"bad loops",
         [&] {
             return Tweens::Move(tr, {0, 0, 0}, 0.5f).SetLoops(-5);
         },
         true},
        {"NaN ease parameter",
         [&] {
             return Tweens::Move(tr, {0, 0, 0}, 0.5f).SetEase(Ease::OutBack, nan);
         },
         true},
        {"NaN from", [&] { return Tweens::Float(nan, 1.0f, 0.5f, [&](float v) { sink = v; }); }, true},
        {"endless zero-length",
         [&] {
             // A loop of no length uses up no time, so playing such loops one by one would never
             // end. The tween must still be finished when the second is over.
             return Tweens::Move(tr, {0, 0, 0}, 0.0f).SetLoops(-1);
         },
         true},
        {"empty setter",
         [&] { return Tweens::To([] { return 1.0f; }, std::function<void(float)>(), 1.0f, 1.0f); }, false},
        {"bad sequence insert",
         [&] { return TweenHandle(Tweens::NewSequence().Insert(nan, Tweens::Move(tr, {}, 1.0f))); }, true},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left behind, so that a position, scale or running tween
        // cannot affect this one.
        Tweens::KillAll();
        tr.SetPosition(Vec3(0));
        tr.SetLocalScale(Vec3(1));
        LogCapture logs;
        TweenHandle t = c.make();
        // Counted before any frame has run, so the warning must come from the call that made the
        // tween.
        EXPECT_EQ(logs.Count(LogType::Warning), 1u);
        EXPECT_EQ(t.IsActive(), c.active);
        // No valid duration in the table is longer than 1 s, so even the cases that asked for
        // endless or invalid loops must be over by now.
        Seconds(1.0);
        EXPECT_FALSE(t.IsActive());
        const Vec3 p = tr.Position();
        // A NaN that reached the transform would stay there, because further sums with it are NaN
        // as well.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_TRUE(std::isfinite(sink));
    }
}

TEST_F(TweenTest, PoolHoldsItsCapacityWithoutGrowing) {
    Tweens::SetCapacity(600, 100);
    const int pool = Tweens::PoolSize();
    // Room for 600 tweens and 100 sequences together.
    EXPECT_GE(pool, 700);
    LogCapture logs;
    std::vector<float> values(600);
    for (int round = 0; round < 5; ++round) {
        // Each round starts 600 plain tweens and 50 sequences holding one tween each. Five rounds
        // fit only if finished tweens give their places back.
        for (int i = 0; i < 600; ++i)
            Tweens::Float(0, 1, 0.1f, [&values, i](float v) { values[i] = v; }).OnComplete([&values, i] {
                values[i] = 2;
            });
        for (int i = 0; i < 50; ++i) {
            SequenceHandle s = Tweens::NewSequence();
            s.Append(Tweens::Float(0, 1, 0.05f, [](float) {})).AppendCallback([] {});
        }
        Seconds(0.1);
        EXPECT_EQ(Tweens::ActiveCount(), 0);
    }
    // The last value written by the setter is 1, so reading 2 shows that OnComplete ran after it.
    EXPECT_EQ(values[599], 2.0f);
    EXPECT_EQ(Tweens::PoolSize(), pool);
    EXPECT_EQ(logs.Count(LogType::Warning), 0u);
    // Past the capacity the pool grows with one warning and keeps working.
    for (int i = 0; i < pool + 10; ++i) Tweens::DelayedCall(0.1f, [] {});
    EXPECT_GT(Tweens::PoolSize(), pool);
    // The pool is overrun by ten calls, yet it warns once and not for each call.
    EXPECT_EQ(logs.Count(LogType::Warning, "SetCapacity"), 1u);
    Seconds(0.2);
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST(InplaceFunction, SmallCapturesStayInline) {
    int hits = 0;
    std::function<void()> callback = [&hits] { ++hits; };
    TweenCallback a([&hits] { ++hits; });
    // A std::function plus one pointer is the size that must still fit inside the callback without
    // an allocation.
    TweenCallback b([cb = std::move(callback), p = &hits] {
        cb();
        ++*p;
    });
    struct Big {
        char bytes[200];
    };
    // Big{} zeroes the bytes, so this adds exactly 1. At 200 bytes the capture is too large to be
    // kept inline.
    TweenCallback c([big = Big{}, &hits] { hits += big.bytes[0] + 1; });
    EXPECT_TRUE(a.IsInline());
    EXPECT_TRUE(b.IsInline());
    EXPECT_FALSE(c.IsInline());
    TweenCallback moved = std::move(b);
    a();
    moved();
    c();
    // One from a, two from moved (the wrapped function and the increment) and one from c.
    EXPECT_EQ(hits, 4);
    // Moving from a callback leaves it empty, so a test for null tells that it no longer holds
    // anything.
    EXPECT_FALSE(static_cast<bool>(b));
    // Wrapping an empty std::function must give an empty callback. Otherwise it would look
    // callable and throw std::bad_function_call when invoked.
    EXPECT_FALSE(static_cast<bool>(TweenCallback(std::function<void()>())));
}

}  // namespace
