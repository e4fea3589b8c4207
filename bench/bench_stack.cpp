// The stack's per-frame cost: a running, weaving player with 60 money items trailing it on a
// curved path. One headless frame with 0 and with 60 items (the difference is what the stack
// adds to a frame, physics of the items' triggers included), and the stack's own hooks alone
// (every item placed on the path and eased sideways, its follower refreshed, as in a frame
// with one physics step).

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "gameplay/Gameplay.h"
#include "gameplay/level/LevelBehaviour.h"
#include "gameplay/pickups/StackController.h"
#include "gameplay/pickups/StackItemBehaviour.h"
#include "gameplay/player/PlayerBehaviour.h"
#include "platform/core/Console.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/spline/Spline.h"

using namespace Brawnfield;

namespace {

// A long winding path: the stack bends through a curve every 25 m.
std::string LevelJson() {
    std::string points;
    for (int i = 0; i <= 40; ++i)
        points += (i ? "," : "") + std::string("[") + std::to_string(i % 2 ? 3.0 : -3.0) + ", 0, " +
                  std::to_string(25 * i) + "]";
    return R"({ "name": "Bench Level", "components": [ { "type": "BrawnfieldLevelBehaviour", "Player": "Player" } ],
        "children": [ { "name": "Path", "components": [ { "type": "Spline", "_points": [)" +
           points + R"(] } ] },
          { "template": "Prefabs/Player", "name": "Player", "overrides": { "SplineFollower": { "_spline": "Path" } } } ] })";
}

struct StackScene {
    Platform::Engine engine;
    PlayerBehaviour* player = nullptr;
    std::vector<StackItemBehaviour*> items;
    Platform::LogSink previousSink;
    int frame = 0;

    explicit StackScene(int count) {
        previousSink = Platform::Console::SetSink([](Platform::LogType, std::string_view) {});
        RegisterGameplayComponents();
        Platform::ComponentRegistry::Register<BrawnfieldLevelBehaviour>("BrawnfieldLevelBehaviour");
        auto level = Platform::Resources::InstantiateFromText(LevelJson(), "bench level");
        if (!level) return;
        player = (*level)->GetComponent<BrawnfieldLevelBehaviour>()->Player.Get();
        engine.Tick();
        for (int i = 0; i < count; ++i) {
            auto made = Platform::Resources::Instantiate("Prefabs/Pickups/Money", *level);
            if (!made) return;
            auto* item = (*made)->GetComponent<StackItemBehaviour>();
            player->AddToStack(item);
            items.push_back(item);
        }
        player->OnPointerDown({0.0f, 0.0f});
        engine.RunFrames(30);
    }
    ~StackScene() {
        Platform::Console::SetSink(previousSink);
        LevelBehaviour::ResetEvents();
    }
    /// Weaves from side to side, and starts over near the path's end.
    void Steer() {
        Platform::SplineFollower* follower = player->SplineController();
        if (follower->Position() > follower->Length() - 80.0f) follower->SetPosition(10.0f);
        const float wanted = 1.8f * std::sin(static_cast<float>(++frame) * 0.05f);
        player->OnDragging(
            {0.0f, 0.0f},
            {(wanted - player->InputDelta().x) / (0.02f * player->HorizontalMovementSpeed()), 0.0f});
    }
};

void BM_Stack_HeadlessFrame(benchmark::State& state) {
    StackScene scene(static_cast<int>(state.range(0)));
    if (!scene.player || scene.items.size() != static_cast<size_t>(state.range(0))) {
        state.SkipWithError("the bench level or the money prefab did not load");
        return;
    }
    for (auto _ : state) {
        scene.Steer();
        scene.engine.Tick();
    }
    state.counters["stacked"] = static_cast<double>(scene.player->StackController->Count());
}
BENCHMARK(BM_Stack_HeadlessFrame)->Arg(0)->Arg(60)->ArgName("items")->Unit(benchmark::kMicrosecond);

void BM_Stack_OwnHooks(benchmark::State& state) {
    StackScene scene(60);
    if (!scene.player || scene.items.size() != 60) {
        state.SkipWithError("the bench level or the money prefab did not load");
        return;
    }
    Platform::SplineFollower* follower = scene.player->SplineController();
    for (auto _ : state) {
        // The player moves on as its own hooks would move it; then what the stack does in a frame.
        scene.Steer();
        follower->SetPosition(follower->Position() + 0.1f);
        follower->SetOffsetRadius(scene.player->InputDelta().x);
        for (StackItemBehaviour* item : scene.items) {
            item->FixedUpdate();
            item->SplineController()->Update();
        }
        benchmark::ClobberMemory();
    }
    state.counters["items"] = 60;
}
BENCHMARK(BM_Stack_OwnHooks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
