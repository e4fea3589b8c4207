// A brick wall of the game, 120 bricks laid by WallBehaviour::CreateBricks from the shipped
// prefabs, on a road of ground boxes: one physics step while it stands, and the first 60 steps
// after it is blown away (every brick thrown, turned dynamic and moved to "Ignore Player Hit"
// as the game does it), when they all fly, tumble and land at once.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "foundation/coroutine/CoroutineController.h"
#include "gameplay/flow/GameBoot.h"
#include "gameplay/obstacles/WallBehaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/RenderService.h"

using namespace Platform;
using Brawnfield::BrickBehaviour;
using Brawnfield::WallBehaviour;

namespace {

constexpr int kStepsAfterBlast = 60;

struct WallScene {
    Engine engine;
    PhysicsWorld* world = nullptr;
    WallBehaviour* wall = nullptr;
    struct Slot {
        BrickBehaviour* brick;
        Vec3 position;
        Quat rotation;
        int layer;
    };
    std::vector<Slot> slots;

    WallScene() {
        engine.InstallService(RenderService::Create({}));
        Brawnfield::RegisterGameComponents();
        world = &engine.GetService<PhysicsWorld>();
        for (int i = 0; i < 20; ++i) {  // the road under the wall, in 3-unit pieces as levels build it
            GameObject* ground = GameObject::Create("Ground");
            ground->SetLayer(Physics::DefineLayer("Ground"));
            ground->GetTransform().SetPosition({0.0f, -0.3f, 3.0f * static_cast<float>(i)});
            ground->AddComponent<BoxCollider>()->SetSize({6.7f, 0.6f, 3.3f});
        }
        // 7 wide and 8 high: 16 rows of 8 and 7 bricks.
        auto made = Resources::InstantiateFromText(
            R"({ "template": "Prefabs/Obstacles/Wall", "position": [-3, 0.24, 30],
                 "overrides": { "WallBehaviour": { "_wallWidth": 7, "_wallHeight": 8 } } })",
            "bench wall");
        if (!made) std::abort();
        engine.Tick();
        wall = (*made)->GetComponent<WallBehaviour>();
        wall->CreateBricks();
        engine.Tick();
        for (const auto& brick : wall->Bricks()) {
            const Transform& t = brick->GetTransform();
            slots.push_back({brick.Get(), t.Position(), t.Rotation(), brick->GetGameObject().Layer()});
        }
        if (slots.size() != 120) std::abort();
        for (int i = 0; i < 10; ++i) world->OnFixedStep(0.02f);
    }
    ~WallScene() { ZephyrCoroutine::CoroutineController::Reset(); }

    /// Puts every brick back in the wall, kinematic and standing.
    void Rebuild() {
        for (const Slot& s : slots) {
            Rigidbody* body = s.brick->Body();
            body->SetIsKinematic(true);
            body->SetVelocity(Vec3(0.0f));
            body->SetAngularVelocity(Vec3(0.0f));
            s.brick->GetGameObject().SetLayer(s.layer);
            s.brick->GetTransform().SetPosition(s.position);
            s.brick->GetTransform().SetRotation(s.rotation);
        }
        world->OnFixedStep(0.02f);
    }
    /// What a broken wall does: every brick thrown from the player at the wall's foot.
    void Blast() {
        const Vec3 player{0.5f, 0.0f, 29.5f};
        for (const Slot& s : slots) s.brick->ThrowMe(player, 5.0f, 30.0f);
    }
};

/// The wall standing: 120 kinematic bricks on the road.
void BM_Wall120_Standing(benchmark::State& state) {
    WallScene scene;
    for (auto _ : state) scene.world->OnFixedStep(0.02f);
    state.SetLabel("120 bricks, kinematic");
}
BENCHMARK(BM_Wall120_Standing)->Unit(benchmark::kMicrosecond);

/// The first 60 steps after the blast, timed one by one. Reported: the mean step, the first
/// one (it turns the 120 bodies dynamic) and the slowest step on average over the runs (a
/// single step's worst time says more about the machine's other work than about the step).
void BM_Wall120_First60StepsAfterTheBlast(benchmark::State& state) {
    WallScene scene;
    std::vector<double> perStep(kStepsAfterBlast, 0.0);
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.Rebuild();
        scene.Blast();
        state.ResumeTiming();
        for (int i = 0; i < kStepsAfterBlast; ++i) {
            const auto start = std::chrono::steady_clock::now();
            scene.world->OnFixedStep(0.02f);
            perStep[static_cast<size_t>(i)] +=
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        }
        ++runs;
    }
    double total = 0.0, worst = 0.0;
    for (double& t : perStep) {
        t /= std::max(1, runs);
        total += t;
        worst = std::max(worst, t);
    }
    state.counters["step_us"] = benchmark::Counter(total / kStepsAfterBlast);
    state.counters["first_step_us"] = benchmark::Counter(perStep.front());
    state.counters["worst_step_us"] = benchmark::Counter(worst);
    state.SetLabel("120 bricks flying, per 60 steps");
}
BENCHMARK(BM_Wall120_First60StepsAfterTheBlast)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
