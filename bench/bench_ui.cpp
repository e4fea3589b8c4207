// UI pass of a 300-element canvas: layout plus a raycast per frame (what the event system
// does for a touch), the geometry the renderer asks for, and relaying out a changing text.

#include <benchmark/benchmark.h>

#include "bench/UiBenchScene.h"
#include "platform/render/Font.h"

namespace {

using namespace Platform;

void BM_UiLayoutAndRaycast(benchmark::State& state) {
    Engine engine;
    const int elements = BenchScenes::BuildUiScene();
    UiSystem& ui = UiSystem::Get();
    size_t hits = 0;
    float x = 100.0f;
    for (auto _ : state) {
        x = x > 1000.0f ? 100.0f : x + 7.0f;
        hits += ui.RaycastAll({x, 1800.0f}).size();  // lays out, then raycasts
    }
    benchmark::DoNotOptimize(hits);
    state.counters["elements"] = elements;
}
BENCHMARK(BM_UiLayoutAndRaycast)->Unit(benchmark::kMicrosecond);

void BM_UiLayoutOnly(benchmark::State& state) {
    Engine engine;
    BenchScenes::BuildUiScene();
    UiSystem& ui = UiSystem::Get();
    for (auto _ : state) ui.Layout();
    state.counters["graphics"] = static_cast<double>(ui.GraphicCount());
}
BENCHMARK(BM_UiLayoutOnly)->Unit(benchmark::kMicrosecond);

// Geometry of every graphic (text layouts cached), as the renderer builds it each frame.
void BM_UiBuildGeometry(benchmark::State& state) {
    Engine engine;
    BenchScenes::BuildUiScene();
    std::vector<UiDrawGroup> groups;
    UiSystem::Get().BuildDrawGroups(groups, GlyphAtlas::Shared());  // warm the glyph atlas
    size_t vertices = 0, commands = 0;
    for (auto _ : state) {
        UiSystem::Get().BuildDrawGroups(groups, GlyphAtlas::Shared());
        vertices = groups[0].vertices.size();
        commands = groups[0].commands.size();
    }
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["draw_calls"] = static_cast<double>(commands);
}
BENCHMARK(BM_UiBuildGeometry)->Unit(benchmark::kMicrosecond);

// A counter text that changes every frame (a coin count-up): parse, wrap and glyphs.
void BM_TextRelayout(benchmark::State& state) {
    Engine engine;
    Screen::Set(1080, 2340, 420.0f);
    GameObject* canvas = GameObject::Create("c");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    GameObject* go = GameObject::Create("t", canvas);
    go->AddComponent<RectTransform>()->SetSizeDelta({600, 200});
    auto* text = go->AddComponent<Text>();
    text->SetFontSize(60);
    UiMeshBuilder mesh;
    int value = 0;
    for (auto _ : state) {
        text->SetText("<b>+" + std::to_string(++value % 2000) + "</b> coins");
        mesh.Clear();
        text->PopulateMesh(mesh, GetRectTransform(*go)->GetRect(),
                           GraphicContext{&GlyphAtlas::Shared(), 1.0f});
    }
    benchmark::DoNotOptimize(mesh.vertices.data());
}
BENCHMARK(BM_TextRelayout)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
