// Level and scene templates and prefabs as a level designer (or a tampered install) could
// write them, through the real loader with every game component registered: the text is
// built as an object template and, when it holds "objects", as a scene; whatever loads runs
// a few frames of the headless game and is destroyed. Refusals are expected; crashes,
// hangs, leaks and undefined behaviour are findings.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "gameplay/flow/GameBoot.h"
#include "platform/animation/Animation.h"
#include "platform/core/Engine.h"
#include "platform/core/ProcessState.h"
#include "platform/core/Resources.h"
#include "platform/device/Application.h"
#include "platform/input/Input.h"
#include "platform/physics/Physics.h"
#include "platform/prefs/PreferenceStore.h"
#include "platform/render/RenderService.h"
#include "platform/tween/TweenService.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/UiSystem.h"

namespace {

constexpr int kFrames = 3;
// What the game writes beside its store (the device id, the SDK call log) goes here.
std::filesystem::path g_data;

void Play(Platform::Engine& engine) {
    for (int i = 0; i < kFrames; ++i) engine.Tick();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::QuietLogs();
    g_data = Fuzz::ScratchFolder("templates");
    Brawnfield::RegisterGameComponents();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Platform::ResetProcessState();
    Platform::Application::SetDataDirectory(g_data);
    Platform::Prefs::Install(Platform::PreferenceStore::OpenInMemory());
    {
        Platform::Engine engine;
        // Every service up front, as the launcher has them.
        engine.InstallService(Platform::RenderService::Create({.mode = Platform::WindowMode::Headless}));
        engine.GetService<Platform::UiSystem>();
        engine.GetService<Platform::EventSystem>();
        engine.GetService<Platform::PhysicsWorld>();
        engine.GetService<Platform::AnimationSystem>();
        engine.GetService<Platform::TweenService>();
        engine.GetService<Platform::InputService>().SetScreen(540, 1170, 160.0f);

        if (auto built = Platform::Resources::InstantiateFromText(text, "Fuzz/Input.json")) {
            // A handle: the object may destroy itself meanwhile (a second singleton does).
            const Platform::Ref<Platform::GameObject> root(*built);
            Play(engine);
            Platform::Destroy(root.Get());
            engine.Tick();
        }
        if (text.find("\"objects\"") != std::string_view::npos) {
            if (auto scene = Platform::Resources::LoadSceneFromText(text, "Fuzz/Scene.json")) Play(engine);
        }
    }
    Platform::ResetProcessState();
    return 0;
}
