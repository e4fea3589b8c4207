/*
 * Drives the engine's frame loop by hand and checks what runs in it, and in which order: component
 * hooks, deferred destruction, events, routines and services. Tests step the loop with Tick,
 * RunFrames or RunFor, then compare a log or a counter with the expected sequence. A default frame
 * lasts 1/60 s. Logs that hooks write to are declared ahead of the Engine, because its teardown
 * still calls hooks.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Event.h"
#include "platform/core/RoutineScheduler.h"
#include "platform/core/Time.h"

using namespace Platform;

namespace {

// Appends "id.Hook" to a list shared by several recorders, which shows their order relative to one
// another. The list belongs to the test and has to outlive the component.
struct Recorder : Component {
    std::vector<std::string>* log;
    std::string id;
    Recorder(std::vector<std::string>* l, std::string i) : log(l), id(std::move(i)) {}
    void Awake() override { log->push_back(id + ".Awake"); }
    void OnEnable() override { log->push_back(id + ".OnEnable"); }
    void Start() override { log->push_back(id + ".Start"); }
    void Update() override { log->push_back(id + ".Update"); }
    void FixedUpdate() override { log->push_back(id + ".FixedUpdate"); }
    void LateUpdate() override { log->push_back(id + ".LateUpdate"); }
    void OnDisable() override { log->push_back(id + ".OnDisable"); }
    void OnDestroy() override { log->push_back(id + ".OnDestroy"); }
};

TEST(Engine, LifecycleOrderOfOneFrame) {
    std::vector<std::string> log;  // outlives the engine, whose teardown still logs
    Engine engine;
    GameObject* go = GameObject::Create("a");
    // Awake and OnEnable run inside AddComponent, before any frame; Start waits for the first
    // Tick.
    go->AddComponent<Recorder>(&log, "a");
    EXPECT_EQ(log, (std::vector<std::string>{"a.Awake", "a.OnEnable"}));
    log.clear();
    engine.Tick();  // 1/60 s < 0.02 s: no fixed step yet
    EXPECT_EQ(log, (std::vector<std::string>{"a.Start", "a.Update", "a.LateUpdate"}));
    log.clear();
    // Start does not run again. The 2/60 s gathered, about 0.033, cover one fixed step of 0.02 s
    // and leave 0.013 s, too little for a second; the step runs ahead of Update.
    engine.Tick();  // accumulator 2/60 > 0.02
    EXPECT_EQ(log, (std::vector<std::string>{"a.FixedUpdate", "a.Update", "a.LateUpdate"}));
}

TEST(Engine, DestroyIsDeferredAndRefsGoNull) {
    std::vector<std::string> log;  // outlives the engine, whose teardown still logs
    Engine engine;
    GameObject* parent = GameObject::Create("parent");
    GameObject* child = GameObject::Create("child", parent);
    parent->AddComponent<Recorder>(&log, "p");
    child->AddComponent<Recorder>(&log, "c");
    Ref<GameObject> pr(parent), cr(child);
    // Drops the Awake and OnEnable entries, leaving the log to the destruction alone.
    log.clear();
    // Only marks the object: the refs stay valid until the Tick below has ended the frame. The
    // child goes with its parent.
    Destroy(parent);
    EXPECT_TRUE(pr);
    EXPECT_TRUE(pr->IsDestroying());
    engine.Tick();
    EXPECT_FALSE(pr);
    EXPECT_FALSE(cr);
    // The child is taken down before its parent, with OnDisable ahead of OnDestroy. No Start or
    // Update appears, so marked components are skipped for the rest of the frame.
    EXPECT_EQ(log, (std::vector<std::string>{"c.OnDisable", "c.OnDestroy", "p.OnDisable", "p.OnDestroy"}));

    // Stale refs read as null, yet stay refs to the objects they named: two of them are not
    // one object, and a new object in a reused slot is not the old one.
    EXPECT_TRUE(pr == nullptr);
    EXPECT_FALSE(pr == cr);
    EXPECT_FALSE(pr == Ref<GameObject>());
    GameObject* reused = GameObject::Create("reused");
    EXPECT_FALSE(Ref<GameObject>(reused) == pr);
    EXPECT_TRUE(Ref<GameObject>(reused) == reused);
}

TEST(Event, AResetByAssignmentDropsTheHandlersAndNeverReusesAnId) {
    // An Event can be assigned to but not copied or moved into being, so handlers cannot travel to
    // another Event. Assigning is what makes it possible to reset a whole state struct in one
    // statement.
    static_assert(!std::is_copy_constructible_v<Event<int>> && !std::is_move_constructible_v<Event<int>>);
    struct FacadeState {
        Event<int> changed;
        int value = 0;
    };
    FacadeState state;
    std::vector<std::string> calls;
    const SubscriptionId before = state.changed.Subscribe([&](int) { calls.push_back("before"); });
    Subscription tied(state.changed, [&](int) { calls.push_back("tied"); });
    // Drops both handlers, the bare one and the one owned by the Subscription, which now holds an
    // id that names nothing.
    state = FacadeState{};
    state.changed.Raise(1);
    EXPECT_TRUE(calls.empty());

    const SubscriptionId after = state.changed.Subscribe([&](int) { calls.push_back("after"); });
    // Were ids counted from the start again, the old id could equal the new one, and unsubscribing
    // it would remove a handler it never belonged to.
    EXPECT_NE(after, before);
    EXPECT_FALSE(state.changed.Unsubscribe(before)) << "an id from before the reset names nothing now";
    tied.Reset();  // the same, through a Subscription made before the reset
    state.changed.Raise(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"after"}));
}

// Adds one to the counter, then waits a frame, and so on, so the counter tells how many times the
// routine has been resumed or started.
Routine CountFrames(int* counter, int frames) {
    for (int i = 0; i < frames; ++i) {
        ++*counter;
        co_yield nullptr;
    }
}

TEST(Routine, WaitsAndStopsWithHost) {
    Engine engine;
    GameObject* go = GameObject::Create("host");
    struct Host : Component {};
    auto* host = go->AddComponent<Host>();
    int counter = 0;
    RoutineHandle h = host->StartRoutine(CountFrames(&counter, 100));
    // Starting runs the body up to its first yield, so the count is 1 before any frame; three
    // frames then make it 4.
    EXPECT_EQ(counter, 1);
    engine.RunFrames(3);
    EXPECT_EQ(counter, 4);
    // Deactivating the object ends the routine rather than pausing it: its handle is no longer
    // running, and the count stays at 4 of 100.
    go->SetActive(false);
    EXPECT_FALSE(engine.Routines().IsRunning(h));
    engine.RunFrames(3);
    EXPECT_EQ(counter, 4);
}

// Notes the unscaled time in both variants, so the two waits are measured on one clock even while
// scaled time stands still.
Routine WaitSeconds(double* firedAt, bool realtime) {
    if (realtime)
        co_yield WaitForSecondsRealtime{1.0f};
    else
        co_yield WaitForSeconds{1.0f};
    *firedAt = Time::UnscaledTime();
}

TEST(Routine, ScaledAndRealWaits) {
    Engine engine;
    double scaledAt = -1, realAt = -1;
    engine.Routines().Start(WaitSeconds(&scaledAt, false), nullptr);
    engine.Routines().Start(WaitSeconds(&realAt, true), nullptr);
    // At scale 0 the scaled wait makes no progress during these two seconds, while the real one
    // ends after 1 s, give or take a frame. -1 means not fired yet.
    Time::SetTimeScale(0.0f);
    engine.RunFor(2.0);
    EXPECT_NEAR(realAt, 1.0, 1.0 / 60 + 1e-6);
    EXPECT_LT(scaledAt, 0);
    Time::SetTimeScale(1.0f);
    // The scaled wait still has its full second to go when 2 s have passed, so it ends near 3 s;
    // running 1.1 s leaves a few frames to spare.
    engine.RunFor(1.1);
    EXPECT_GT(scaledAt, 2.9);
}

Routine Inner(std::vector<int>* out) {
    out->push_back(1);
    co_yield nullptr;
    out->push_back(2);
}
// Yielding another routine suspends this one until the inner one has finished.
Routine Outer(std::vector<int>* out) {
    out->push_back(0);
    co_yield Inner(out);
    out->push_back(3);
}

TEST(Routine, NestedRoutineRunsToEndFirst) {
    Engine engine;
    std::vector<int> out;
    engine.Routines().Start(Outer(&out), nullptr);
    // The inner routine starts within the same call as the outer one, so 0 and 1 are there before
    // the first frame. The frames then bring 2 and, after the inner end, 3.
    EXPECT_EQ(out, (std::vector<int>{0, 1}));
    engine.RunFrames(3);
    EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(engine.Routines().RunningCount(), 0u);
}

// The key depends on the function and not on its arguments. Null pointers do no harm here because
// creating a routine does not run its body; that waits for the start.
TEST(Routine, KindKeyNamesTheFunction) {
    EXPECT_EQ(CountFrames(nullptr, 0).KindKey().find("CountFrames") != std::string::npos, true);
    EXPECT_EQ(CountFrames(nullptr, 0).KindKey(), CountFrames(nullptr, 5).KindKey());
    EXPECT_NE(CountFrames(nullptr, 0).KindKey(), Inner(nullptr).KindKey());
}

}  // namespace

namespace {
// The exception is caught per hook: the other component still updates in all three frames. The
// thrower stays in the loop as well, so its message is logged three times.
TEST(Engine, AThrowingHookIsLoggedAndTheFrameGoesOn) {
    Platform::Engine engine;
    struct Thrower : Platform::Component {
        void Update() override { throw std::runtime_error("bad update"); }
    };
    struct Counter : Platform::Component {
        int updates = 0;
        void Update() override { ++updates; }
    };
    Platform::GameObject::Create("t")->AddComponent<Thrower>();
    auto* counter = Platform::GameObject::Create("c")->AddComponent<Counter>();
    Platform::LogCapture log;
    engine.RunFrames(3);
    EXPECT_EQ(counter->updates, 3);
    EXPECT_EQ(log.Count(Platform::LogType::Exception, "bad update"), 3u);
}
}  // namespace

namespace {
// Comes into being on the first GetService call, which EarlyService makes in the middle of a
// frame.
struct LateService : Platform::EngineService {
    int frames = 0;
    void OnFrame(float) override { ++frames; }
};
struct EarlyService : Platform::EngineService {
    int Order() const override { return -10; }
    // Runs while the engine is going through its services, so adding one here would upset a loop
    // that relied on the list staying unchanged.
    void OnFrame(float) override {
        // The first frame hook of this service brings another service into being.
        Platform::Engine::Get().GetService<LateService>();
        ++frames;
    }
    int frames = 0;
};
TEST(Engine, AServiceCreatedDuringAPhaseIsSafe) {
    Platform::Engine engine;
    auto& early = engine.GetService<EarlyService>();
    engine.RunFrames(3);
    EXPECT_EQ(early.frames, 3);
    // At least 2 and not exactly 3: whether the new service still gets the frame it was created in
    // is left open, but the two frames after that must reach it.
    EXPECT_GE(engine.GetService<LateService>().frames, 2);
}
}  // namespace
