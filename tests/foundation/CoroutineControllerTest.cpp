/*
 * Starts, stops and delays routines through a static registry and steps an engine by hand to see
 * when their code and callbacks run. A start claims a key, the engine's frames resume the routine,
 * and its end is reported with true for stopped and false for run out or thrown. Test routines
 * count their steps through pointers to locals, so progress is visible from outside. The registry
 * and the log's debug switch are shared by the tests, so both are put back after use.
 */
#include <gtest/gtest.h>

#include "foundation/coroutine/CoroutineController.h"
#include "foundation/log/ZepLog.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"

using namespace ZephyrCoroutine;
using Platform::Engine;
using Platform::LogCapture;
using Platform::LogType;
using Platform::WaitForSeconds;

namespace {

// The engine member is built before the constructor body and destroyed after the destructor body,
// so both resets run while an engine exists.
class CoroutineControllerTest : public ::testing::Test {
protected:
    CoroutineControllerTest() { CoroutineController::Reset(); }
    ~CoroutineControllerTest() override { CoroutineController::Reset(); }
    Engine engine;
};

// Two routines with opposite lives: Tick never ends by itself, while Short ends after its second
// step. Their counters must outlive the frames in which the routines run.
struct Owner {
    static Routine Tick(int* steps, float wait) {
        for (;;) {
            // Counting comes before the wait, so a routine that has been resumed once already
            // shows 1.
            ++*steps;
            co_yield WaitForSeconds{wait};
        }
    }
    static Routine Short(int* steps) {
        ++*steps;
        co_yield nullptr;
        ++*steps;
    }
};

// The key comes from the routine function and not from its arguments, so two Tick routines with
// different counters still compete for one key.
TEST_F(CoroutineControllerTest, SameRoutineFunctionCollidesUnlessOverridden) {
    int a = 0, b = 0;
    CoroutineController::StartCoroutine(Owner::Tick(&a, 1.0f));
    LogCapture log;
    ZephyrLog::ZepLog::SetIsDebugModeOn(true);
    bool refusedCallback = false;
    // The third argument decides a collision: false refuses the newcomer, true replaces the
    // holder. A refused start drops its callback without ever calling it, which is checked at the
    // end.
    CoroutineController::StartCoroutine(Owner::Tick(&b, 1.0f), false, [&](bool) { refusedCallback = true; });
    EXPECT_EQ(log.Count(LogType::Error, "Coroutine ALREADY exists! Key: "), 1u);
    // Half a second is shorter than the 1 second wait, so the first routine has taken just its
    // first step.
    engine.RunFor(0.5);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    CoroutineController::StartCoroutine(Owner::Tick(&b, 1.0f), true);
    // The replacement steps at about 0, 1 and 2 seconds, so three seconds give at least 3 steps.
    engine.RunFor(3.0);
    EXPECT_EQ(a, 1) << "the overridden routine never runs again";
    EXPECT_GE(b, 3);
    EXPECT_FALSE(refusedCallback);
    ZephyrLog::ZepLog::SetIsDebugModeOn(false);
}

TEST_F(CoroutineControllerTest, CallbacksTellRunOutFromStoppedAndStoppedCodeNeverRuns) {
    int ranOut = 0, stopped = 0;
    std::vector<bool> results;
    CoroutineController::StartCoroutine(Owner::Short(&ranOut), "short", false,
                                        [&](bool s) { results.push_back(s); });
    CoroutineController::StartCoroutine(Owner::Tick(&stopped, 10.0f), "long", false,
                                        [&](bool s) { results.push_back(s); });
    EXPECT_EQ(ranOut, 0) << "first step runs on the next frame";
    engine.RunFrames(2);
    EXPECT_EQ(stopped, 1);
    // Stopping frees the key at once, but the callback comes when the pending wait is over.
    CoroutineController::StopCoroutine("long");
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("long"));
    engine.RunFrames(5);
    EXPECT_EQ(results, (std::vector<bool>{false})) << "the stopped one reports after its 10 s wait";
    // Ten more seconds outlast what is left of the wait. The callback then reports true, while the
    // step count stays at 1.
    engine.RunFor(10.0);
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(ranOut, 2);
    EXPECT_TRUE(CoroutineController::Coroutines().empty());
}

