/*
 * Runs a number animator in an engine with virtual frames and checks what it writes to its text
 * element, when its callbacks run and which number it ends on. Each test builds an animator on the
 * fixture's text sink, starts an update and moves time on with RunFor. The sink keeps the texts in
 * order, so a test can look at single frames as well as the final state. Later tests replace,
 * dispose, chain or destroy a running update to pin down who completes what.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "numbers/ScientificNumberAnimator.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/RoutineScheduler.h"

using namespace ZephyrNumbers;

namespace {

/// A text element: a component that keeps every text written into it.
struct TextSink : Platform::Component {
    // Index 0 holds the text that the animator's constructor writes, so the frames of an update
    // start at index 1.
    std::vector<std::string> texts;
    void SetText(const std::string& text) { texts.push_back(text); }
};

// Members are initialised in declaration order, so engine must stay above text: the game object is
// created once the engine exists.
struct AnimatorTest : ::testing::Test {
    Platform::Engine engine{[] {
        Platform::EngineOptions o;
        // A frame lasts 0.02 s, so an update of one second spans 50 frames.
        o.virtualFrameSeconds = 1.0 / 50.0;
        return o;
    }()};
    TextSink* text = Platform::GameObject::Create("Score")->AddComponent<TextSink>();
};

TEST_F(AnimatorTest, CountsUpFrameByFrameAndEndsOnTheTarget) {
    ScientificNumberAnimator animator(*text, ScientificFloat(0));
    ASSERT_EQ(text->texts, std::vector<std::string>{"0"});
    int completed = 0, callbacks = 0;
    animator.UpdateComplete().Subscribe([&] { ++completed; });
    animator.UpdateValue(ScientificFloat(100), 1.0f, [&] { ++callbacks; });
    EXPECT_TRUE(animator.IsUpdating());

    engine.RunFor(0.5);
    EXPECT_EQ(completed, 0);
    engine.RunFor(1.0);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(callbacks, 1);
    EXPECT_FALSE(animator.IsUpdating());
    EXPECT_EQ(animator.GetValue().Prefix(), 1.0f);
    EXPECT_EQ(animator.GetValue().Power(), 2);

    ASSERT_GE(text->texts.size(), 51u);  // the first text, then one per frame and the last
    // The first frame is 0.02 of the way from 0 to 100.
    EXPECT_EQ(text->texts[1], "2");
    // Equal neighbours are allowed. Reading the texts with stoi works because values up to 100
    // carry no suffix.
    for (size_t i = 1; i < text->texts.size(); ++i)
        EXPECT_LE(std::stoi(text->texts[i - 1]), std::stoi(text->texts[i]));
    EXPECT_EQ(text->texts.back(), "100");
}

// Replacing an update does not complete it: its callback waits and runs with the second one's, in
// the order they were passed.
TEST_F(AnimatorTest, SecondUpdateStopsTheFirstAndCompletesBoth) {
    ScientificNumberAnimator animator(*text, ScientificFloat(0));
    std::vector<std::string> order;
    animator.UpdateValue(ScientificFloat(1000), 1.0f, [&] { order.push_back("first"); });
    engine.RunFor(0.3);
    animator.UpdateValue(ScientificFloat(50), 0.5f, [&] { order.push_back("second"); });
    engine.RunFor(0.3);
    EXPECT_TRUE(order.empty());
    engine.RunFor(1.0);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(text->texts.back(), "50");  // the stopped update never came back
    // The first target, 1000, would be shown as "1k", so that text would mean the stopped update
    // had reached its end.
    for (const std::string& t : text->texts) EXPECT_NE(t, "1k");

    engine.RunFor(1.0);  // each callback once
    // Dispose runs callbacks that are still pending; the count staying at 2 shows that none were
    // left.
    animator.Dispose();
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(AnimatorTest, NoTimeSetsTheTargetInPlaceAtOnce) {
    ScientificFloat shown(5);
    int changes = 0;
    shown.PropertyChanged().Subscribe([&] { ++changes; });
    ScientificNumberAnimator animator(*text, shown);
    EXPECT_TRUE(animator.GetValue().SameObject(shown));
    bool done = false;
    animator.UpdateValue(ScientificFloat(2.5f, 4), 0.0f, [&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(animator.IsUpdating());
    EXPECT_EQ(shown.Prefix(), 2.5f);  // the constructor's number itself was changed
    EXPECT_EQ(shown.Power(), 4);
    // One event for the mantissa (5 to 2.5) and one for the exponent (0 to 4).
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(text->texts.back(), "25k");
}

// Dispose completes early but leaves the routine running, so UpdateComplete fires again at the
// real end, while the callback has already been used up.
TEST_F(AnimatorTest, DisposeRunsPendingCallbacksOnceAndTheUpdateGoesOn) {
    ScientificNumberAnimator animator(*text, ScientificFloat(0));
    int callbacks = 0, completed = 0;
    animator.UpdateComplete().Subscribe([&] { ++completed; });
    animator.UpdateValue(ScientificFloat(10), 0.5f, [&] { ++callbacks; });
    engine.RunFor(0.1);
    animator.Dispose();
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(animator.IsUpdating());
    engine.RunFor(1.0);
    EXPECT_EQ(text->texts.back(), "10");
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(completed, 2);
}

// The second update starts while the first is still completing, so the end of the first must not
// clear the state of the new one.
TEST_F(AnimatorTest, UpdateChainedFromACallbackRunsToItsEnd) {
    ScientificNumberAnimator animator(*text, ScientificFloat(0));
    bool secondDone = false;
    animator.UpdateValue(ScientificFloat(10), 0.2f, [&] {
        animator.UpdateValue(ScientificFloat(20), 0.2f, [&] { secondDone = true; });
    });
    engine.RunFor(0.3);
    EXPECT_TRUE(animator.IsUpdating());  // the chained update kept its routine
    engine.RunFor(0.5);
    EXPECT_TRUE(secondDone);
    EXPECT_EQ(text->texts.back(), "20");
}

TEST_F(AnimatorTest, FormatterAndTextSetter) {
    std::vector<std::string> seen;
    ScientificNumberAnimator animator(
        *text, [&](std::string_view s) { seen.emplace_back(s); }, ScientificFloat(1.5f, 6));
    EXPECT_EQ(seen, std::vector<std::string>{"1.5m"});
    // Setting a format rewrites the text at once, without an update.
    animator.SetFormat([](const ScientificFloat& v) { return v.ToString(); });
    EXPECT_EQ(seen.back(), "1.5E+6");
    animator.SetFormat({});  // empty: back to the default
    EXPECT_EQ(seen.back(), "1.5m");
    EXPECT_EQ(animator.Behaviour(), text);
}

TEST_F(AnimatorTest, DestroyingAnimatorOrHostMidUpdateStopsIt) {
    auto animator = std::make_unique<ScientificNumberAnimator>(*text, ScientificFloat(0));
    animator->UpdateValue(ScientificFloat(100), 1.0f);
    engine.RunFor(0.2);
    animator.reset();
    const size_t written = text->texts.size();
    engine.RunFor(1.0);
    EXPECT_EQ(text->texts.size(), written);
    EXPECT_EQ(engine.Routines().RunningCount(), 0u);

    // A callback may destroy the animator that calls it.
    animator = std::make_unique<ScientificNumberAnimator>(*text, ScientificFloat(0));
    // The lambda resets the very pointer that owns the animator, so nothing after the callback may
    // rely on the animator's members.
    animator->UpdateValue(ScientificFloat(5), 0.1f, [&] { animator.reset(); });
    engine.RunFor(0.5);
    EXPECT_EQ(animator, nullptr);

    ScientificNumberAnimator survivor(*text, ScientificFloat(0));
    survivor.UpdateValue(ScientificFloat(100), 1.0f);
    // From here on the checks go through survivor only, since text belongs to the destroyed
    // object.
    Platform::Destroy(&text->GetGameObject());
    engine.RunFor(0.5);
    EXPECT_FALSE(survivor.IsUpdating());
    EXPECT_EQ(survivor.Behaviour(), nullptr);
    Platform::LogCapture log;
    survivor.UpdateValue(ScientificFloat(7), 1.0f);  // the host is gone: a warning, no update
    EXPECT_FALSE(survivor.IsUpdating());
    EXPECT_EQ(log.Count(Platform::LogType::Warning, "text element is gone"), 1u);
}

}  // namespace
