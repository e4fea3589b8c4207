// The player character's per-frame costs: skinning the four parts on the CPU (what the
// renderer asks each drawn frame) with and without morphs, and a whole headless frame of a
// running player (pose, foot IK, ragdoll bodies following the bones).

#include <benchmark/benchmark.h>

#include "gameplay/Gameplay.h"
#include "gameplay/character/CharacterModel.h"
#include "platform/animation/Animator.h"
#include "platform/core/Engine.h"
#include "platform/core/Template.h"
#include "platform/render/Mesh.h"

using namespace Brawnfield;

namespace {

// Registers the gameplay components before the prefab is instantiated. A failed load becomes a
// null pointer, which both benchmarks turn into a skipped run. They build their Engine before
// calling this.
Platform::GameObject* LoadPlayer() {
    RegisterGameplayComponents();
    auto player = Platform::Resources::Instantiate("Prefabs/Player");
    return player ? *player : nullptr;
}

// Times one MeshForDrawing call on each of the four parts per iteration. Argument 1 adds blend
// shape weights, argument 0 leaves them as loaded.
void BM_Character_SkinAllParts(benchmark::State& state) {
    Platform::Engine engine;
    Platform::GameObject* player = LoadPlayer();
    if (!player) {
        state.SkipWithError("the player prefab did not load");
        return;
    }
    auto* model = player->GetComponentInChildren<CharacterModel>();
    player->GetComponentInChildren<Platform::Animator>()->SetBool("IsRunning", true);
    // Ten untimed frames let the running animation get under way before measuring.
    engine.RunFrames(10);
    if (state.range(0)) {
        for (int i : {13, 14, 15, 16}) model->Skin(CharacterPart::Body)->SetBlendShapeWeight(i, 60.0f);
        model->Skin(CharacterPart::Clothes)->SetBlendShapeWeight(4, 60.0f);
    }
    size_t vertices = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the vertices of one pass and not a sum over
        // all iterations.
        vertices = 0;
        for (CharacterPart part :
             {CharacterPart::Body, CharacterPart::Clothes, CharacterPart::Hair, CharacterPart::Shoes}) {
            const Platform::Mesh* mesh = model->Skin(part)->MeshForDrawing();
            vertices += mesh->VertexCount();
            benchmark::DoNotOptimize(mesh);
        }
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}
BENCHMARK(BM_Character_SkinAllParts)->Arg(0)->Arg(1)->ArgName("morphed")->Unit(benchmark::kMicrosecond);

// Each iteration is the next engine frame of the same run, so the time is an average over a moving
// player, unlike the skinning benchmark, which runs no frames inside its loop.
void BM_Character_HeadlessFrame(benchmark::State& state) {
    Platform::Engine engine;
    Platform::GameObject* player = LoadPlayer();
    if (!player) {
        state.SkipWithError("the player prefab did not load");
        return;
    }
    player->GetComponentInChildren<Platform::Animator>()->SetBool("IsRunning", true);
    engine.RunFrames(10);
    for (auto _ : state) engine.Tick();
}
BENCHMARK(BM_Character_HeadlessFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
