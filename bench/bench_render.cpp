// CPU cost of submitting a frame of a 2,000-object scene with a 300-element UI. Offscreen
// llvmpipe is not a GPU, so what counts is CPU time: building the frame (culling, sorting,
// batching, UI geometry) and the whole render call with its GL commands.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/UiBenchScene.h"
#include "platform/render/Camera.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/RenderService.h"
#include "platform/render/Renderers.h"

namespace {

using namespace Platform;

struct Scene {
    Engine engine;
    RenderService* render = nullptr;
    std::vector<GameObject*> moving;

    /// `tiny`: quads into a 64 × 64 surface, so the software rasterizer's own work (vertex
    /// shading, filling pixels) nearly vanishes and what is left is the cost of the calls.
    explicit Scene(WindowMode mode, bool tiny = false) {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        RenderOptions options;
        options.mode = mode;
        options.vsync = false;
        if (tiny) options.width = options.height = 64;
        render = &engine.InstallService(RenderService::Create(options));
        GameObject* cam = GameObject::Create("camera");
        cam->SetTag("MainCamera");
        cam->GetTransform().SetPosition({0, 6, -12});
        cam->GetTransform().SetEulerAngles({20, 0, 0});
        cam->AddComponent<Camera>();
        RenderSettings::SetSkybox(
            Material::CreateSky({0.2f, 0.4f, 0.9f, 1}, {0.8f, 0.9f, 1, 1}, {0.5f, 0.5f, 0.5f, 1}));
        RenderSettings::SetFog(true);
        RenderSettings::SetFogDistances(20, 120);
        GameObject::Create("sun")->AddComponent<Light>();
        // 2,000 objects along a track: 4 meshes, 8 materials, one in ten moving each frame.
        const char* meshes[] = {"Cube", "Sphere", "Capsule", "Cylinder"};
        std::vector<std::shared_ptr<Material>> materials;
        for (int m = 0; m < 8; ++m)
            materials.push_back(
                Material::Create({0.2f + 0.1f * m, 0.8f - 0.08f * m, 0.5f, 1}, ShaderType::Lit));
        for (int i = 0; i < 2000; ++i) {
            GameObject* go = GameObject::Create("o");
            go->GetTransform().SetPosition({static_cast<float>(i % 10) - 4.5f,
                                            static_cast<float>((i / 10) % 3) * 0.6f,
                                            static_cast<float>(i / 30) * 1.5f});
            go->GetTransform().SetLocalScale(Vec3(0.4f));
            go->AddComponent<MeshFilter>()->SetMesh(Mesh::Primitive(tiny ? "Quad" : meshes[i % 4]));
            go->AddComponent<MeshRenderer>()->SetSharedMaterial(materials[static_cast<size_t>(i % 8)]);
            if (i % 10 == 0) moving.push_back(go);
        }
        BenchScenes::BuildUiScene();
        engine.Tick();
    }
    void Move(int frame) {
        for (GameObject* go : moving) {
            Vec3 p = go->GetTransform().Position();
            p.y = static_cast<float>(frame % 60) * 0.01f;
            go->GetTransform().SetPosition(p);
        }
    }
};

// Frame preparation on the CPU only: culling, sorting, instancing, sprites, UI geometry.
void BM_BuildFrame2000Objects300Ui(benchmark::State& state) {
    Scene scene(WindowMode::Headless);
    int frame = 0;
    for (auto _ : state) {
        scene.Move(++frame);
        scene.render->BuildFrame();
    }
    const RenderStats& s = scene.render->Stats();
    state.counters["submitted"] = s.objectsSubmitted;
    state.counters["culled"] = s.objectsCulled;
}
BENCHMARK(BM_BuildFrame2000Objects300Ui)->Unit(benchmark::kMicrosecond);

// The whole render call offscreen: frame preparation plus issuing every GL command and
// presenting (llvmpipe also rasterizes in its own threads; time here is this thread's).
void BM_RenderFrame2000Objects300Ui(benchmark::State& state) {
    Scene scene(WindowMode::Offscreen);
    if (!scene.render->HasGpu()) {
        state.SkipWithError("no offscreen GL");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        scene.Move(++frame);
        scene.render->OnRender();
    }
    const RenderStats& s = scene.render->Stats();
    state.counters["batches"] = s.batches;
    state.counters["draw_calls"] = s.drawCalls;
    state.counters["ui_draw_calls"] = s.uiDrawCalls;
    state.counters["build_us"] = s.buildMicroseconds;
    state.counters["submit_us"] = s.submitMicroseconds;
    state.counters["present_us"] = s.presentMicroseconds;
}
BENCHMARK(BM_RenderFrame2000Objects300Ui)->Unit(benchmark::kMicrosecond);

// The same frame with quads on a 64 × 64 surface: the submission cost without most of the
// software rasterizer's work.
void BM_RenderFrame2000QuadsTinySurface(benchmark::State& state) {
    Scene scene(WindowMode::Offscreen, true);
    if (!scene.render->HasGpu()) {
        state.SkipWithError("no offscreen GL");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        scene.Move(++frame);
        scene.render->OnRender();
    }
    const RenderStats& s = scene.render->Stats();
    state.counters["draw_calls"] = s.drawCalls;
    state.counters["build_us"] = s.buildMicroseconds;
    state.counters["submit_us"] = s.submitMicroseconds;
    state.counters["present_us"] = s.presentMicroseconds;
}
BENCHMARK(BM_RenderFrame2000QuadsTinySurface)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
