/*
 * Runs coroutines that wait on predicates owning a shared_ptr and checks that its use count falls
 * back to 1, so each captured copy is released exactly once.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/core/Engine.h"
#include "platform/core/RoutineScheduler.h"

using namespace Platform;

namespace {
// Waits that own state are yielded from named locals (temporaries do not compile).
Routine CapturesByValue(std::shared_ptr<int> t) {
    WaitUntil positive{[t] { return *t > 0; }};
    co_yield positive;
}
Routine PreparedInstruction(std::shared_ptr<int> t) {
    WaitInstruction wait = WaitWhile{[t] { return *t < 0; }};
    co_yield wait;
}

TEST(RoutineWaits, OwningCapturesAreReleasedOnce) {
    Engine e;
    // With the value 1 both conditions are met at once, so two frames let each routine finish.
    auto t = std::make_shared<int>(1);
    e.Routines().Start(CapturesByValue(t), nullptr);
    e.RunFrames(2);
    EXPECT_EQ(t.use_count(), 1);
    e.Routines().Start(PreparedInstruction(t), nullptr);
    e.RunFrames(2);
    EXPECT_EQ(t.use_count(), 1);
}
}  // namespace