TEST_F(CoroutineControllerTest, StopByANewRoutineOfTheSameKindAndEventsAndWorkerKeys) {
    int steps = 0;
    std::vector<std::string> events;
    CoroutineController::CoroutineStarted().Subscribe(
        [&](const std::shared_ptr<ZepCoroutine>& r) { events.push_back("start " + r->Key); });
    CoroutineController::CoroutineFinished().Subscribe([&](const std::shared_ptr<ZepCoroutine>& r, bool s) {
        events.push_back((s ? "stop " : "end ") + r->Key);
    });
    CoroutineController::StartCoroutine(Owner::Tick(&steps, 1.0f));
    // This routine is built just to derive the key and is never started, so it adds nothing to the
    // step count.
    const std::string key = CoroutineController::GenerateKey(Owner::Tick(&steps, 1.0f));
    EXPECT_EQ(CoroutineWorker::Instance()->ActiveCoroutines, (std::vector<std::string>{key}));
    // The wait of 2 seconds differs from the running 1 second, yet the key matches because
    // arguments play no part in it.
    EXPECT_TRUE(CoroutineController::IsCoroutineRunning(Owner::Tick(&steps, 2.0f)));
    CoroutineController::StopCoroutine(Owner::Tick(&steps, 2.0f));
    EXPECT_TRUE(CoroutineWorker::Instance()->ActiveCoroutines.empty());
    // No frame has run since the start, so both events are raised inside the calls themselves,
    // unlike the finish callback, which waits.
    EXPECT_EQ(events, (std::vector<std::string>{"start " + key, "stop " + key}));
    LogCapture log;
    CoroutineController::StopCoroutine("unknown");
    EXPECT_EQ(log.Count(LogType::Error), 0u) << "the service logs errors only in debug mode";
    ZephyrLog::ZepLog::SetIsDebugModeOn(true);
    CoroutineController::StopCoroutine("unknown");
    EXPECT_EQ(log.Count(LogType::Error, "Coroutine does NOT exist! Key: unknown"), 1u);
    ZephyrLog::ZepLog::SetIsDebugModeOn(false);
}

TEST_F(CoroutineControllerTest, DelayedActionsFollowRealOrScaledTime) {
    double realAt = -1, scaledAt = -1;
    // With a time scale of 0 scaled time stands still while real time goes on, which separates the
    // two kinds of delay.
    Platform::Time::SetTimeScale(0.0f);
    CoroutineController::DoAfterGivenTime(1.0f, [&] { realAt = Platform::Time::UnscaledTime(); });
    CoroutineController::DoAfterGivenTime(
        1.0f, [&] { scaledAt = Platform::Time::UnscaledTime(); }, std::nullopt, false, false);
    CoroutineController::StopCoroutine("anything");  // untracked delays are outside the registry
    engine.RunFor(3.0);
    EXPECT_NEAR(realAt, 1.0, 0.02);
    // Still the starting value of -1: three real seconds passed, but none of them counted for the
    // scaled delay.
    EXPECT_LT(scaledAt, 0.0);
    Platform::Time::SetTimeScale(1.0f);
    engine.RunFor(1.1);
    // The scaled delay begins to count after 3 real seconds and needs 1 more, so it fires at about
    // 4.
    EXPECT_GT(scaledAt, 3.9);
}

TEST_F(CoroutineControllerTest, KeyedDelaysRefuseATakenKeyAndConditionsRunOnce) {
    int fired = 0, conditionRuns = 0;
    bool flag = false;
    // The three actions add 1, 10 and 100, so the total tells which of them ran. A total of 1
    // means the later two were refused; 11 would mean the second ran too.
    CoroutineController::DoAfterGivenTime(
        1.0f, [&] { ++fired; }, "delay");
    CoroutineController::DoAfterGivenTime(
        1.0f, [&] { fired += 10; }, "delay");
    CoroutineController::DoAfterFixedStep([&] { fired += 100; }, "delay");
    CoroutineController::DoAfterCondition([&] { return flag; }, [&] { ++conditionRuns; });
    engine.RunFor(2.0);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(conditionRuns, 0);
    flag = true;
    // The condition holds on all three frames, but the action runs on the first that sees it and
    // not again.
    engine.RunFrames(3);
    EXPECT_EQ(conditionRuns, 1);
}

TEST_F(CoroutineControllerTest, AThrowingRoutineFreesItsKey) {
    struct Thrower {
        static Routine Run() {
            co_yield nullptr;
            throw std::runtime_error("boom");
        }
    };
    LogCapture log;
    // Starts as true, so reading false later proves the callback was called.
    bool stopped = true;
    CoroutineController::StartCoroutine(Thrower::Run(), "t", false, [&](bool s) { stopped = s; });
    // The first frame reaches the yield and the second throws. The exception ends up in the log
    // and does not leave the engine's frame loop.
    engine.RunFrames(3);
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(CoroutineController::IsCoroutineRunning("t"));
    EXPECT_EQ(log.Count(LogType::Exception, "boom"), 1u);
}

}  // namespace
